| The demo disc's sound driver: a 68000 program loaded at sound RAM offset 0. It plays a short
| looping tune (bass, lead, three pad voices and drums) with an echo through the effect DSP, and
| plays sound effects on command from the main side.
|
| Mailbox in sound RAM: the main side writes command n at 0x7F010 + (n & 15), then the count n + 1
| at 0x7F000; the driver keeps the count it has handled at 0x7F001.
| Commands: 0x01 start the tune, 0x02 stop it, 0x10 edge hit, 0x11 pickup.

    .equ SCSP,      0x100000
    .equ MVOL,      SCSP + 0x400
    .equ RING,      SCSP + 0x402
    .equ TIMA,      SCSP + 0x418
    .equ SCIEB,     SCSP + 0x41E
    .equ SCIRE,     SCSP + 0x422
    .equ SCILV0,    SCSP + 0x424
    .equ COEF,      SCSP + 0x700
    .equ MADRS,     SCSP + 0x780
    .equ MPRO,      SCSP + 0x800
    .equ COUNT,     0x7F000
    .equ HANDLED,   0x7F001
    .equ COMMANDS,  0x7F010
    .equ TIMER_A,   0x0040
    .equ TICK,      (5 << 8) + (256 - 43)   | 32 samples a count, 43 counts: 31.2 ms
    .equ TICKS_PER_STEP, 4

    .text
    .org 0
    .long 0x7E000                   | supervisor stack
    .long start
    .rept 23
    .long ignore                    | exceptions 2-24
    .endr
    .long timer                     | level 1: timer A
    .rept 6
    .long ignore                    | levels 2-7
    .endr
    .rept 32
    .long ignore                    | traps and the rest
    .endr

    .org 0x400
start:
    move.w  #0x2700, %sr
    move.w  #0, MVOL
    | The slots' register images.
    lea     slot_init, %a1
    lea     SCSP, %a0
    moveq   #31, %d1
1:  moveq   #11, %d2
    move.l  %a0, %a2
2:  move.w  (%a1)+, (%a2)+
    dbra    %d2, 2b
    lea     0x20(%a0), %a0
    dbra    %d1, 1b
    | The echo: ring, coefficients, addresses, program.
    move.w  dsp_ring, RING
    lea     dsp_coefs, %a1
    lea     COEF, %a0
    move.w  dsp_coef_count, %d1
    bsr     copy_words
    lea     dsp_madrs, %a1
    lea     MADRS, %a0
    move.w  dsp_madrs_count, %d1
    bsr     copy_words
    lea     dsp_program, %a1
    lea     MPRO, %a0
    move.w  dsp_step_count, %d1
    lsl.w   #2, %d1
    bsr     copy_words
    move.w  #0x000F, MVOL
    | Timer A at level 1 every tick.
    move.w  #TIMER_A, SCILV0
    move.w  #TICK, TIMA
    move.w  #TIMER_A, SCIEB
    bsr     start_tune

main_loop:
    stop    #0x2000
    move.w  ticks, %d0
    cmp.w   seen_ticks, %d0
    beq.s   main_loop
    move.w  %d0, seen_ticks
    bsr     commands
    bsr     pickup_tick
    tst.w   playing
    beq.s   main_loop
    subq.w  #1, step_wait
    bne.s   main_loop
    move.w  #TICKS_PER_STEP, step_wait
    bsr     tune_step
    bra.s   main_loop

| Timer A: acknowledge, reload, count the tick.
timer:
    move.w  #TIMER_A, SCIRE
    move.w  #TICK, TIMA
    addq.w  #1, ticks
ignore:
    rte

| d1 words from (a1) to (a0).
copy_words:
    subq.w  #1, %d1
    bmi.s   2f
1:  move.w  (%a1)+, (%a0)+
    dbra    %d1, 1b
2:  rts

| Handles every command the main side has sent since the last look.
commands:
    move.b  HANDLED, %d0
    cmp.b   COUNT, %d0
    beq.s   9f
    moveq   #15, %d1
    and.w   %d0, %d1
    lea     COMMANDS, %a0
    move.b  (%a0,%d1.w), %d2
    addq.b  #1, %d0
    move.b  %d0, HANDLED
    cmp.b   #0x01, %d2
    bne.s   1f
    bsr     start_tune
    bra.s   commands
