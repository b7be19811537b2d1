/* Another program's use of the installed library: encodes a word, decodes
 * it again and prints what came back. Exit status 0 when it matches. */
#include <dahdit.h>

#include <stdio.h>
#include <string.h>

/* Static storage starts as zeros and on_char leaves the last byte untouched, so the text is
   terminated at any point without writing a terminator. */
static char decoded[64];

static void on_char(char ch, float confidence, void* user)
{
    size_t* used = user;
    (void)confidence;
    /* Blanks between words are left out, because main compares with a single word. At most 63
       characters are stored. */
    if (ch != ' ' && *used + 1 < sizeof decoded)
        decoded[(*used)++] = ch;
}

int main(void)
{
    static const char word[] = "PARIS";
    dahdit_tx_config_t tx = dahdit_tx_default_config();
    tx.sample_rate = 8000.0f;
    tx.freq = 700.0f;
    tx.wpm = 20;
    float* samples = NULL;
    int count = 0;
    if (dahdit_encode(word, &tx, &samples, &count) != 0 || count <= 0) {
        fprintf(stderr, "encoding failed\n");
        return 1;
    }

    dahdit_config_t rx = dahdit_default_config();
    rx.sample_rate = tx.sample_rate;
    rx.tone_freq = tx.freq;
    dahdit* decoder = dahdit_create(&rx);
    if (!decoder) {
        fprintf(stderr, "no decoder\n");
        return 1;
    }
    size_t used = 0;
    dahdit_set_char_cb(decoder, on_char, &used);
    static const float silence[8000];
    dahdit_push(decoder, samples, count);
    /* At 8000 Hz this is one second of silence: a Morse character is complete only once a gap
       follows it, so the final S needs it. */
    dahdit_push(decoder, silence, 8000);
    dahdit_destroy(decoder);
    dahdit_free(samples);

    printf("%s\n", decoded);
    return strcmp(decoded, word) == 0 ? 0 : 1;
}
