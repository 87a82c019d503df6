"""Sakura Sakura: the Japanese folk song on koto and shakuhachi with taiko, in the in scale;
the flute bends into its notes by fine portamento and the volume column's tone portamento."""

import instruments as ins
from score import Song, progression

TITLE = "Sakura Sakura"

TUNE = ("a4:4 a4 b4:8  a4:4 a4 b4:8  a4:4 b4 c5 b4  a4:4 b4:2 a4:2 f4:8 "
        "e4:4 c4 e4 f4  e4:4 e4:2 c4:2 b3:8  a4:4 b4 c5 b4  a4:4 b4:2 a4:2 f4:8 "
        "e4:4 c4 e4 f4  e4:4 e4:2 c4:2 b3:8  a4:4 a4 b4:8  a4:4 a4 b4:8 "
        "e4:4 f4 b4:2 a4:2 f4:4  e4:16")
CHORDS = ("Am:32 Am:16 F:16 E:16 E:16 Am:16 F:16 E:16 E:16 Am:32 E:16 E:16")


def compose():
    song = Song(TITLE, channels=5, linear=False, speed=6, bpm=84)
    bpm = song.bpm
    koto = ins.pluck("koto", bpm, zones=(110.0, 220.0, 440.0), seconds=0.6, brightness=0.95,
                     blend=0.6, loss=0.997, release_ms=1600, volume=54)
    senv, sfade = ins.adsr(bpm, attack=120, decay=400, sustain=50, release=300)
    shakuhachi = ins.ensemble("shakuhachi", "flute", bpm, envelope=senv, fadeout=sfade,
                              volume=40, voices=1, breath=0.2, vibrato=(0, 60, 6, 20))
    taiko = ins.taiko(volume=60)
    shime = ins.tom("shime daiko", volume=36, pitch=260.0, decay=0.06)
    block = ins.block(volume=30, pitch=700.0)
    kit = {"T": (taiko, "c4", None, None), "t": (taiko, "c4", 40, None),
           "s": (shime, "c4", None, None), "b": (block, "c4", None, None)}
    prog = progression(CHORDS)

    def verse(flute, drums):
        pat = song.pattern(224)
        if flute:
            pat.seq(0, TUNE, shakuhachi)
            # Long notes start a little below and are pushed up into tune.
            for row in range(224):
                cell = pat.grid.cells[row][0]
                if cell[0] and row + 7 < 224 and not any(pat.grid.cells[r][0][0]
                                                         for r in range(row + 1, row + 8)):
                    pat.fx(0, row, "E23")
                    pat.fx(0, row + 1, "E13")
            pat.seq(1, TUNE, koto, transpose=-12)
        else:
            pat.seq(1, TUNE, koto)
        pat.bass(2, prog, koto, "1.......5.......", octave=2)
        if drums:
            pat.drums(3, "T.......t...t...T.......T.t.t...", kit)
            pat.drums(4, "s.b.s.b.s.bbs.b.", kit)
        else:
            pat.drums(3, "T...............................", kit)
        return pat

    intro = song.pattern(64)
    intro.arp(1, progression("Am:32 E:32"), koto, order="0123432101234321", every=1, low=57)
    intro.bass(2, progression("Am:32 E:32"), koto, "1...............", octave=2)
    intro.drums(3, "T...............................T.......T.......T...T...T.t.t.t.", kit)
    # The flute's entry scoops up by a volume-column tone portamento from a semitone low.
    intro.put(0, 48, note="g#4", inst=shakuhachi)
    intro.put(0, 52, note="a4", vol=0xF2)
    intro.put(0, 60, note="off")
    song.play(intro)
    song.loop_here()
    first = verse(False, False)
    first.arp(4, prog, koto, order="0121", every=4, low=57)
    song.play(first, verse(True, True))
    return song
