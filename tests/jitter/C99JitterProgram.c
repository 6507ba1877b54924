/* A C99 program on the jitter buffer: frames of silence encoded, put in reverse order in
 * pairs, pulled as steady speech; exits 0 when every call did what the header says. */

#include <stdio.h>
#include <string.h>

#include "speechcodec/speechcodec.h"
#include "speechcodec/speechcodec_jitter.h"

/* Forty frames of 15 ms each; an even count keeps the pair swap below inside 0 to 39. */
#define FRAMES 40

int main(void) {
    int error = 1;
    /* Both creates write the same error variable, so the check below sees only the code left by
       the jitter buffer's create. */
    speechcodec_encoder* encoder = speechcodec_encoder_create(&error);
    speechcodec_jitter* jitter = speechcodec_jitter_create(&error);
    int16_t pcm[SPEECHCODEC_FRAME_SAMPLES * FRAMES];
    uint8_t frames[SPEECHCODEC_FRAME_BYTES * FRAMES];
    speechcodec_jitter_statistics stats;
    int i;
    int failures = 0;
    if (encoder == NULL || jitter == NULL || error != SPEECHCODEC_OK) {
        fprintf(stderr, "create failed\n");
        return 1;
    }
    memset(pcm, 0, sizeof pcm);
    /* One call encodes all the silence, and it must return exactly one fixed-size frame for each
       frame of samples. */
    if (speechcodec_encode(encoder, pcm, SPEECHCODEC_FRAME_SAMPLES * FRAMES, frames, sizeof frames) !=
        (int)sizeof frames) {
        failures++;
    }
    for (i = 0; i < FRAMES; i++) {
        /* Frame i^1 is put at i*15 ms, so each odd frame comes 15 ms before its even partner, and
           the check below expects none of them to be late. */
        int frame = i ^ 1; /* 1, 0, 3, 2, ... */
        int put = speechcodec_jitter_put(jitter, frames + frame * SPEECHCODEC_FRAME_BYTES, SPEECHCODEC_FRAME_BYTES,
                                         (uint16_t)frame, (uint32_t)(frame * SPEECHCODEC_FRAME_SAMPLES), i * 15);
        if (put != SPEECHCODEC_JITTER_STORED) {
            failures++;
        }
        /* pcm is reused as the output. A pull follows every put and must fill all 240 samples
           whether or not a frame is ready. */
        if (speechcodec_jitter_pull(jitter, pcm, 240, i * 15) != 240) {
            failures++;
        }
    }
    if (speechcodec_jitter_stats(jitter, &stats) != SPEECHCODEC_OK || stats.frames_received != FRAMES ||
        stats.frames_late != 0) {
        failures++;
    }
    if (speechcodec_jitter_put(jitter, frames, 29, 0, 0, 0) != SPEECHCODEC_ERROR_SIZE) {
        failures++;
    }
    speechcodec_jitter_destroy(jitter);
    speechcodec_encoder_destroy(encoder);
    printf("%s\n", failures == 0 ? "ok" : "failed");
    return failures == 0 ? 0 : 1;
}
