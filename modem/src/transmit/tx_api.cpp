// One-shot transmit interface: whole text to one malloc'd sample array.
#include "dahdit.h"
#include "transmit/tx_config.h"

#include <cstdint>
#include <cstdlib>

using dahdit_internal::CWEncoder;

extern "C" dahdit_tx_config_t dahdit_tx_default_config(void)
{
    const CWEncoder::Config d;
    return dahdit_tx_config_t{d.sample_rate, d.freq, d.amplitude, d.wpm, d.rise_ms};
}

extern "C" int dahdit_encode(const char* text, const dahdit_tx_config_t* config, float** samples, int* count)
{
    if (text == nullptr || config == nullptr || samples == nullptr || count == nullptr)
        return -1;
    try {
        // The length comes first, so a text too long is refused before any
        // rendering, and the samples are rendered once, into the array the
        // caller receives.
        const CWEncoder::Config c = dahdit_internal::encoder_config(*config);
        const int64_t length = CWEncoder::length(text, c);
        if (length <= 0 || length > CWEncoder::MAX_SAMPLES)
            return -1;
        float* array = static_cast<float*>(std::malloc(static_cast<size_t>(length) * sizeof(float)));
        if (array == nullptr)
            return -1;
        // A fresh encoder per call, so every rendering starts at phase 0.
        CWEncoder encoder;
        encoder.render(text, c, array);
        *count = static_cast<int>(length);
        *samples = array;
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" int dahdit_encode_length(const char* text, const dahdit_tx_config_t* config)
{
    if (text == nullptr || config == nullptr)
        return -1;
    try {
        const int64_t length = CWEncoder::length(text, dahdit_internal::encoder_config(*config));
        return length > CWEncoder::MAX_SAMPLES ? -1 : static_cast<int>(length);
    } catch (...) {
        return -1;
    }
}

extern "C" void dahdit_free(void* p)
{
    std::free(p);
}

extern "C" float dahdit_dit_ms(float wpm)
{
    return 1200.0f / wpm;
}

extern "C" const char* dahdit_version(void)
{
    return "0.1.0-ALPHA";
}
