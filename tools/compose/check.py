"""Listening by numbers: renders each song once through with brellon-cli and prints its length,
its loudness (RMS in dBFS) section by section, its peak and how many samples clip.

usage: check.py BRELLON_CLI SONG.xm [SONG.xm ...] [--window SECONDS]
"""

import math
import os
import struct
import subprocess
import sys
import tempfile


def analyse(cli, path, window):
    with tempfile.TemporaryDirectory() as directory:
        wav = os.path.join(directory, "out.wav")
        subprocess.run([cli, "render", path, "-o", wav, "--once"], check=True,
                       stderr=subprocess.DEVNULL)
        with open(wav, "rb") as f:
            data = f.read()[44:]
    samples = struct.unpack(f"<{len(data) // 2}h", data)
    frames = len(samples) // 2
    seconds = frames / 44100
    clipped = sum(1 for s in samples if s >= 32767 or s <= -32768)
    peak = max(abs(s) for s in samples) if samples else 0
    total = math.sqrt(sum(s * s for s in samples) / max(1, len(samples)))
    step = int(window * 44100) * 2
    sections = []
    for start in range(0, len(samples), step):
        part = samples[start:start + step]
        rms = math.sqrt(sum(s * s for s in part) / max(1, len(part)))
        sections.append(20 * math.log10(max(rms, 1e-9) / 32768))
    print(f"{os.path.basename(path)}: {seconds:.2f} s, RMS {20 * math.log10(max(total, 1e-9) / 32768):.1f} dBFS, "
          f"peak {peak}, clipped {clipped} ({clipped / max(1, len(samples)) * 1e4:.2f} per 10^4)")
    print("   " + " ".join(f"{v:.0f}" for v in sections))


def main(argv):
    window = 4.0
    if "--window" in argv:
        i = argv.index("--window")
        window = float(argv[i + 1])
        del argv[i:i + 2]
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    for path in argv[2:]:
        analyse(argv[1], path, window)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
