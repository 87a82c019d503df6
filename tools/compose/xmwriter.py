"""XM module files (format version 0x0104): the byte layout that brellon's loader reads."""

import struct

NOTE_OFF = 97
ENVELOPE_ON, ENVELOPE_SUSTAIN, ENVELOPE_LOOP = 1, 2, 4
LOOP_NONE, LOOP_FORWARD, LOOP_PING_PONG = 0, 1, 2
FORMAT_8BIT, FORMAT_16BIT, FORMAT_ADPCM = "8", "16", "adpcm"

# Effect letters as XM numbers them.
EFFECT_NUMBERS = {c: i for i, c in enumerate("0123456789ABCDEF")}
EFFECT_NUMBERS.update({"G": 0x10, "H": 0x11, "K": 0x14, "L": 0x15, "P": 0x19, "R": 0x1B,
                       "T": 0x1D, "X": 0x21})

# The 4-bit ADPCM difference table: fine steps near zero for quiet passages, coarse ones for
# transients, symmetric so that silence costs nothing.
ADPCM_TABLE = (0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128)


class Sample:
    """One sample: signed 16-bit frames and how they are stored and played."""

    def __init__(self, frames, fmt=FORMAT_8BIT, loop=LOOP_NONE, loop_start=0, loop_length=0,
                 volume=64, panning=128, relative_note=0, finetune=0, name=""):
        self.frames = list(frames)
        self.fmt = fmt
        self.loop = loop if loop_length > 0 else LOOP_NONE
        self.loop_start = loop_start if self.loop else 0
        self.loop_length = loop_length if self.loop else 0
        self.volume = volume
        self.panning = panning
        self.relative_note = relative_note
        self.finetune = finetune
        self.name = name
        if self.loop_start + self.loop_length > len(self.frames):
            raise ValueError(f"sample {name}: loop beyond the data")

    def stored_frames(self):
        """The frames as the loader will decode them from the stored bytes."""
        if self.fmt == FORMAT_16BIT:
            return list(self.frames)
        if self.fmt == FORMAT_8BIT:
            return [(f >> 8) << 8 for f in self._bytes8()]
        return _adpcm_decode(_adpcm_encode(self._bytes8()))

    def _bytes8(self):
        return [max(-128, min(127, (f + 128) >> 8)) << 8 for f in self.frames]

    def header_and_data(self):
        if self.fmt == FORMAT_16BIT:
            data = _delta16(self.frames)
            scale, type_bits, packing = 2, 0x10, 0
        elif self.fmt == FORMAT_8BIT:
            data = _delta8([f >> 8 for f in self._bytes8()])
            scale, type_bits, packing = 1, 0, 0
        else:
            indices = _adpcm_encode(self._bytes8())
            data = struct.pack("16b", *ADPCM_TABLE) + _pack_nibbles(indices)
            scale, type_bits, packing = 1, 0, 0xAD
        length = len(self.frames) * scale
        header = struct.pack("<IIIBbBBbB22s", length, self.loop_start * scale,
                             self.loop_length * scale, self.volume, self.finetune,
                             type_bits | self.loop, self.panning, self.relative_note, packing,
                             _text(self.name, 22))
        return header, data


def _text(text, size):
    raw = text.encode("ascii")[:size]
    return raw + b"\0" * (size - len(raw))


def _delta8(values):
    out, last = bytearray(), 0
    for v in values:
        out.append((v - last) & 0xFF)
        last = v
    return bytes(out)


def _delta16(values):
    out, last = bytearray(), 0
    for v in values:
        out += struct.pack("<H", (v - last) & 0xFFFF)
        last = v
    return bytes(out)


def _adpcm_encode(frames):
    """Closed-loop choice of table entries, so the decoder's running value tracks the signal;
    the running value never wraps, which would turn a small error into a full-scale click."""
    indices, value = [], 0
    for f in frames:
        target = f >> 8
        best, best_error = 0, None
        for i, step in enumerate(ADPCM_TABLE):
            candidate = value + step
            if candidate < -128 or candidate > 127:
                continue
            error = abs(candidate - target)
            if best_error is None or error < best_error:
                best, best_error = i, error
        indices.append(best)
        value += ADPCM_TABLE[best]
    if len(indices) % 2:
        indices.append(0)
    return indices


def _adpcm_decode(indices):
    frames, value = [], 0
    for i in indices:
        value += ADPCM_TABLE[i]
        frames.append(value << 8)
    return frames


