#!/usr/bin/env python3
"""Writes the demo sound driver's data as assembly: the pitch table, the slots' register images,
the effect program, the tune's patterns and the waveforms (all generated here)."""

import argparse
import math
import os

RATE = 44100
CYCLE = 128          # samples in one cycle of every tonal waveform
SAMPLES_AT = 0x4000  # sound RAM byte address of the first waveform
SAMPLES_END = 0x40000  # the echo ring starts here

# --- waveforms -----------------------------------------------------------------------------


def cycle(harmonics, peak):
    """One cycle from (harmonic, amplitude) pairs, scaled to the given peak."""
    raw = [sum(a * math.sin(2 * math.pi * h * k / CYCLE) for h, a in harmonics) for k in range(CYCLE)]
    top = max(abs(v) for v in raw)
    return [int(round(v * peak / top)) for v in raw]


def kick():
    out = []
    phase = 0.0
    n = 3600
    for k in range(n):
        t = k / RATE
        f = 45 + 110 * math.exp(-t * 38)
        phase += 2 * math.pi * f / RATE
        env = math.exp(-t * 22) * min(1.0, k / 30)
        out.append(int(round(0x5800 * env * math.sin(phase))))
    return out


WAVES = {
    # soft sawtooth: the bass
    "bass": cycle([(h, 1 / h ** 1.4) for h in range(1, 8)], 0x4000),
    # hollow, reed-like: odd harmonics with a little of the second
    "lead": cycle([(1, 1.0), (2, 0.12), (3, 0.33), (5, 0.16), (7, 0.07)], 0x4000),
    # warm organ-like pad
    "pad": cycle([(1, 1.0), (2, 0.35), (3, 0.12), (4, 0.06)], 0x3000),
    # plain sine for the bells of the pickup sound
    "bell": cycle([(1, 1.0), (3, 0.08)], 0x3800),
    "kick": kick(),
}

# --- pitches -------------------------------------------------------------------------------


def pitch_word(note):
    """OCT and FNS (slot word 8) that play a CYCLE-sample waveform at a MIDI note."""
    ratio = 440.0 * 2 ** ((note - 69) / 12) / (RATE / CYCLE)
    octave = math.floor(math.log2(ratio))
    fns = int(round((ratio / 2 ** octave - 1) * 1024))
    if fns == 1024:
        octave, fns = octave + 1, 0
    octave = max(-8, min(7, octave))
    return ((octave & 15) << 11) | (fns & 0x3FF)


# --- slots ---------------------------------------------------------------------------------


def slot_words(sa=0, lsa=0, lea=0, loop=1, source=0, ar=31, d1r=0, dl=0, d2r=0, rr=20,
               tl=0, pitch=0, lfo=0, isel=0, imxl=0, disdl=0, dipan=0, efsdl=0, efpan=0):
    """The twelve register words of one slot (word 0 without the key bits)."""
    return [
        (source << 7) | (loop << 5) | ((sa >> 16) & 15),
        sa & 0xFFFF,
        lsa,
        lea,
        (d2r << 11) | (d1r << 6) | ar,
        (15 << 10) | (dl << 5) | rr,  # key rate scaling off
        tl,
        0,
        pitch,
        lfo,
        (isel << 3) | imxl,
        (disdl << 13) | (dipan << 8) | (efsdl << 5) | efpan,
    ]


def lfo_word(freq=0, pitch_wave=0, pitch_depth=0, amp_wave=0, amp_depth=0):
    return (freq << 10) | (pitch_wave << 8) | (pitch_depth << 5) | (amp_wave << 3) | amp_depth


# --- the effect program: a ping-pong echo --------------------------------------------------
# The lines hold plain 16-bit words (NOFL): a cleared ring then reads as silence, where a float
# word 0 would read as half of full scale.

DELAY_LEFT = 11025   # 0.25 s
DELAY_RIGHT = 16538  # 0.375 s
RING_BASE = SAMPLES_END // 2 >> 12  # RBP: words from 0x20000, bytes 0x40000-0x5FFFF
RING_LENGTH = 3                     # RBL: 64 Ki words


def op(tra=0, twt=0, twa=0, xsel=0, ysel=0, ira=0, iwt=0, iwa=0, table=0, mwt=0, mrd=0,
       ewt=0, ewa=0, adrl=0, frcl=0, shft1=0, shft0=0, yrl=0, negb=0, zero=0, bsel=0, cra=0,
       nofl=0, masa=0, adreb=0, nxadr=0):
    return ((tra << 56) | (twt << 55) | (twa << 48) | (xsel << 47) | (ysel << 45) | (ira << 38) |
            (iwt << 37) | (iwa << 32) | (table << 31) | (mwt << 30) | (mrd << 29) | (ewt << 28) |
            (ewa << 24) | (adrl << 23) | (frcl << 22) | (shft1 << 21) | (shft0 << 20) |
            (yrl << 19) | (negb << 18) | (zero << 17) | (bsel << 16) | (cra << 9) | (nofl << 8) |
            (masa << 2) | (adreb << 1) | nxadr)


