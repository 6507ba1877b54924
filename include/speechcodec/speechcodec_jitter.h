/*
 * speechcodec jitter buffer: frames that arrive from a network, late, out of order, twice
 * or not at all, become steady 16 kHz speech for a program's own sound output.
 *
 * C99; usable from C++ as it is. Include speechcodec.h for the codec itself.
 *
 * Use. The receiving thread hands every frame to speechcodec_jitter_put() with its sequence
 * number (16 bits, wrapping), the sender's timestamp (16 kHz samples, 32 bits, wrapping; the
 * first sample of the frame) and the time it arrived. The playback thread calls
 * speechcodec_jitter_pull() for each block its sound output wants, of any size, and always
 * gets exactly that many samples. The buffer decodes each frame in its turn; a frame that has
 * not come when its turn comes is concealed (speechcodec_conceal()) and dropped if it comes
 * later; when nothing is held it conceals up to three frames, then plays silence until frames
 * come again, and starts them when they are due. A sender that starts its numbering or
 * its clock afresh (50 frames in a row late or too far ahead) is taken as a new stream.
 *
 * Delay. The buffer measures each frame's transit (arrival time against sender timestamp)
 * and keeps a target delay above the fastest transit of the last seconds that about 99 % of
 * frames meet, plus one pull block: it rises within a few late frames and falls over
 * seconds. A stall (no frame for 200 ms or more) is not taken as jitter: the delay it adds
 * is regained afterwards. The buffer steers the delay of the speech it plays to the target by
 * merging two like pitch periods into one, or repeating one, cross-faded over a whole period
 * (pitch kept, no click), preferably in pauses; speech is never skipped. The same steering
 * follows a sender whose clock runs somewhat fast or slow. The target stays within 20 ms and
 * 1000 ms; the buffer holds 256 frames (3.84 s) ahead of playout.
 *
 * Timing. Arrival and pull times are milliseconds on one monotonic clock of the caller's
 * choice (the same for both calls); values beyond +-2^50 are clamped. A pull's time is when
 * its first sample is played, or a constant time before that.
 *
 * Threads. put, stats and reset may be called from any thread at any time; pull from one
 * thread at a time (concurrent pulls wait for each other). Every call holds a lock for a short
 * time: put and stats for a few microseconds, pull for the frames it decodes.
 *
 * Errors. As in speechcodec.h: a negative SPEECHCODEC_ERROR_* code on failure, after which
 * nothing was written or changed. Nothing throws, aborts or allocates except
 * speechcodec_jitter_create().
 */
#ifndef SPEECHCODEC_SPEECHCODEC_JITTER_H
#define SPEECHCODEC_SPEECHCODEC_JITTER_H

#include <stddef.h>
#include <stdint.h>

#include "speechcodec/speechcodec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What speechcodec_jitter_put() did with a frame (all are successes). */
#define SPEECHCODEC_JITTER_STORED 0    /* held for its turn */
#define SPEECHCODEC_JITTER_DUPLICATE 1 /* dropped: it came before */
#define SPEECHCODEC_JITTER_LATE 2      /* dropped: its turn had passed (it was concealed) */
#define SPEECHCODEC_JITTER_OVERFLOW 3  /* dropped: too far ahead of playout to hold */

typedef struct speechcodec_jitter speechcodec_jitter;

/* What a jitter buffer has done since it was made or reset. */
typedef struct speechcodec_jitter_statistics {
    int32_t current_delay_ms;     /* delay of the speech now playing beyond the fastest transit */
    int32_t target_delay_ms;      /* the delay the buffer steers to */
    int32_t buffered_ms;          /* speech held: frames up to the newest received, and decoded */
    uint64_t frames_received;     /* frames held for their turn */
    uint64_t frames_decoded;      /* frames played */
    uint64_t frames_concealed;    /* frames whose turn came before they did */
    uint64_t frames_late;         /* frames dropped as late */
    uint64_t frames_duplicate;    /* frames dropped as duplicates */
    uint64_t frames_overflow;     /* frames dropped for want of room */
    uint64_t samples_expanded;    /* samples added by repeating pitch periods */
    uint64_t samples_compressed;  /* samples taken away by merging pitch periods */
    uint64_t expand_operations;   /* pitch periods repeated */
    uint64_t compress_operations; /* pitch periods merged */
    uint64_t underrun_samples;    /* samples of concealment or silence played while nothing was held */
} speechcodec_jitter_statistics;

/* A new, empty jitter buffer with a decoder of its own, or NULL when memory runs out.
 * `error`, when not NULL, receives SPEECHCODEC_OK or SPEECHCODEC_ERROR_MEMORY. */
SPEECHCODEC_API speechcodec_jitter* speechcodec_jitter_create(int* error);

/* Frees a jitter buffer from speechcodec_jitter_create(); NULL is ignored. No other call on
 * it may be running or follow. */
SPEECHCODEC_API void speechcodec_jitter_destroy(speechcodec_jitter* jitter);

/* Hands over one frame of `bytes` bytes (SPEECHCODEC_FRAME_BYTES; any content decodes),
 * copied before the call returns. Returns SPEECHCODEC_JITTER_STORED, _DUPLICATE, _LATE or
 * _OVERFLOW, or ERROR_NULL, ERROR_STATE or ERROR_SIZE (bytes is not one frame). */
SPEECHCODEC_API int speechcodec_jitter_put(speechcodec_jitter* jitter, const uint8_t* frame, size_t bytes,
                                           uint16_t sequence, uint32_t timestamp, int64_t arrival_ms);

/* Writes the next `samples` samples of speech (1 or more; up to INT_MAX) to `pcm`, the first
 * of them played at `now_ms`. Returns `samples`, or ERROR_NULL, ERROR_STATE or ERROR_SIZE
 * (samples is 0 or more than INT_MAX). */
SPEECHCODEC_API int speechcodec_jitter_pull(speechcodec_jitter* jitter, int16_t* pcm, size_t samples, int64_t now_ms);

/* Fills `stats` with the buffer's counts. Returns SPEECHCODEC_OK, ERROR_NULL or ERROR_STATE. */
SPEECHCODEC_API int speechcodec_jitter_stats(const speechcodec_jitter* jitter, speechcodec_jitter_statistics* stats);

/* Empties the buffer, forgets the measured jitter, resets its decoder and counts, for a new
 * stream. Returns SPEECHCODEC_OK, ERROR_NULL or ERROR_STATE. */
SPEECHCODEC_API int speechcodec_jitter_reset(speechcodec_jitter* jitter);

#ifdef __cplusplus
}
#endif

#endif /* SPEECHCODEC_SPEECHCODEC_JITTER_H */