1:  cmp.b   #0x02, %d2
    bne.s   2f
    bsr     stop_tune
    bra.s   commands
2:  cmp.b   #0x10, %d2
    bne.s   3f
    moveq   #8, %d0                 | noise burst
    move.w  #0xFFFF, %d1
    bsr     key_slot
    moveq   #9, %d0                 | and a low thump
    move.w  #0xFFFF, %d1
    bsr     key_slot
    bra.s   commands
3:  cmp.b   #0x11, %d2
    bne.s   commands
    move.l  #pickup_notes, pickup
    bra.s   commands
9:  rts

start_tune:
    move.w  #1, playing
    move.w  #0, tune_position
    move.w  #1, step_wait
    rts

stop_tune:
    move.w  #0, playing
    moveq   #7, %d3
1:  move.w  %d3, %d0
    bsr     key_off
    dbra    %d3, 1b
    rts

| One bell note a tick while the pickup sound runs.
pickup_tick:
    move.l  pickup, %d0
    beq.s   9f
    move.l  %d0, %a0
    moveq   #0, %d2
    move.b  (%a0)+, %d2
    beq.s   1f
    move.l  %a0, pickup
    lea     pitch_table, %a0
    add.w   %d2, %d2
    move.w  (%a0,%d2.w), %d1
    moveq   #10, %d0
    bra     key_slot
1:  clr.l   pickup
    moveq   #10, %d0
    bra     key_off
9:  rts

| One sixteenth of the tune: every channel's event at the current position.
tune_step:
    lea     channel_table, %a3
    move.w  channel_count, %d4
    subq.w  #1, %d4
1:  move.w  (%a3)+, %d0             | slot
    move.w  (%a3)+, %d5             | fixed pitch, or 0xFFFF for the note's
    move.l  (%a3)+, %a0             | pattern
    move.w  tune_position, %d1
    moveq   #0, %d2
    move.b  (%a0,%d1.w), %d2
    beq.s   3f                      | hold
    cmp.b   #1, %d2
    bne.s   2f
    bsr     key_off
    bra.s   3f
2:  move.w  %d5, %d1
    cmp.w   #0xFFFF, %d1
    bne.s   4f
    lea     pitch_table, %a0
    add.w   %d2, %d2
    move.w  (%a0,%d2.w), %d1
4:  bsr     key_slot
3:  dbra    %d4, 1b
    move.w  tune_position, %d1
    addq.w  #1, %d1
    and.w   #63, %d1
    move.w  %d1, tune_position
    rts

| Key off slot d0 (the key takes effect at the chip's next sample).
key_off:
    bsr     slot_address
    move.w  (%a2), %d2
    and.w   #0x07FF, %d2
    or.w    #0x1000, %d2
    move.w  %d2, (%a1)
    rts

| Key slot d0 on afresh with pitch word d1 (0xFFFF keeps the slot's own): a key off, a wait of a
| few chip samples so that it lands, the pitch, then the key on.
key_slot:
    move.w  %d1, -(%sp)
    bsr     key_off
    move.w  #80, %d2
1:  dbra    %d2, 1b
    move.w  (%sp)+, %d1
    cmp.w   #0xFFFF, %d1
    beq.s   2f
    move.w  %d1, 0x10(%a1)
2:  move.w  (%a2), %d2
    and.w   #0x07FF, %d2
    or.w    #0x1800, %d2
    move.w  %d2, (%a1)
    rts

| a1 = the slot's registers, a2 = its word 0 in slot_init.
slot_address:
    move.w  %d0, %d2
    lsl.w   #5, %d2
    lea     SCSP, %a1
    add.w   %d2, %a1
    move.w  %d0, %d2
    mulu.w  #24, %d2
    lea     slot_init, %a2
    add.w   %d2, %a2
    rts

    .even
ticks:          .word 0
seen_ticks:     .word 0
playing:        .word 0
step_wait:      .word 0
tune_position:  .word 0
pickup:         .long 0

    .include "sound_data.inc"