FEEDBACK, SEND, WET = 0, 1, 2  # coefficient numbers
COEFS = {FEEDBACK: 0.42, SEND: 0.5, WET: 0.75}
MADRS = [0, DELAY_LEFT, 0x8000, 0x8000 + DELAY_RIGHT]
PROGRAM = [
    op(mrd=1, masa=1, nofl=1),                                 # left line's tap
    op(mrd=1, masa=3, nofl=1),                                 # right line's tap
    op(iwt=1, iwa=0),                                          # MEMS 0 = left tap
    op(iwt=1, iwa=1),                                          # MEMS 1 = right tap
    op(ira=1, xsel=1, ysel=1, cra=FEEDBACK, zero=1),           # right tap * feedback
    op(ira=32, xsel=1, ysel=1, cra=SEND, bsel=1),              # + the sends (MIXS 0)
    op(mwt=1, masa=0, nofl=1, ira=0, xsel=1, ysel=1, cra=FEEDBACK, zero=1),  # into the left line
    op(mwt=1, masa=2, nofl=1, ira=0, xsel=1, ysel=1, cra=WET, zero=1),  # left tap, to the right
    op(ewt=1, ewa=0, ira=1, xsel=1, ysel=1, cra=WET, zero=1),   # EFREG 0 = left tap * wet
    op(ewt=1, ewa=1),                                           # EFREG 1 = right tap * wet
]

# --- the tune: A minor, Am F C G, sixteen steps a bar ------------------------------------

HOLD, OFF = 0, 1
STEPS = 64


def pattern(events):
    steps = [HOLD] * STEPS
    for at, value in events:
        steps[at] = value
    return steps


def bars(per_bar):
    events = []
    for bar, items in enumerate(per_bar):
        events += [(bar * 16 + at, value) for at, value in items]
    return events


A1, F1, C2, G1 = 33, 29, 36, 31
CHORDS = [(57, 60, 64), (53, 57, 60), (55, 60, 64), (55, 59, 62)]
ROOTS = [A1, F1, C2, G1]


def bass_bar(root):
    return [(0, root), (3, root), (6, root + 12), (8, root), (10, root + 7), (12, root),
            (14, root + 12)]


MELODY = [
    [(0, 76), (4, 74), (6, 72), (8, 74), (10, 76), (14, OFF)],
    [(0, 81), (4, 79), (6, 76), (10, 74), (12, 72)],
    [(0, 76), (2, 79), (6, 76), (8, 74), (10, 72), (14, 74)],
    [(0, 74), (8, 71), (10, 74), (12, 79), (15, OFF)],
]

