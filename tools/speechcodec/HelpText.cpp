/*
 * Holds the fixed usage text printed for --help as one raw string literal, so its layout and
 * quotes appear exactly as written.
 */
#include "tools/speechcodec/HelpText.h"

namespace nativeaudio::tools {

const char* helpText() {
    // Several figures here match the code. --seed defaults to 1, as Options sets it, and
    // parseCommandLine refuses --seed without a nonzero --loss. Frames of 30 bytes and 240 samples
    // at 16 kHz give the 15 ms per frame and the 16000 bit/s that bitRate computes. The two flush
    // frames of 240 samples make up the 480-sample delay. parseCommandLine decides what is really
    // accepted, so any change to an option's spelling or to the commands it applies to must be
    // made there and in this text alike.
    return R"(Usage: speechcodec encode [--raw] IN OUT
       speechcodec decode [--raw] [--keep-delay] [--loss PERCENT [--seed N]]
                          [--lost-frames LIST] IN OUT
       speechcodec info IN
       speechcodec --help

Converts 16 kHz speech to and from 16 kbit/s encoded files.

Commands:
  encode IN OUT   Encode the audio file IN into the encoded file OUT. IN may be
                  any file libsndfile reads (WAV, FLAC, Ogg, AIFF, ...). It is
                  mixed down to mono (average of the channels), resampled to
                  16 kHz when needed and converted to 16-bit samples with
                  rounding and clipping; 16-bit mono 16 kHz input is used as is.
  decode IN OUT   Decode the encoded file IN into OUT, a 16 kHz mono 16-bit WAV
                  file.
  info IN         Print the frame count, duration and bit rate of the encoded
                  file IN.

Options:
  --raw           encode: IN is headerless 16-bit signed little-endian mono
                  16 kHz PCM. decode: OUT is written in that form.
  --keep-delay    decode: keep the 480 leading samples of codec delay.
  --loss PERCENT  decode: take each frame as lost with PERCENT % chance (0 to
                  100) and conceal it, as a receiver does for frames a network
                  lost: the speech goes on from the frames before and fades to
                  silence over 60 ms of consecutive losses.
  --seed N        decode: seed of the random losses (default 1); the same seed
                  loses the same frames.
  --lost-frames LIST
                  decode: also take the frames that the file LIST names as
                  lost: frame numbers counted from 0 and ranges FIRST-LAST,
                  separated by spaces, commas or lines; '#' starts a comment.
  -h, --help      Show this help and exit.
  --              End of options; later arguments are file names.

A file name of "-" means standard input or standard output, so the tool works
in pipes, for example:
  sox speech.flac -t wav - | speechcodec encode - - | speechcodec decode - out.wav

Encoded file format:
  A plain run of 30-byte frames with no header. Each frame codes 240 samples
  (15 ms at 16 kHz), so the bit rate is 16000 bit/s. Encoding pads the input
  with zeros to a whole number of frames and appends two more frames.

Codec delay:
  The encoder delays its output by two frames (480 samples, 30 ms). decode
  drops the first 480 decoded samples so that the output lines up with the
  original input and has its length rounded up to a whole frame; with
  --keep-delay they are kept and the output is 480 samples longer. A trailing
  partial frame in IN is ignored with a warning.

Output is written to a temporary file next to OUT and renamed into place only
when everything succeeded, so a failed run leaves no partial OUT behind.
Progress is shown on standard error for long inputs when it is a terminal.

Exit status: 0 on success, 1 if an error occurred, 2 for a usage error.
)";
}

}  // namespace nativeaudio::tools
