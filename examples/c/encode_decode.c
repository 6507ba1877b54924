/* Encodes a 16 kHz mono WAV file with the speech codec and decodes it again as a receiver
 * that lost some frames would, concealing them: the same encoded bytes and the same WAV as
 * `speechcodec encode` and `speechcodec decode --lost-frames` give.
 *
 *   encode_decode IN.wav OUT.enc OUT.wav [LOST_FRAME...]   (frames counted from 0)
 *
 * Built against an installed libspeechcodec, with pkg-config or with CMake's
 * find_package(speechcodec); examples/c/build-against-install.sh does both. */
#include <speechcodec/speechcodec.h>
#include <sndfile.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The whole input, padded with silence to whole frames and two frames more, so that the
 * codec's delay brings the end out. */
static int16_t* read_speech(const char* path, size_t* frames) {
    SF_INFO info;
    SNDFILE* file;
    int16_t* pcm;
    size_t samples;

    memset(&info, 0, sizeof info);
    file = sf_open(path, SFM_READ, &info);
    if (file == NULL) {
        fprintf(stderr, "%s: %s\n", path, sf_strerror(NULL));
        return NULL;
    }
    if (info.samplerate != SPEECHCODEC_SAMPLE_RATE || info.channels != 1) {
        fprintf(stderr, "%s: %d Hz, %d channels; the codec takes 16000 Hz mono\n", path, info.samplerate,
                info.channels);
        sf_close(file);
        return NULL;
    }
    *frames = ((size_t)info.frames + SPEECHCODEC_FRAME_SAMPLES - 1) / SPEECHCODEC_FRAME_SAMPLES + 2;
    samples = *frames * SPEECHCODEC_FRAME_SAMPLES;
    pcm = calloc(samples, sizeof *pcm);
    if (pcm == NULL || sf_readf_short(file, pcm, info.frames) != info.frames) {
        fprintf(stderr, "%s: cannot read the samples\n", path);
        free(pcm);
        pcm = NULL;
    }
    sf_close(file);
    return pcm;
}

static int write_file(const char* path, const void* data, size_t bytes) {
    FILE* file = fopen(path, "wb");
    int ok = file != NULL && fwrite(data, 1, bytes, file) == bytes;
    if (file != NULL && fclose(file) != 0) {
        ok = 0;
    }
    if (!ok) {
        fprintf(stderr, "cannot write %s\n", path);
    }
    return ok;
}

static int is_lost(size_t frame, int argc, char** argv) {
    int i;
    for (i = 4; i < argc; ++i) {
        if (strtoul(argv[i], NULL, 10) == frame) {
            return 1;
        }
    }
    return 0;
}

static int write_wav(const char* path, const int16_t* pcm, size_t samples) {
    SF_INFO info;
    SNDFILE* file;
    int ok;

    memset(&info, 0, sizeof info);
    info.samplerate = SPEECHCODEC_SAMPLE_RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file = sf_open(path, SFM_WRITE, &info);
    if (file == NULL) {
        fprintf(stderr, "%s: %s\n", path, sf_strerror(NULL));
        return 0;
    }
    ok = sf_writef_short(file, pcm, (sf_count_t)samples) == (sf_count_t)samples;
    return sf_close(file) == 0 && ok;
}

int main(int argc, char** argv) {
    size_t frames = 0;
    size_t i;
    int16_t* pcm;
    uint8_t* encoded = NULL;
    int16_t* decoded = NULL;
    speechcodec_encoder* encoder = NULL;
    speechcodec_decoder* decoder = NULL;
    int error = SPEECHCODEC_OK;
    int result;
    int status = 1;

    if (argc < 4) {
        fprintf(stderr, "usage: %s IN.wav OUT.enc OUT.wav [LOST_FRAME...]\n", argv[0]);
        return 2;
    }
    pcm = read_speech(argv[1], &frames);
    if (pcm == NULL) {
        return 1;
    }
    encoded = malloc(frames * SPEECHCODEC_FRAME_BYTES);
    decoded = malloc(frames * SPEECHCODEC_FRAME_SAMPLES * sizeof *decoded);
    encoder = speechcodec_encoder_create(&error);
    if (encoder != NULL) {
        decoder = speechcodec_decoder_create(&error);
    }
    if (encoded == NULL || decoded == NULL || decoder == NULL) {
        fprintf(stderr, "%s\n", speechcodec_error_name(error == SPEECHCODEC_OK ? SPEECHCODEC_ERROR_MEMORY : error));
        goto done;
    }

    /* All frames in one call: the same bytes as one frame at a time, and faster. */
    result =
        speechcodec_encode(encoder, pcm, frames * SPEECHCODEC_FRAME_SAMPLES, encoded, frames * SPEECHCODEC_FRAME_BYTES);
    if (result < 0) {
        fprintf(stderr, "encode: %s\n", speechcodec_error_name(result));
        goto done;
    }
    if (!write_file(argv[2], encoded, (size_t)result)) {
        goto done;
    }

    /* Frame by frame, as they would arrive; a lost frame is concealed from the ones before. */
    for (i = 0; i < frames; ++i) {
        int16_t* out = decoded + i * SPEECHCODEC_FRAME_SAMPLES;
        if (is_lost(i, argc, argv)) {
            result = speechcodec_conceal(decoder, out, SPEECHCODEC_FRAME_SAMPLES);
        } else {
            result = speechcodec_decode(decoder, encoded + i * SPEECHCODEC_FRAME_BYTES, SPEECHCODEC_FRAME_BYTES, out,
                                        SPEECHCODEC_FRAME_SAMPLES);
        }
        if (result < 0) {
            fprintf(stderr, "frame %zu: %s\n", i, speechcodec_error_name(result));
            goto done;
        }
    }
    /* The decoded speech runs SPEECHCODEC_DELAY_SAMPLES behind the input: drop them. */
    if (!write_wav(argv[3], decoded + SPEECHCODEC_DELAY_SAMPLES,
                   frames * SPEECHCODEC_FRAME_SAMPLES - SPEECHCODEC_DELAY_SAMPLES)) {
        fprintf(stderr, "cannot write %s\n", argv[3]);
        goto done;
    }
    printf("%s: %zu frames, speechcodec %s\n", argv[1], frames, speechcodec_version_string());
    status = 0;

done:
    speechcodec_decoder_destroy(decoder);
    speechcodec_encoder_destroy(encoder);
    free(decoded);
    free(encoded);
    free(pcm);
    return status;
}