CHANNELS = []  # (slot, fixed pitch or 0xFFFF, pattern)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--out", required=True)
    args = p.parse_args()

    # Waveforms laid out from SAMPLES_AT, 16-bit big-endian.
    addresses = {}
    at = SAMPLES_AT
    for name, values in WAVES.items():
        addresses[name] = at
        at += 2 * len(values)
    assert at <= SAMPLES_END

    def tonal(name, **kw):
        return slot_words(sa=addresses[name], lsa=0, lea=CYCLE, loop=1, **kw)

    slots = [slot_words(rr=31) for _ in range(32)]
    # 0 bass (and the left echo return), 1 lead (and the right echo return), 2-4 pad chords,
    # 5 kick, 6 hat, 7 snare, 8-10 the sound effects.
    slots[0] = tonal("bass", ar=31, d1r=14, dl=10, d2r=6, rr=22, tl=0x06, disdl=6, dipan=0,
                     efsdl=7, efpan=0x1C)
    slots[1] = tonal("lead", ar=27, d1r=9, dl=5, d2r=3, rr=17, tl=0x14,
                     lfo=lfo_word(freq=20, pitch_wave=2, pitch_depth=3), isel=0, imxl=6,
                     disdl=6, dipan=0x02, efsdl=7, efpan=0x0C)
    for n in (2, 3, 4):
        slots[n] = tonal("pad", ar=12, d1r=5, dl=6, d2r=2, rr=14, tl=0x1A,
                         lfo=lfo_word(freq=18, amp_wave=2, amp_depth=3), isel=0, imxl=5,
                         disdl=5, dipan=[0x14, 0x00, 0x04][n - 2])
    slots[5] = slot_words(sa=addresses["kick"], lea=len(WAVES["kick"]) - 1, loop=0, ar=31,
                          rr=24, tl=0x08, disdl=6, dipan=0)
    slots[6] = slot_words(source=1, ar=31, d1r=25, dl=31, rr=28, tl=0x38, disdl=4, dipan=0x05,
                          isel=0, imxl=2)
    slots[7] = slot_words(source=1, ar=31, d1r=20, dl=31, rr=26, tl=0x24, disdl=5, dipan=0x12,
                          isel=0, imxl=4)
    slots[8] = slot_words(source=1, ar=31, d1r=21, dl=31, rr=28, tl=0x18, disdl=5, dipan=0,
                          isel=0, imxl=4)
    slots[9] = slot_words(sa=addresses["kick"], lea=len(WAVES["kick"]) - 1, loop=0, ar=31,
                          rr=24, tl=0x04, disdl=6, dipan=0, pitch=0xF << 11)  # an octave down
    slots[10] = tonal("bell", ar=31, d1r=15, dl=8, d2r=8, rr=20, tl=0x10, isel=0, imxl=6,
                      disdl=5, dipan=0)

    channels = [
        (0, 0xFFFF, pattern(bars([bass_bar(r) for r in ROOTS]))),
        (1, 0xFFFF, pattern(bars(MELODY))),
    ]
    for voice in range(3):
        channels.append((2 + voice, 0xFFFF,
                         pattern(bars([[(0, c[voice]), (15, OFF)] for c in CHORDS]))))
    kicks = [[(0, 2), (8, 2)], [(0, 2), (8, 2)], [(0, 2), (8, 2)], [(0, 2), (8, 2), (10, 2)]]
    channels.append((5, 0x0000, pattern(bars(kicks))))
    channels.append((6, 0x0000, pattern(bars([[(2, 2), (6, 2), (10, 2), (14, 2)]] * 4))))
    channels.append((7, 0x0000, pattern(bars([[(4, 2), (12, 2)]] * 4))))

    lines = ["| Generated by make_sound_data.py: do not edit.", "", "pitch_table:"]

    def words(values, per_line=8):
        for k in range(0, len(values), per_line):
            lines.append("    .word " + ", ".join("0x%04X" % (v & 0xFFFF) for v in values[k:k + per_line]))

    words([pitch_word(n) for n in range(128)])
    lines += ["", "| 32 slots, 12 register words each; word 0 is kept as the key shadow.",
              "slot_init:"]
    for s in slots:
        words(s, 12)
    lines += ["", "channel_count:", "    .word %d" % len(channels), "channel_table:"]
    for n, (slot, fixed, _) in enumerate(channels):
        lines.append("    .word %d, 0x%04X" % (slot, fixed))
        lines.append("    .long pattern_%d" % n)
    for n, (_, _, steps) in enumerate(channels):
        lines.append("pattern_%d:" % n)
        for k in range(0, STEPS, 16):
            lines.append("    .byte " + ", ".join(str(v) for v in steps[k:k + 16]))
    lines += ["", "| The effect program: 4 words per step, the first holding bits 48-63.",
              "dsp_ring:", "    .word 0x%04X" % ((RING_LENGTH << 7) | RING_BASE),
              "dsp_coef_count:", "    .word %d" % len(COEFS), "dsp_coefs:"]
    words([int(round(COEFS[k] * 4096)) << 3 for k in sorted(COEFS)])
    lines += ["dsp_madrs_count:", "    .word %d" % len(MADRS), "dsp_madrs:"]
    words(MADRS)
    lines += ["dsp_step_count:", "    .word %d" % len(PROGRAM), "dsp_program:"]
    for o in PROGRAM:
        words([(o >> 48) & 0xFFFF, (o >> 32) & 0xFFFF, (o >> 16) & 0xFFFF, o & 0xFFFF], 4)
    lines += ["", "| The pickup's bell notes, one a tick, 0 ends.", "pickup_notes:",
              "    .byte 84, 88, 91, 96, 0", "    .even", ""]
    lines += ["    .org 0x%X" % SAMPLES_AT]
    for name, values in WAVES.items():
        lines.append("wave_%s:" % name)
        words(values, 16)
    lines.append("")

    temp = args.out + ".tmp"
    with open(temp, "w") as f:
        f.write("\n".join(lines))
    os.replace(temp, args.out)


if __name__ == "__main__":
    main()
