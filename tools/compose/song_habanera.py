"""Habanera: the aria from Bizet's Carmen as a tango for bandoneon and violin over the
habanera rhythm, the violin gliding by tone portamento, castanets rattling by note delays."""

import instruments as ins
from score import Song, progression

TITLE = "Habanera"

TUNE = ("d5:3 c#5:1 c5:2 c5:2  b4:3 bb4:1 a4:4  a4:2 ab4 g4 f#4  f4:4 e4:2 f4:2 "
        "g4:2 f4 e4 d4  e4:3 f4:1 e4:4  a4:3 g4:1 f4:2 e4:2  d4:8")
REFRAIN = ("a4:4 .:2 f#4:2  a4:4 .:4  a4:3 b4:1 a4:2 g4:2  f#4:8 "
           "g4:4 .:2 e4:2  g4:4 .:4  g4:3 a4:1 g4:2 f#4:2  e4:6 a3:2")
VIOLIN = ("f5:8 e5:8 e5:8 d5:8 bb4:8 a4:8 c#5:8 d5:8")
CHORDS = "Dm:16 A7:16 A7:8 Dm:8 A7:8 Dm:8"
REFRAIN_CHORDS = "D:8 D:8 A7:8 D:8 A7:8 A7:8 A7:8 A7:8"


def compose():
    song = Song(TITLE, channels=7, linear=True, speed=6, bpm=76)
    bpm = song.bpm
    benv, bfade = ins.adsr(bpm, attack=40, decay=250, sustain=46, release=150)
    bandoneon = ins.ensemble("bandoneon", "reed", bpm, envelope=benv, fadeout=bfade, volume=38,
                             voices=2, vibrato=(0, 20, 3, 30))
    venv, vfade = ins.adsr(bpm, attack=80, decay=300, sustain=50, release=300)
    violin = ins.ensemble("violin", "strings", bpm, envelope=venv, fadeout=vfade, volume=32,
                          voices=1, vibrato=(0, 24, 5, 26))
    guitar = ins.pluck("guitar", bpm, zones=(110.0, 220.0), seconds=0.5, brightness=0.7,
                       release_ms=700, volume=28)
    bass = ins.pluck("bass", bpm, frequency=73.4, seconds=0.5, brightness=0.4, release_ms=700,
                     volume=56)
    castanets = ins.castanets(volume=34)
    cajon = ins.tom("cajon", volume=44, pitch=85.0, decay=0.12)
    kit = {"c": (castanets, "c4", None, None), "C": (castanets, "c4", 46, "ED3"),
           "d": (cajon, "c4", None, None), "D": (cajon, "c4", 56, None)}

    def verse(melody, chords, violin_line=None, lead=True):
        prog = progression(chords)
        pat = song.pattern(64)
        if lead:
            pat.seq(0, melody, bandoneon)
        if violin_line:
            # Each violin note glides from the last, as a tango violin slides.
            glide = " ".join(token + ("g08" if i else "") for i, token in
                             enumerate(violin_line.split()))
            pat.seq(1, glide, violin)
        pat.comp([2, 3], prog, guitar, "x..xx.x.", center=60, volume=40)
        pat.bass(4, prog, bass, "1..15.5.", octave=2)
        pat.drums(5, "c..cC.c.", kit)
        pat.drums(6, "D..dd.d.", kit)
        return pat

    intro = song.pattern(32)
    intro.bass(4, progression("Dm:16 A7:8 Dm:8"), bass, "1..15.5.", octave=2)
    intro.drums(5, "c..cC.c.", kit)
    intro.drums(6, "D..dd.d.", kit)
    song.play(intro)
    song.loop_here()
    song.play(verse(TUNE, CHORDS), verse(TUNE, CHORDS, violin_line=VIOLIN))
    refrain = verse(REFRAIN, REFRAIN_CHORDS)
    # A singer's scoop: the refrain's long notes are bent a little flat and back.
    refrain.fx(0, 2, "E22")
    refrain.fx(0, 3, "E12")
    refrain.fx(0, 50, "E23")
    refrain.fx(0, 51, "E13")
    song.play(refrain, verse(TUNE, CHORDS, violin_line=VIOLIN, lead=True))
    close = song.pattern(32)
    close.seq(0, "a4:4 d5:4 a4:4 f4:4 d4:16", bandoneon)
    close.seq(1, "f5:8 e5:8g08 d5:16g04", violin)
    close.bass(4, progression("Dm:8 A7:8 Dm:16"), bass, "1..15.5.", octave=2)
    close.drums(5, "c..cC.c.c..cC.c.C.......c.......", kit)
    close.put(2, 16, note="d4", inst=guitar, vol=0x10 + 50)
    close.put(3, 16, note="a4", inst=guitar, vol=0x10 + 50)
    close.fx(2, 24, "C10")
    song.play(close)
    return song
