/*
 * speechcodec: a speech codec for 16 kHz, 16-bit mono PCM. Every 240 samples (15 ms)
 * become one 30-byte frame (16 kbit/s), and back. The output is bit-exact: the same input
 * gives the same frames and the same samples on every compiler, system and processor.
 *
 * C99; usable from C++ as it is.
 *
 * States. An encoder and a decoder each carry their stream from call to call in an opaque
 * state. Get one from speechcodec_encoder_create() (freed with speechcodec_encoder_destroy())
 * or place it in memory of your own: speechcodec_encoder_size() bytes aligned to
 * SPEECHCODEC_STATE_ALIGNMENT (8 bytes, which malloc() always gives), made ready by
 * speechcodec_encoder_init(). A state may be copied byte for byte (memcpy) to other memory
 * so aligned, and both copies go on from there. A state placed in your memory needs no
 * clean-up. The same holds for decoders. In C and C++ alike:
 *
 *     speechcodec_decoder* decoder = (speechcodec_decoder*)malloc(speechcodec_decoder_size());
 *     if (decoder == NULL || speechcodec_decoder_init(decoder, speechcodec_decoder_size()) != SPEECHCODEC_OK)
 *         ...
 *     free(decoder);  (no other clean-up)
 *
 * Zero lengths. Encoding 0 samples, or decoding 0 bytes, is a call like any other: it
 * checks its arguments (the pointers must not be null), writes nothing, leaves the state as
 * it was and returns 0.
 *
 * Threads. The library keeps no global state of its own (it only looks once per process at
 * which instructions the processor offers, which never changes its output). Any number of
 * states may be used at once from any threads, each state by one thread at a time.
 *
 * Errors. Functions that can fail return an int: a count (>= 0) or SPEECHCODEC_OK on
 * success, a negative SPEECHCODEC_ERROR_* code on failure, after which nothing was written
 * and the state is as it was. speechcodec_error_name() names a code. No function throws,
 * aborts or allocates except speechcodec_*_create().
 *
 * Delay. The frame that encoding writes for samples n..n+239 codes samples n-480..n-241
 * (SPEECHCODEC_DELAY_SAMPLES), so decoded speech runs 480 samples behind the encoder's
 * input; to code a whole signal, pad it to whole frames and encode two more frames of
 * silence.
 */
#ifndef SPEECHCODEC_SPEECHCODEC_H
#define SPEECHCODEC_SPEECHCODEC_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(SPEECHCODEC_BUILDING_DLL)
#define SPEECHCODEC_API __declspec(dllexport)
#elif defined(__GNUC__) && !defined(_WIN32)
#define SPEECHCODEC_API __attribute__((visibility("default")))
#else
#define SPEECHCODEC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version of this header; speechcodec_version() gives the library's. */
#define SPEECHCODEC_VERSION_MAJOR 1
#define SPEECHCODEC_VERSION_MINOR 1
#define SPEECHCODEC_VERSION_PATCH 0
#define SPEECHCODEC_VERSION_NUMBER \
    (SPEECHCODEC_VERSION_MAJOR * 10000 + SPEECHCODEC_VERSION_MINOR * 100 + SPEECHCODEC_VERSION_PATCH)

#define SPEECHCODEC_SAMPLE_RATE 16000 /* samples per second */
#define SPEECHCODEC_FRAME_SAMPLES 240 /* samples of one frame: 15 ms */
#define SPEECHCODEC_FRAME_BYTES 30    /* bytes of one encoded frame */
#define SPEECHCODEC_DELAY_SAMPLES 480 /* decoded output lags the encoder's input by this */
#define SPEECHCODEC_STATE_ALIGNMENT 8 /* alignment of a state's memory, in bytes */

#define SPEECHCODEC_OK 0
#define SPEECHCODEC_ERROR_NULL (-1)      /* a pointer that must not be null is null */
#define SPEECHCODEC_ERROR_SIZE (-2)      /* a length is not whole frames, or a buffer or memory is too small */
#define SPEECHCODEC_ERROR_ALIGNMENT (-3) /* a state's memory is not aligned to SPEECHCODEC_STATE_ALIGNMENT */
#define SPEECHCODEC_ERROR_STATE (-4)     /* the state was not made ready by *_init or *_create */
#define SPEECHCODEC_ERROR_MEMORY (-5)    /* no memory for a new state */

typedef struct speechcodec_encoder speechcodec_encoder;
typedef struct speechcodec_decoder speechcodec_decoder;

/* The library's version as SPEECHCODEC_VERSION_NUMBER spells it (10000 * major + 100 * minor
 * + patch), and as text ("1.0.0"). */
SPEECHCODEC_API int speechcodec_version(void);
SPEECHCODEC_API const char* speechcodec_version_string(void);

/* A short English text naming an error code ("null pointer", ...), or "ok" for 0 and
 * "unknown error" for a code this library never returns. The text is static. */
SPEECHCODEC_API const char* speechcodec_error_name(int code);

/* ---- Encoder ---- */

/* Bytes of an encoder state, for speechcodec_encoder_init(). */
SPEECHCODEC_API size_t speechcodec_encoder_size(void);

