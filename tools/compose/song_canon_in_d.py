"""Canon in D: Pachelbel's canon over its ground bass, three violins entering one after the
other, with cello, harpsichord and soft percussion; strings loop ping-pong in 16 bits."""

import instruments as ins
from score import Song, progression, midi
from xmwriter import FORMAT_16BIT

TITLE = "Canon in D"

GROUND = "D:8 A:8 Bm:8 F#m:8 G:8 D:8 G:8 A:8"
BASS = "d3:8 a2 b2 f#2 g2 d2 g2 a2"
D_MAJOR = [midi(n) for n in ("d4", "e4", "f#4", "g4", "a4", "b4", "c#5", "d5", "e5", "f#5",
                              "g5", "a5", "b5", "c#6", "d6")]


def figure(starts, offsets):
    """Sixteenth-note figuration around a line of scale degrees."""
    out = []
    for start in starts:
        for offset in offsets:
            out.append(D_MAJOR[start + offset])
    return out


def as_melody(notes, rows):
    names = "c c# d d# e f f# g g# a a# b".split()
    return " ".join(f"{names[n % 12]}{n // 12 - 1}:{rows}" for n in notes)


VARIATIONS = [
    "f#5:8 e5 d5 c#5 b4 a4 b4 c#5",
    "d5:8 c#5 b4 a4 g4 f#4 g4 e4",
    "d4:4 f#4 a4 g4 f#4 d4 f#4 e4 d4 b3 d4 a4 g4 b4 a4 g4",
    ("d5:2 c#5 d5 d4 c#4 a4 e4 f#4  d4 d5 c#5 b4 c#5 f#5 a5 b5 "
     "g5 f#5 e5 g5 f#5 e5 d5 c#5  b4 a4 g4 f#4 e4 g4 f#4 e4"),
    as_melody(figure([9, 8, 7, 6, 5, 4, 5, 6], [0, -1, -2, -1, 0, 1, 2, 1]), 1),
    as_melody(figure([7, 4, 5, 2, 3, 0, 3, 4], [0, 2, 4, 2, 1, 3, 5, 3]), 1),
]


def compose():
    song = Song(TITLE, channels=12, linear=True, speed=6, bpm=72)
    bpm = song.bpm
    venv, vfade = ins.adsr(bpm, attack=90, decay=300, sustain=50, release=400)
    violin = ins.ensemble("violins", "strings", bpm, envelope=venv, fadeout=vfade, volume=30,
                          voices=3, pingpong=True, fmt=FORMAT_16BIT, vibrato=(0, 24, 4, 22))
    penv, pfade = ins.adsr(bpm, attack=500, decay=500, sustain=44, release=700)
    viola = ins.ensemble("violas", "strings", bpm, envelope=penv, fadeout=pfade, volume=16,
                         voices=3, pingpong=True, fmt=FORMAT_16BIT)
    cello = ins.ensemble("cello", "strings", bpm, envelope=venv, fadeout=vfade, volume=40,
                         voices=2, pingpong=True, fmt=FORMAT_16BIT)
    bass = ins.pluck("double bass", bpm, frequency=73.4, seconds=0.5, brightness=0.4,
                     release_ms=900, volume=48, fmt=FORMAT_16BIT)
    harpsichord = ins.pluck("harpsichord", bpm, zones=(130.8, 261.6, 523.3), seconds=0.4,
                            brightness=1.0, blend=0.65, release_ms=900, volume=30)
    kick = ins.kick(volume=40, punch=80.0, low=42.0, decay=0.35, fmt=FORMAT_16BIT)
    shaker = ins.shaker(volume=18)
    crash = ins.cymbal(volume=18, bpm=bpm)
    kit = {"k": (kick, "c4", None, None), "s": (shaker, "c4", None, None),
           "S": (shaker, "c4", 28, None), "c": (crash, "c4", None, None)}
    prog = progression(GROUND)

    def cycle(entries, pad=True, harpsi=0, drums=0, fade_in=False):
        pat = song.pattern(64)
        for channel, variation in entries:
            pat.seq(channel, VARIATIONS[variation], violin)
        pat.seq(3, BASS, cello)
        if drums:
            pat.seq(4, BASS, bass, transpose=-12)
        if pad:
            pat.pad([5, 6, 7], prog, viola, center=62)
        if harpsi:
            pat.arp(8, prog, harpsichord, order="0120", every=2, low=62)
        if harpsi > 1:
            pat.arp(9, prog, harpsichord, order="2101", every=2, low=50)
        if drums:
            pat.drums(10, "k.......k.......", kit)
            pat.drums(11, "..s...S...s...S." if drums == 1 else "s.s.S.s.s.s.S.s.", kit)
        if fade_in:
            # The violas enter from nothing: start silent, then fine slides up, one a row.
            for channel in (5, 6, 7):
                pat.put(channel, 0, vol=0x10)
                for row in range(1, 33):
                    pat.put(channel, row, fx="EA2")
        return pat

    song.play(cycle([], pad=True, fade_in=True))
    song.loop_here()
    song.play(cycle([(0, 0)]))
    song.play(cycle([(0, 1), (1, 0)], harpsi=1))
    song.play(cycle([(0, 2), (1, 1), (2, 0)], harpsi=1, drums=1))
    song.play(cycle([(0, 3), (1, 2), (2, 1)], harpsi=2, drums=1))
    song.play(cycle([(0, 4), (1, 3), (2, 2)], harpsi=2, drums=2))
    song.play(cycle([(0, 5), (1, 4), (2, 3)], harpsi=2, drums=2))
    ending = cycle([(0, 0), (1, 5), (2, 4)], harpsi=1, drums=1)
    for channel in (0, 1, 2, 5, 6, 7):
        for row in range(48, 64):
            ending.put(channel, row, fx="A01")
    song.play(ending)
    return song
