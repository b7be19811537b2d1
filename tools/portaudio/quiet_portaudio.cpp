#include "quiet_portaudio.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdlib>

namespace {

void drop_jack_message(const char*) {}

// ALSA's handler takes a format and its arguments; nothing is formatted here.
void drop_alsa_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

PaError initialise_portaudio_quietly()
{
    setenv("JACK_NO_START_SERVER", "1", 0);  // a setting of the user's own wins
    jack_set_error_function(drop_jack_message);
    // JACK's notices go to standard output, which carries our data.
    jack_set_info_function(drop_jack_message);
    snd_lib_error_set_handler(drop_alsa_message);
    const PaError status = Pa_Initialize();
    // Null restores each library's own printing.
    snd_lib_error_set_handler(nullptr);
    jack_set_info_function(nullptr);
    jack_set_error_function(nullptr);
    return status;
}