/* Makes `memory` (`size` bytes, aligned to SPEECHCODEC_STATE_ALIGNMENT) an encoder at the
 * start of a new stream; whatever it held is overwritten. Use it as a speechcodec_encoder*.
 * Returns SPEECHCODEC_OK, or ERROR_NULL, ERROR_SIZE (size < speechcodec_encoder_size()) or
 * ERROR_ALIGNMENT. */
SPEECHCODEC_API int speechcodec_encoder_init(void* memory, size_t size);

/* A new encoder on the heap, at the start of a stream, or NULL when memory runs out.
 * `error`, when not NULL, receives SPEECHCODEC_OK or SPEECHCODEC_ERROR_MEMORY. */
SPEECHCODEC_API speechcodec_encoder* speechcodec_encoder_create(int* error);

/* Frees an encoder from speechcodec_encoder_create(); NULL is ignored. */
SPEECHCODEC_API void speechcodec_encoder_destroy(speechcodec_encoder* encoder);

/* Starts a new stream with this encoder, as speechcodec_encoder_init() does.
 * Returns SPEECHCODEC_OK, ERROR_NULL, ERROR_ALIGNMENT or ERROR_STATE. */
SPEECHCODEC_API int speechcodec_encoder_reset(speechcodec_encoder* encoder);

/* Encodes `samples` samples of 16 kHz mono PCM (a multiple of 240: one frame or several)
 * into 30 bytes per frame, written to `frames`, which holds `capacity` bytes. Encoding
 * several frames in one call gives the same bytes as one at a time, and is faster.
 * Returns the bytes written (samples / 240 * 30), or ERROR_NULL, ERROR_ALIGNMENT, ERROR_STATE or
 * ERROR_SIZE (samples not whole frames, capacity too small, or more than INT_MAX bytes). */
SPEECHCODEC_API int speechcodec_encode(speechcodec_encoder* encoder, const int16_t* pcm, size_t samples,
                                       uint8_t* frames, size_t capacity);

/* ---- Decoder ---- */

/* Bytes of a decoder state, for speechcodec_decoder_init(). */
SPEECHCODEC_API size_t speechcodec_decoder_size(void);

/* Makes `memory` (`size` bytes, aligned to SPEECHCODEC_STATE_ALIGNMENT) a decoder at the
 * start of a new stream; whatever it held is overwritten. Use it as a speechcodec_decoder*.
 * Returns SPEECHCODEC_OK, or ERROR_NULL, ERROR_SIZE (size < speechcodec_decoder_size()) or
 * ERROR_ALIGNMENT. */
SPEECHCODEC_API int speechcodec_decoder_init(void* memory, size_t size);

/* A new decoder on the heap, at the start of a stream, or NULL when memory runs out.
 * `error`, when not NULL, receives SPEECHCODEC_OK or SPEECHCODEC_ERROR_MEMORY. */
SPEECHCODEC_API speechcodec_decoder* speechcodec_decoder_create(int* error);

/* Frees a decoder from speechcodec_decoder_create(); NULL is ignored. */
SPEECHCODEC_API void speechcodec_decoder_destroy(speechcodec_decoder* decoder);

/* Starts a new stream with this decoder, as speechcodec_decoder_init() does.
 * Returns SPEECHCODEC_OK, ERROR_NULL, ERROR_ALIGNMENT or ERROR_STATE. */
SPEECHCODEC_API int speechcodec_decoder_reset(speechcodec_decoder* decoder);

/* Decodes `bytes` bytes of frames (a multiple of 30: one frame or several; any bytes
 * decode) into 240 samples per frame, written to `pcm`, which holds `capacity` samples.
 * Several frames in one call give the same samples as one at a time, and are faster.
 * Returns the samples written (bytes / 30 * 240), or ERROR_NULL, ERROR_ALIGNMENT, ERROR_STATE or ERROR_SIZE
 * (bytes not whole frames, capacity too small, or more than INT_MAX samples). */
SPEECHCODEC_API int speechcodec_decode(speechcodec_decoder* decoder, const uint8_t* frames, size_t bytes, int16_t* pcm,
                                       size_t capacity);

/* Stands in for one lost frame (one the network dropped or that came too late): writes 240
 * samples continuing the speech decoded so far to `pcm`, which holds `capacity` samples: its
 * last pitch period repeated, the weaker the less periodic the speech was and the faster
 * its level was falling. Call it once per lost frame, in stream order, then go on with
 * speechcodec_decode() for the frames that arrive; consecutive losses fade to silence
 * within 45 ms (three frames), the next frame decoded joins without a click, and the frames
 * after a loss come out no louder than the speech before it (unless what they carry says
 * the speech grew louder). A stream with no loss decodes exactly as if this function did
 * not exist. Before any frame was decoded (or right after a reset) it gives 240 zeros.
 *
 * Do not skip a lost frame: decoding the next frame as if the lost one had never been sent
 * predicts it from the wrong history, and the speech's pitch gains can then drive the output
 * to full scale for a third of a second or more. Call conceal, or at the least
 * speechcodec_decoder_reset(), for every frame lost. A frame whose bytes the encoder cannot
 * have written (a damaged one) is concealed by speechcodec_decode() in the same way.
 * Returns 240, or ERROR_NULL, ERROR_ALIGNMENT, ERROR_STATE or ERROR_SIZE (capacity < 240). */
SPEECHCODEC_API int speechcodec_conceal(speechcodec_decoder* decoder, int16_t* pcm, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* SPEECHCODEC_SPEECHCODEC_H */
