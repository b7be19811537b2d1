#pragma once

#include <portaudio.h>

// Pa_Initialize without the noise of its device scan: PortAudio opens every
// ALSA device and tries to reach a JACK server, and both libraries print
// each failed attempt ("jack server is not running", "Unknown PCM …") to
// standard error, although nothing went wrong. Their messages are held back
// only for the scan; later failures (opening the stream, say) still show,
// and PortAudio itself reports its errors through the value returned. No
// JACK server is started just to list its devices.
PaError initialise_portaudio_quietly();
