"""The measurements of bench/compare-loss.sh, which prepares the files in $WORK and runs this.

For every loss pattern and seed: decodes with the frames lost, and compares with the
loss-free decoding over the lost frames and the two after each loss (segmental SNR over
frames with speech, each frame clipped to [-10, 35] dB), counts clicks at the first
frame received after a loss, and counts the full-scale samples that the loss-free decoding
does not have.
"""
import ctypes
import math
import os
import random
import subprocess
from array import array

WORK = os.environ["WORK"]
TOOL = os.environ["TOOL"]
LOSSRAND = os.environ["LOSSRAND"]
SEEDS = (11, 22, 33)
SPEECH_RMS = 100.0
SNR_FLOOR, SNR_CEILING = -10.0, 35.0
FULL_SCALE = 32767


def path(name):
    return os.path.join(WORK, name)


def read_pcm(name):
    samples = array("h")
    with open(path(name), "rb") as f:
        samples.frombytes(f.read())
    return samples


def lost_frames(kind, count, seed):
    """A list of booleans, one per frame: True when the frame is lost."""
    rng = random.Random(seed)
    if kind.endswith("%"):
        chance = float(kind[:-1]) / 100.0
        return [rng.random() < chance for _ in range(count)]
    # Bursts of 2 or 3 frames, each followed by at least 3 frames received: about 10 %.
    lost = [False] * count
    i = 0
    while i < count:
        if rng.random() < 0.042:
            length = rng.choice((2, 3))
            for j in range(i, min(i + length, count)):
                lost[j] = True
            i += length + 3
        else:
            i += 1
    return lost


def run(args, env=None):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)


class Ours:
    name = "ours"
    frame = 240
    offset = 0

    def __init__(self):
        self.reference = read_pcm("ours.raw")
        with open(path("ours.enc"), "rb") as f:
            self.frames = f.read()
        self.count = len(self.frames) // 30

    def concealed(self, lost):
        with open(path("lost.txt"), "w") as f:
            f.write("\n".join(str(i) for i, gone in enumerate(lost) if gone) + "\n")
        run([TOOL, "decode", "--raw", "--keep-delay", "--lost-frames", path("lost.txt"), path("ours.enc"),
             path("lossy.raw")])
        return read_pcm("lossy.raw")

    def silence_after_reset(self, lost):
        """Zeros for the lost frames; the decoder reset before the first frame received after."""
        lib = ctypes.CDLL(os.environ["SPEECHCODEC_LIBRARY"])
        lib.speechcodec_decoder_create.restype = ctypes.c_void_p
        lib.speechcodec_decoder_create.argtypes = [ctypes.c_void_p]
        lib.speechcodec_decoder_destroy.argtypes = [ctypes.c_void_p]
        lib.speechcodec_decoder_reset.argtypes = [ctypes.c_void_p]
        lib.speechcodec_decode.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p,
                                           ctypes.c_size_t]
        decoder = lib.speechcodec_decoder_create(None)
        pcm = (ctypes.c_int16 * self.frame)()
        out = array("h")
        for i, gone in enumerate(lost):
            if gone:
                out.extend([0] * self.frame)
                continue
            if i > 0 and lost[i - 1]:
                lib.speechcodec_decoder_reset(decoder)
            lib.speechcodec_decode(decoder, self.frames[30 * i:30 * i + 30], 30, pcm, self.frame)
            out.extend(pcm)
        lib.speechcodec_decoder_destroy(decoder)
        return out

    def silence_inserted(self, lost):
        """Zeros for the lost frames; the others decoded as if the lost ones were never sent."""
        with open(path("received.enc"), "wb") as f:
            f.write(b"".join(self.frames[30 * i:30 * i + 30] for i in range(self.count) if not lost[i]))
        run([TOOL, "decode", "--raw", "--keep-delay", path("received.enc"), path("received.raw")])
        received = read_pcm("received.raw")
        out = array("h")
        at = 0
        for gone in lost:
            if gone:
                out.extend([0] * self.frame)
            else:
                out.extend(received[at:at + self.frame])
                at += self.frame
        return out