def _pack_nibbles(indices):
    return bytes(indices[i] | (indices[i + 1] << 4) for i in range(0, len(indices), 2))


class Envelope:
    """Points are (tick, value) pairs; sustain, loop_start and loop_end are point indices."""

    def __init__(self, points, sustain=None, loop=None):
        if not 2 <= len(points) <= 12:
            raise ValueError("an envelope has 2 to 12 points")
        ticks = [t for t, _ in points]
        if ticks[0] != 0 or any(b <= a for a, b in zip(ticks, ticks[1:])):
            raise ValueError("envelope ticks start at 0 and increase")
        self.points = points
        self.sustain = sustain
        self.loop = loop

    def flags(self):
        return (ENVELOPE_ON | (ENVELOPE_SUSTAIN if self.sustain is not None else 0)
                | (ENVELOPE_LOOP if self.loop is not None else 0))


class Instrument:
    def __init__(self, name, samples, sample_map=None, volume_envelope=None,
                 panning_envelope=None, vibrato=(0, 0, 0, 0), fadeout=0):
        self.name = name
        self.samples = samples
        self.sample_map = sample_map or [0] * 96
        self.volume_envelope = volume_envelope
        self.panning_envelope = panning_envelope
        self.vibrato = vibrato  # type, sweep, depth, rate
        self.fadeout = fadeout  # as stored; the engine takes twice this off per tick

    def to_bytes(self):
        def envelope_fields(envelope):
            if envelope is None:
                return [0] * 24, 0, 0, 0, 0, 0
            flat = []
            for tick, value in envelope.points:
                flat += [tick, value]
            flat += [0] * (24 - len(flat))
            loop_start, loop_end = envelope.loop or (0, 0)
            return flat, len(envelope.points), envelope.sustain or 0, loop_start, loop_end, \
                envelope.flags()

        vol, vol_count, vol_sus, vol_ls, vol_le, vol_flags = envelope_fields(self.volume_envelope)
        pan, pan_count, pan_sus, pan_ls, pan_le, pan_flags = envelope_fields(self.panning_envelope)
        body = struct.pack("<22sBHI", _text(self.name, 22), 0, len(self.samples), 40)
        body += bytes(self.sample_map)
        body += struct.pack("<24H", *vol) + struct.pack("<24H", *pan)
        body += bytes([vol_count, pan_count, vol_sus, vol_ls, vol_le, pan_sus, pan_ls, pan_le,
                       vol_flags, pan_flags, *self.vibrato])
        body += struct.pack("<H", self.fadeout) + b"\0" * 22
        out = struct.pack("<I", 4 + len(body)) + body
        datas = []
        for sample in self.samples:
            header, data = sample.header_and_data()
            out += header
            datas.append(data)
        return out + b"".join(datas)


class Pattern:
    def __init__(self, rows, channels):
        self.rows = rows
        self.channels = channels
        # note, instrument, volume column, effect, parameter
        self.cells = [[[0, 0, 0, 0, 0] for _ in range(channels)] for _ in range(rows)]

    def packed(self):
        out = bytearray()
        for row in self.cells:
            for cell in row:
                present = [i for i, v in enumerate(cell) if v]
                if len(present) == 5:
                    out += bytes(cell)
                    continue
                out.append(0x80 | sum(1 << i for i in present))
                out += bytes(cell[i] for i in present)
        return bytes(out)


class Module:
    def __init__(self, title, channels, linear, speed, bpm):
        if len(title) > 20:
            raise ValueError(f"title '{title}' is longer than 20 characters")
        self.title = title
        self.channels = channels
        self.linear = linear
        self.speed = speed
        self.bpm = bpm
        self.patterns = []
        self.instruments = []
        self.orders = []
        self.restart = 0

    def to_bytes(self):
        if not 1 <= len(self.orders) <= 256:
            raise ValueError("a song has 1 to 256 order positions")
        out = b"Extended Module: " + _text(self.title, 20) + b"\x1a" + _text("brellon compose", 20)
        out += struct.pack("<HIHHHHHHHH", 0x0104, 276, len(self.orders), self.restart,
                           self.channels, len(self.patterns), len(self.instruments),
                           1 if self.linear else 0, self.speed, self.bpm)
        out += bytes(self.orders) + b"\0" * (256 - len(self.orders))
        for pattern in self.patterns:
            data = pattern.packed()
            out += struct.pack("<IBHH", 9, 0, pattern.rows, len(data)) + data
        for instrument in self.instruments:
            out += instrument.to_bytes()
        return out
