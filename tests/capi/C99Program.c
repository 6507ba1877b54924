/* The public header as a C99 program sees it (built with -std=c99 -pedantic-errors
 * -Werror), linked to the shared library (and, by capi.c_compiler_links_static, to the
 * static one with the C compiler alone): a heap encoder and a decoder in plain malloc
 * memory code one second of a square wave. */
#include <speechcodec/speechcodec.h>

#include <stdio.h>
#include <stdlib.h>

#define FRAMES 66

static int16_t pcm[FRAMES * SPEECHCODEC_FRAME_SAMPLES];
static int16_t decoded[FRAMES * SPEECHCODEC_FRAME_SAMPLES];
static uint8_t frames[FRAMES * SPEECHCODEC_FRAME_BYTES];

int main(void) {
    int error = 0;
    int result;
    size_t n;
    speechcodec_encoder* encoder = speechcodec_encoder_create(&error);
    /* Plain malloc memory holds a state. */
    speechcodec_decoder* decoder = malloc(speechcodec_decoder_size());
    long energy = 0;

    if (encoder == NULL || error != SPEECHCODEC_OK) {
        fprintf(stderr, "create: %s\n", speechcodec_error_name(error));
        return 1;
    }
    if (decoder == NULL) {
        return 1;
    }
    result = speechcodec_decoder_init(decoder, speechcodec_decoder_size());
    if (result != SPEECHCODEC_OK) {
        fprintf(stderr, "init: %s\n", speechcodec_error_name(result));
        return 1;
    }
    for (n = 0; n < (FRAMES - 2) * SPEECHCODEC_FRAME_SAMPLES; ++n) {
        pcm[n] = (int16_t)((n / 20) % 2 ? 3000 : -3000); /* a 400 Hz square wave */
    }
    result = speechcodec_encode(encoder, pcm, sizeof pcm / sizeof pcm[0], frames, sizeof frames);
    if (result != (int)sizeof frames) {
        fprintf(stderr, "encode: %d %s\n", result, speechcodec_error_name(result));
        return 1;
    }
    result = speechcodec_decode(decoder, frames, sizeof frames, decoded, sizeof decoded / sizeof decoded[0]);
    if (result != (int)(sizeof decoded / sizeof decoded[0])) {
        fprintf(stderr, "decode: %d %s\n", result, speechcodec_error_name(result));
        return 1;
    }
    for (n = SPEECHCODEC_DELAY_SAMPLES; n < sizeof decoded / sizeof decoded[0]; ++n) {
        energy += decoded[n] < 0 ? -decoded[n] : decoded[n];
    }
    speechcodec_encoder_destroy(encoder);
    free(decoder);
    printf("speechcodec %s: mean level %ld\n", speechcodec_version_string(),
           energy / (long)(FRAMES * SPEECHCODEC_FRAME_SAMPLES));
    return energy > 0 ? 0 : 1;
}