class Other:
    """A codec whose command-line decoder conceals the packets that rand() marks lost."""
    frame = 320

    def __init__(self, name, decode):
        self.name = name
        self.decode = decode
        self.reference = read_pcm(name + ".raw")
        self.count = len(self.reference) // self.frame + 4
        self.offset = self.calibrated_offset()
        print(f"{name}: packet k starts at sample 320 k {self.offset:+d} of the output")

    def concealed(self, lost):
        with open(path("pattern"), "w") as f:
            f.write("".join("1" if gone else "0" for gone in lost))
        env = dict(os.environ, LD_PRELOAD=LOSSRAND, LOSS_PATTERN=path("pattern"))
        run(self.decode + [path("lossy.raw")], env)
        return read_pcm("lossy.raw")

    def calibrated_offset(self):
        """Where packet k's samples start in the output, less 320 k: the earliest place where
        the output first differs when one packet alone is lost (concealment may happen to
        match the lost samples for a while, never to differ before them)."""
        offsets = []
        for k in range(40, 200, 20):
            lost = [i == k for i in range(self.count)]
            out = self.concealed(lost)
            first = next(n for n in range(len(out)) if out[n] != self.reference[n])
            offsets.append(first - k * self.frame)
        if max(offsets) - min(offsets) >= self.frame:
            raise SystemExit(f"{self.name}: lost packets do not line up with frames: {offsets}")
        nothing = self.concealed([False] * self.count)
        if nothing != self.reference:
            raise SystemExit(f"{self.name}: output without loss differs from the plain decoding")
        return min(offsets)


def measure(codec, out, lost):
    """(sum of frame SNRs, frames measured, clicks, joins, new full-scale samples)."""
    ref = codec.reference
    size = codec.frame
    measured = set()
    for i, gone in enumerate(lost):
        if gone:
            measured.update((i, i + 1, i + 2))
    total = 0.0
    frames = 0
    for i in sorted(measured):
        start = i * size + codec.offset
        if start < 0 or start + size > min(len(ref), len(out)):
            continue
        signal = sum(ref[n] * ref[n] for n in range(start, start + size))
        if signal < SPEECH_RMS * SPEECH_RMS * size:
            continue
        noise = sum((ref[n] - out[n]) ** 2 for n in range(start, start + size))
        snr = 10.0 * math.log10(signal / noise) if noise > 0 else SNR_CEILING
        total += min(max(snr, SNR_FLOOR), SNR_CEILING)
        frames += 1
    clicks = joins = 0
    for i in range(1, len(lost)):
        if lost[i - 1] and not lost[i]:
            s = i * size + codec.offset
            if s - size < 1 or s + size > min(len(ref), len(out)):
                continue
            joins += 1
            largest = max(abs(ref[n] - ref[n - 1]) for n in range(s - size, s + size))
            clicks += abs(out[s] - out[s - 1]) > largest
    full_scale = sum(1 for n in range(min(len(ref), len(out)))
                     if abs(out[n]) >= FULL_SCALE and abs(ref[n]) < FULL_SCALE)
    return total, frames, clicks, joins, full_scale


def main():
    ours = Ours()
    others = [
        Other("speex", ["speexdec", "--packet-loss", "50", path("speex.spx")]),
        Other("opus", ["opusdec", "--quiet", "--rate", "16000", "--no-dither", "--packet-loss", "50",
                       path("opus.opus")]),
    ]
    print(f"{os.environ['SECONDS_OF_SPEECH']} s of espeak-ng speech, seeds {SEEDS}; segmental SNR (dB) against each"
          " codec's loss-free decoding over the lost frames and the two after; clicks/joins; full-scale samples"
          " the loss-free decoding lacks")
    print("reset: silence, decoder reset before the next frame; on: silence, decoder goes on;"
          " margin: ours minus the better of the two; gap: share of the gap to opus closed over that one")
    labels = ("ours", "reset", "on", "speex", "opus")
    header = f"{'loss':<11}" + "".join(f"{label:>22}" for label in labels) + f"{'margin':>9}{'gap':>6}"
    print(header)
    worst_margin = None
    for kind in ("5%", "10%", "20%", "bursts 2-3"):
        cells = {}
        for label, codec, decode in [("ours", ours, ours.concealed), ("reset", ours, ours.silence_after_reset),
                                     ("on", ours, ours.silence_inserted)] + [
                (o.name, o, o.concealed) for o in others]:
            sums = [0.0, 0, 0, 0, 0]
            for seed in SEEDS:
                lost = lost_frames(kind, codec.count, seed)
                result = measure(codec, decode(lost), lost)
                sums = [a + b for a, b in zip(sums, result)]
            cells[label] = (sums[0] / max(sums[1], 1), sums[2], sums[3], sums[4])
        silent = max(cells["reset"][0], cells["on"][0])
        margin = cells["ours"][0] - silent
        gap = (cells["ours"][0] - silent) / (cells["opus"][0] - silent) if cells["opus"][0] > silent else 1.0
        worst_margin = margin if worst_margin is None else min(worst_margin, margin)
        row = f"{kind:<11}"
        for label in labels:
            snr, clicks, joins, full_scale = cells[label]
            row += f"{snr:>7.2f} {clicks:>3}/{joins:<4}{full_scale:>6}"
        print(row + f"{margin:>+9.2f}{100 * gap:>5.0f}%")
    print(f"concealment beats the better silent receiver by at least {worst_margin:.2f} dB")


main()
