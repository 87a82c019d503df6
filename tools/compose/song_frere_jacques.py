"""Frere Jacques: the French nursery round in four voices on bells and chip waves, each voice
entering two bars after the one before, set across the stereo field; Amiga periods."""

import instruments as ins
from score import Song, progression

TITLE = "Frere Jacques"

ROUND = ("c4:4 d4 e4 c4  c4 d4 e4 c4  e4 f4 g4:8  e4:4 f4 g4:8 "
         "g4:2 a4 g4 f4 e4:4 c4  g4:2 a4 g4 f4 e4:4 c4  c4:4 g3 c4:8  c4:4 g3 c4:8")


def compose():
    song = Song(TITLE, channels=6, linear=False, speed=6, bpm=125)
    bpm = song.bpm
    bell = ins.fm("bell", bpm, ratio=(7, 2), index=(4.0, 1.0), attack_ms=200, decay_ms=1500,
                  volume=40, period=32)
    lenv, lfade = ins.adsr(bpm, attack=0, decay=250, sustain=36, release=120)
    pulse = ins.chip("pulse 25%", "pulse", bpm, duty=0.25, envelope=lenv, fadeout=lfade,
                     volume=30)
    square = ins.chip("pulse 50%", "pulse", bpm, duty=0.5, envelope=lenv, fadeout=lfade,
                      volume=26)
    marimba = ins.fm("marimba", bpm, ratio=(4, 1), index=(2.0, 0.2), attack_ms=60,
                     decay_ms=500, volume=44, period=32)
    tri = ins.chip("triangle bass", "triangle", bpm, volume=54)
    kick = ins.kick(volume=54, punch=120.0, decay=0.2)
    snare = ins.snare(volume=34)
    hat = ins.hat(volume=18)
    kit = {"k": (kick, "c4", None, None), "s": (snare, "c4", None, None),
           "h": (hat, "c4", None, None)}
    voices = [(bell, 12, 0x60), (pulse, 0, 0xA0), (marimba, 12, 0x30), (square, -12, 0xD0)]

    def round_(drums):
        pat = song.pattern(224)
        for channel, (inst, octave, pan) in enumerate(voices):
            pat.seq(channel, ROUND, inst, start=32 * channel, transpose=octave)
            pat.fx(channel, 32 * channel, f"8{pan:02X}")
        # The bass holds C and G on the beat, with the chord spelled out by the arpeggio.
        pat.chip_arp(4, progression("C:224"), tri, "1---1---1---1---", low=36)
        if drums:
            pat.drums(5, "k...s...k.k.s...", kit)
            pat.drums(5, "k.h.s.h.k.h.s.hh", kit, start=128)
        return pat

    intro = song.pattern(32)
    intro.chip_arp(4, progression("C:32"), tri, "1---1---1---1---", low=36)
    intro.drums(5, "k.......k.......k.......k.k.k.k.", kit)
    # This pulse is a shade sharp for the second round, honky-tonk against the others, and is
    # set back to its own tuning at the start of each pass.
    intro.fx(1, 0, "E52")
    song.play(intro)
    song.loop_here()
    song.play(round_(False))
    second = round_(True)
    second.fx(1, 32, "E5F")
    song.play(second)
    close = song.pattern(32)
    close.seq(0, "c5:16 c5:16", bell)
    close.seq(2, "e5:16 e5:16", marimba)
    close.seq(3, "g3:16 c3:16", square)
    close.chip_arp(4, progression("C:32"), tri, "1---------------", low=36)
    close.drums(5, "k.......s.......k...............", kit)
    close.fx(1, 0, "E52")
    song.play(close)
    return song
