#!/usr/bin/python3
"""The core of a sweep measurement in plain numpy, the peer of sonivane-measure.

One real FFT of the padded length (the next power of two of recording + stimulus) per
signal, the regularised division (-120 dB inside the band, 0 dB outside), the inverse
FFT, the window around the peak and 1/48-octave power means of the windowed response.
Reads WAV files of 16-bit integers or 32/64-bit floats (first channel).

usage: bench/numpy_measure_peer.py STIMULUS RECORDING   (prints the first points)
"""

import struct
import sys

import numpy as np


def read_wav(path):
    with open(path, "rb") as f:
        head = f.read(12)
        if head[:4] not in (b"RIFF", b"RF64") or head[8:12] != b"WAVE":
            sys.exit(path + ": not a WAV file")
        fmt = None
        while True:
            chunk = f.read(8)
            if len(chunk) < 8:
                sys.exit(path + ": no data chunk")
            cid, size = struct.unpack("<4sI", chunk)
            if cid == b"fmt ":
                body = f.read(size + (size & 1))
                tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
                if tag == 0xFFFE:
                    tag = struct.unpack("<H", body[24:26])[0]
                fmt = (tag, channels, rate, bits)
            elif cid == b"data":
                offset = f.tell()
                break
            else:
                f.seek(size + (size & 1), 1)
    tag, channels, rate, bits = fmt
    dtype = {(3, 32): "<f4", (3, 64): "<f8", (1, 16): "<i2"}[(tag, bits)]
    data = np.memmap(path, dtype=dtype, mode="r", offset=offset)
    data = data[: len(data) // channels * channels].reshape(-1, channels)[:, 0]
    scale = 32768.0 if dtype == "<i2" else 1.0
    return rate, np.asarray(data, dtype=np.float64) / scale


def main():
    rate, x = read_wav(sys.argv[1])
    _, y = read_wav(sys.argv[2])
    n = len(x) + len(y)
    size = 1 << (n - 1).bit_length()
    X = np.fft.rfft(x, size)
    Y = np.fft.rfft(y, size)
    f = np.fft.rfftfreq(size, 1.0 / rate)
    lo, hi = 20 * 2 ** (1 / 6), 20000 * 2 ** (-1 / 6)
    power = np.abs(X) ** 2
    eps = np.where((f >= lo) & (f <= hi), 1e-12, 1.0) * power.max()
    H = Y * np.conj(X) / (power + eps)
    del X, Y, power, eps
    h = np.fft.irfft(H, size)
    del H
    peak = int(np.argmax(np.abs(h[: len(x)])))
    left, right = int(0.1 * rate), int(0.5 * rate)
    ir = np.take(h, np.arange(peak - left, peak + right), mode="wrap") * np.hanning(left + right)
    spectrum = np.abs(np.fft.rfft(ir, 65536)) ** 2
    bins = np.fft.rfftfreq(65536, 1.0 / rate)
    centres = lo * 2 ** (np.arange(int(48 * np.log2(hi / lo)) + 1) / 48)
    means = []
    for c in centres:
        sel = (bins >= c * 2 ** (-1 / 96)) & (bins < c * 2 ** (1 / 96))
        means.append(10 * np.log10(spectrum[sel].mean()) if sel.any() else np.nan)
    print("latency %d samples, %d points, %.2f dB at %.1f Hz" % (peak, len(means), means[200], centres[200]))


if __name__ == "__main__":
    main()
