"""The Entertainer: Scott Joplin's rag of 1902, for piano, bass and brushes, swung by note
delays; a shortened last pattern ends by a pattern break."""

import instruments as ins
from score import Song, progression

TITLE = "The Entertainer"

PICKUP = "d5:1 d#5:1"
PHRASE_1 = "e5:1 c6:2 e5:1 c6:2 e5:1 c6:5 c6:1 d6 d#6 e6 c6 d6 e6:2 b5:1 d6:2 c6:5 .:2 " + PICKUP
PHRASE_2 = "e5:1 c6:2 e5:1 c6:2 e5:1 c6:5 .:3 a5:1 g5 f#5 a5 c6 e6:2 d6:1 c6 a5 d6:5 " + PICKUP
PHRASE_4 = ("c6:1 d6 e6 c6 d6 e6:2 c6:1 d6 c6 e6 c6 d6 e6:2 c6:1 d6 c6 e6 c6 d6 e6:2 "
            "b5:1 d6:2 c6:4 " + PICKUP)
CHORDS_1 = "C:8 C:8 C:8 G7:4 C:4"
CHORDS_2 = "C:8 C:8 D7:8 G7:8"
CHORDS_4 = "C:8 F:8 C:4 G7:4 C:8"


def compose():
    song = Song(TITLE, channels=7, linear=True, speed=6, bpm=84)
    bpm = song.bpm
    piano = ins.fm("piano", bpm, ratio=(1, 1), index=(3.5, 0.8), attack_ms=200, decay_ms=1300,
                   volume=44)
    chord_piano = ins.fm("piano chords", bpm, ratio=(1, 1), index=(2.5, 0.6), attack_ms=150,
                         decay_ms=500, volume=26)
    cenv, cfade = ins.adsr(bpm, attack=20, decay=300, sustain=40, release=150)
    clarinet = ins.wave("clarinet", "square", bpm, envelope=cenv, fadeout=cfade, volume=30,
                        vibrato=(0, 20, 3, 20))
    bass = ins.pluck("upright bass", bpm, frequency=82.4, seconds=0.4, brightness=0.45,
                     release_ms=600, volume=54)
    brush = ins.snare(name="brush", volume=22, snappy=1.0, decay=0.08)
    hat = ins.hat(volume=20, decay=0.03)
    kit = {"s": (brush, "c4", None, None), "S": (brush, "c4", 34, None),
           "h": (hat, "c4", None, None), "w": (hat, "c4", 26, "ED3")}

    def phrases(parts, clarinet_on=False, drums=True):
        pat = song.pattern(64)
        text = " ".join(p for p, _ in parts)
        prog = progression(" ".join(c for _, c in parts))
        pat.seq(0, text, piano)
        if clarinet_on:
            pat.seq(1, text, clarinet, transpose=-12)
        pat.comp([2, 3], prog, chord_piano, "..x...x.", center=62, volume=40)
        pat.bass(4, prog, bass, "1...5...", octave=2)
        if drums:
            pat.drums(5, "....S.......S...", kit)
            # Swung offbeats: the second hat of each beat comes half a row late.
            pat.drums(6, "h.w.h.w.", kit)
        return pat

    intro = song.pattern(32)
    intro.seq(0, "g5:1 g5 g5 e5 c5:2 g4:2 c5:2 e5:2 d5:2 c5:2 b4:2 "
                 "g4:1 a4 b4 c5 d5 e5 f5 f#5 g5:2 .:2 " + PICKUP, piano)
    intro.bass(4, progression("C:8 G7:8 G7:16"), bass, "1...5...", octave=2)
    intro.drums(6, "h.w.h.w.", kit)

    song.play(intro)
    song.loop_here()
    song.play(phrases([(PHRASE_1, CHORDS_1), (PHRASE_2, CHORDS_2)], drums=False))
    song.play(phrases([(PHRASE_1, CHORDS_1), (PHRASE_4, CHORDS_4)]))
    song.play(phrases([(PHRASE_1, CHORDS_1), (PHRASE_2, CHORDS_2)], clarinet_on=True))
    song.play(phrases([(PHRASE_1, CHORDS_1), (PHRASE_4, CHORDS_4)], clarinet_on=True))
    # A tag: the last phrase once more, cut short by a break into the closing bars.
    tag = phrases([(PHRASE_4, CHORDS_4), (PHRASE_4, CHORDS_4)], clarinet_on=True)
    tag.fx(4, 29, "D00")
    for channel in (2, 3):
        tag.put(channel, 24, fx="C20")
    song.play(tag)
    close = song.pattern(24)
    close.seq(0, "g5:1 a5 b5 c6:3 g4:2 c5:2 r:14 " + PICKUP, piano)
    close.seq(1, "e5:6 e4:2 c4:2", clarinet)
    close.comp([2, 3], progression("C:16 G7:8"), chord_piano, "x.....x.........", center=62)
    close.bass(4, progression("C:16 G7:8"), bass, "1.....1.........", octave=2)
    close.drums(5, "S.....S.................", kit)
    song.play(close)
    return song
