// One-shot transmit interface: whole text to one malloc'd sample array.
#include "dahdit.h"
#include "tx_config.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using dahdit_internal::CWEncoder;

// The values are read from a default-constructed encoder config, so a default changed there
// reaches C callers without an edit here.
extern "C" dahdit_tx_config_t dahdit_tx_default_config(void)
{
    const CWEncoder::Config d;
    return dahdit_tx_config_t{d.sample_rate, d.freq, d.amplitude, d.wpm, d.rise_ms};
}

// On 0 the caller owns the buffer and releases it with dahdit_free. A null argument, an empty
// rendering, a failed allocation or an exception gives -1, and *samples is assigned only on
// success.
extern "C" int dahdit_encode(const char* text, const dahdit_tx_config_t* config, float** samples, int* count)
{
    if (text == nullptr || config == nullptr || samples == nullptr || count == nullptr)
        return -1;
    try {
        // A fresh encoder per call, so every rendering starts at phase 0.
        CWEncoder encoder;
        std::vector<float> out;
        encoder.encode(text, dahdit_internal::encoder_config(*config), out);
        if (out.empty())
            return -1;
        *count = static_cast<int>(out.size());
        float* array = static_cast<float*>(std::malloc(out.size() * sizeof(float)));
        if (array == nullptr)
            return -1;
        std::memcpy(array, out.data(), out.size() * sizeof(float));
        *samples = array;
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" void dahdit_free(void* p)
{
    std::free(p);
}

// A standard word (PARIS) lasts 50 dits, so a dit takes 60000 / 50 = 1200 ms divided by the speed:
// 20 wpm gives 60 ms.
extern "C" float dahdit_dit_ms(float wpm)
{
    return 1200.0f / wpm;
}

extern "C" const char* dahdit_version(void)
{
    return "0.1.0-ALPHA";
}
