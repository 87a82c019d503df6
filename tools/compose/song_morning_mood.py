"""Morning Mood: the dawn from Grieg's Peer Gynt, the flute and the oboe passing the tune
between them over strings and harp; the song fades in by the global volume."""

import instruments as ins
from score import Song, progression
from xmwriter import FORMAT_16BIT

TITLE = "Morning Mood"

TUNE = ("g#5:4 e5:2 d#5:4 c#5:2  d#5:4 e5:2 g#5:4 e5:2  d#5:4 c#5:2 d#5:4 e5:2 "
        "d#5:4 e5:2 g#5:4 e5:2  g#5:4 a5:2 e5:4 a5:2  g#5:4 e5:2 d#5:6  c#5:24")
CHORDS = "E:48 A:12 E:12 C#m:24"


def compose():
    song = Song(TITLE, channels=10, linear=True, speed=6, bpm=92)
    bpm = song.bpm
    fenv, ffade = ins.adsr(bpm, attack=60, decay=300, sustain=50, release=300)
    flute = ins.ensemble("flute", "flute", bpm, envelope=fenv, fadeout=ffade, volume=42,
                         voices=1, breath=0.07, fmt=FORMAT_16BIT, vibrato=(0, 48, 6, 24))
    oboe = ins.wave("oboe", "reed", bpm, envelope=fenv, fadeout=ffade, volume=34,
                    fmt=FORMAT_16BIT, vibrato=(0, 48, 4, 26))
    senv, sfade = ins.adsr(bpm, attack=700, decay=500, sustain=46, release=900)
    strings = ins.ensemble("strings", "strings", bpm, envelope=senv, fadeout=sfade, volume=18,
                           pingpong=True, fmt=FORMAT_16BIT)
    henv, hfade = ins.adsr(bpm, attack=200, decay=400, sustain=44, release=500)
    horn = ins.wave("horn", "brass", bpm, envelope=henv, fadeout=hfade, volume=26,
                    fmt=FORMAT_16BIT)
    harp = ins.pluck("harp", bpm, zones=(98.0, 196.0, 392.0), seconds=0.6, brightness=0.6,
                     loss=0.998, release_ms=2000, volume=30, fmt=FORMAT_16BIT)
    cello = ins.ensemble("cello", "strings", bpm, envelope=senv, fadeout=sfade, volume=30,
                         voices=2, fmt=FORMAT_16BIT)
    timp = ins.timpani(bpm=bpm, volume=40, pitch=82.4)
    triangle = ins.block("triangle", volume=18, pitch=3200.0, decay=0.25)
    prog = progression(CHORDS)

    def phrase(lead, second=None, tutti=False, key=0):
        pat = song.pattern(96)
        chords = progression(CHORDS, key)
        pat.seq(0 if lead is flute else 1, TUNE, lead, transpose=key)
        if second is not None:
            # The other woodwind a sixth below.
            pat.seq(1 if lead is flute else 0, TUNE, second, transpose=key - 8)
        pat.pad([2, 3, 4], chords, strings, center=60 + key)
        pat.arp(6, chords, harp, order="012321", every=2, low=52 + key)
        pat.bass(7, chords, cello, "1...........", octave=2)
        if tutti:
            pat.seq(5, "e4:24 e4:24 e4:12 b3:12 c#4:24", horn, transpose=key)
            pat.bass(8, chords, timp, "1.....1.....", octave=2)
            pat.drums(9, "t...........", {"t": (triangle, "c4", None, None)})
            # Fine slides that bend the flute a touch, as a player leaning into the note.
            for row in (84, 86, 88):
                pat.fx(0, row, "X21")
            pat.fx(0, 90, "X12")
        return pat

    dawn = song.pattern(48)
    dawn.fx(9, 0, "G00")
    dawn.fx(9, 1, "H10")
    for row in range(2, 24):
        dawn.fx(9, row, "H00")
    dawn.pad([2, 3, 4], progression("E:24 B:24"), strings, center=60)
    dawn.arp(6, progression("E:24 B:24"), harp, order="012321", every=2, low=52)
    dawn.bass(7, progression("E:48"), cello, "1...........", octave=2)
    song.play(dawn)
    song.loop_here()
    first = phrase(flute)
    first.fx(9, 0, "G40")
    song.play(first, phrase(oboe), phrase(flute, second=oboe), phrase(flute, second=oboe,
                                                                           tutti=True))
    close = song.pattern(48)
    close.seq(0, "e5:24 e5:24", flute)
    close.seq(1, "g#4:24 g#4:24", oboe)
    close.pad([2, 3, 4], progression("A:24 E:24"), strings, center=60)
    close.bass(7, progression("A:24 E:24"), cello, "1...........", octave=2)
    close.arp(6, progression("A:24 E:24"), harp, order="0123", every=3, low=52)
    for channel in (0, 1, 6):
        close.fx(channel, 36, "A02")
    song.play(close)
    return song
