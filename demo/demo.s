! The demo disc's program, started by the BIOS at 0x06004000.
!
! Start-up: walks the copy list (init.bin, made by make_art.py) into VDP1 and VDP2 memory and
! registers, initialises the BIOS backup library, and when the disc holds SOUND.BIN loads it
! into sound RAM with the sound CPU stopped, starts the sound CPU and asks for the tune.
! Every frame, at the start of VBlank: reads pad 1 through the SMPC peripheral report, moves
! the player's ship (the pad pushes it, the screen edges bounce it), collects the gem, scrolls
! the backgrounds, turns and moves the rotating floor, animates the VDP1 shapes, draws the score
! and the frame counter with digit sprites, fades in through the colour offset, and once a
! minute of game time (3600 frames) writes a save through the backup library.
! (PC-relative loads stay out of delay slots.)
	.include "layout.inc"

	.equ	VARS, 0x060E0000	! the program's variables (r14 points here)
	.equ	V_FRAME, 0
	.equ	V_PX, 4		! ship position and velocity, 1/256 pixel
	.equ	V_PY, 8
	.equ	V_VX, 12
	.equ	V_VY, 16
	.equ	V_GX, 20	! gem position, pixels
	.equ	V_GY, 24
	.equ	V_SEED, 28
	.equ	V_ANGLE, 32	! floor heading, 1/65536 turn
	.equ	V_MX, 36	! floor position, 16.16
	.equ	V_MY, 40
	.equ	V_FADE, 44	! colour offset, -256 to 0
	.equ	V_SOUND, 48	! sound commands sent; -1 without a sound driver
	.equ	V_PAD, 52	! pad 1 buttons, 1 = pressed (Right Left Down Up Start A C B)
	.equ	V_SAVE, 56	! frames until the next save
	.equ	V_SAVES, 60	! saves written
	.equ	V_DIGITS, 64	! score (4 digits), then frame counter (6 digits)
	.equ	V_PREVPAD, 76	! byte: last frame's V_PAD
	.equ	V_QUIET, 77	! byte: 1 while Start has stopped the tune
	.equ	V_SAVEDATA, 80	! 16 bytes written by the save
	.equ	BUP_TABLE, VARS + 0x100	! the backup library's function table
	.equ	BUP_CONFIG, VARS + 0x180
	.equ	SECTOR, VARS + 0x400	! one CD sector
	.ifndef	SAVE_FRAMES		! frames between saves (a test disc sets fewer)
	.equ	SAVE_FRAMES, 3600
	.endif

	.text
start:
	mov.l	stack_top,r15
	mov.l	vars,r14
	mov	r14,r1		! clear the variables
	mov.w	var_longs,r2
	mov	#0,r0
1:	mov.l	r0,@r1
	dt	r2
	bf/s	1b
	add	#4,r1

	mov.l	init_list,r1	! the copy list: destination, word count, words
2:	mov.l	@r1+,r2
	tst	r2,r2
	bt	4f
	mov.l	@r1+,r3
3:	mov.w	@r1+,r0
	mov.w	r0,@r2
	dt	r3
	bf/s	3b
	add	#2,r2
	add	#3,r1
	mov	#-4,r0
	bra	2b
	and	r0,r1
4:
	mov.l	start_px,r0
	mov.l	r0,@(V_PX,r14)
	mov.l	start_py,r0
	mov.l	r0,@(V_PY,r14)
	mov.w	start_vx,r0
	mov.l	r0,@(V_VX,r14)
	mov.w	start_vy,r0
	mov.l	r0,@(V_VY,r14)
	mov.w	start_gx,r0
	mov.l	r0,@(V_GX,r14)
	mov.w	start_gy,r0
	mov.l	r0,@(V_GY,r14)
	mov.l	start_seed,r0
	mov.l	r0,@(V_SEED,r14)
	mov.l	start_my,r0
	mov.l	r0,@(V_MY,r14)
	mov.w	start_fade,r0
	mov.l	r0,@(V_FADE,r14)
	mov.w	save_frames,r0
	mov.l	r0,@(V_SAVE,r14)
	mov	#-1,r0
	mov.l	r0,@(V_SOUND,r14)

	mov.l	bup_init,r1	! the backup library
	mov.l	@r1,r1
	mov	#0,r4
	mov.l	bup_table,r5
	mov.l	bup_config,r6
	jsr	@r1
	nop

	bsr	load_sound
	nop

frame_loop:
	bsr	wait_vblank
	nop
	bsr	read_pad
	nop
	bsr	move_ship
	nop
	bsr	animate
	nop
	bsr	draw_counters
	nop
	bsr	maybe_save
	nop
	mov.l	@(V_FRAME,r14),r0
	add	#1,r0
	bra	frame_loop
	mov.l	r0,@(V_FRAME,r14)

	.align	2
stack_top:	.long	0x06100000
vars:	.long	VARS
init_list:	.long	init_data
start_px:	.long	100 << 8
start_py:	.long	80 << 8
start_seed:	.long	0x2545F491
start_my:	.long	128 << 16
bup_init:	.long	0x06000358
bup_table:	.long	BUP_TABLE
bup_config:	.long	BUP_CONFIG
var_longs:	.word	0x500 / 4
start_vx:	.word	384
start_vy:	.word	256
start_gx:	.word	200
start_gy:	.word	150
start_fade:	.word	-256
save_frames:	.word	SAVE_FRAMES

! Waits for the start of the next VBlank (TVSTAT bit 3).
	.align	1
wait_vblank:
	mov.l	tvstat,r1
1:	mov.w	@r1,r0
	tst	#8,r0
	bf	1b
2:	mov.w	@r1,r0
	tst	#8,r0
	bt	2b
	rts
	nop

! Pad 1 through INTBACK's peripheral report (OREG2: Right Left Down Up Start A C B, 0 =
! pressed) into V_PAD, 1 = pressed.
read_pad:
	mov.l	smpc,r8
	mov	#0x63,r0
1:	mov.b	@(r0,r8),r1	! SF: wait for a command in progress
	tst	r1,r1
	bf	1b
	mov	#1,r1
	mov.b	r1,@(r0,r8)
	mov	#0,r1
	mov	#0x01,r0
	mov.b	r1,@(r0,r8)	! IREG0: no status report
	mov	#0x08,r1
	mov	#0x03,r0
	mov.b	r1,@(r0,r8)	! IREG1: peripheral data
	mov	#-16,r1
	mov	#0x05,r0
	mov.b	r1,@(r0,r8)	! IREG2
	mov	#0x10,r1
	mov	#0x1F,r0
	mov.b	r1,@(r0,r8)	! COMREG: INTBACK
	mov	#0x63,r0
2:	mov.b	@(r0,r8),r1
	tst	r1,r1
	bf	2b
	mov	#0x21,r0
	mov.b	@(r0,r8),r1	! OREG0: port status
	extu.b	r1,r1
	mov.w	direct_pad,r2
	cmp/eq	r1,r2
	bf/s	3f
	mov	#0,r1
	mov	#0x25,r0
	mov.b	@(r0,r8),r1	! OREG2
	not	r1,r1
	extu.b	r1,r1
3:	mov	r1,r0
	rts
	mov.l	r0,@(V_PAD,r14)

! One SMPC command r4; waits for it to finish.
smpc_command:
	mov.l	smpc,r8
	mov	#0x63,r0
1:	mov.b	@(r0,r8),r1
	tst	r1,r1
	bf	1b
	mov	#1,r1
	mov.b	r1,@(r0,r8)
	mov	#0x1F,r0
	mov.b	r4,@(r0,r8)
	mov	#0x63,r0
2:	mov.b	@(r0,r8),r1
	tst	r1,r1
	bf	2b
	rts
	nop

	.align	2
tvstat:	.long	0x25F80004
smpc:	.long	0x20100000
direct_pad:	.word	0xF1

! Sends sound command r4 through the mailbox: the command byte at 0x7F010 + (n & 15), then
! the count n + 1 at 0x7F000. Nothing without a sound driver.
	.align	1
send_sound:
	mov.l	@(V_SOUND,r14),r0
	cmp/pz	r0
	bf	1f
	mov	r0,r1
	and	#15,r0
	mov.l	mailbox,r2
	add	#0x10,r2
	mov.b	r4,@(r0,r2)
	add	#1,r1
	mov.l	mailbox,r2
	mov.b	r1,@r2
	mov	r1,r0
	mov.l	r0,@(V_SOUND,r14)
1:	rts
	nop

! Moves the ship by the pad, bounces it off the edges and collects the gem; Start stops and
! starts the tune.
move_ship:
	sts.l	pr,@-r15
	mov.l	@(V_PAD,r14),r0
	mov	r0,r9
	mov	r14,r1
	add	#V_PREVPAD,r1
	mov.b	@r1,r2
	mov.b	r9,@r1
	not	r2,r2
	and	r9,r2		! pressed since the last frame
	mov	r2,r0
	tst	#0x08,r0	! Start
	bt	21f
	mov.b	@(V_QUIET - V_PREVPAD,r1),r0
	xor	#1,r0
	mov.b	r0,@(V_QUIET - V_PREVPAD,r1)
	tst	r0,r0
	bt/s	20f
	mov	#0x01,r4	! start the tune
	mov	#0x02,r4	! stop it
20:	bsr	send_sound
	nop
21:
	mov.l	@(V_VX,r14),r0
	mov	r0,r10
	mov.l	@(V_VY,r14),r0
	mov	r0,r11
	mov	r9,r0
	tst	#0x80,r0	! Right
	bt	1f
	add	#24,r10
1:	tst	#0x40,r0	! Left
	bt	2f
	add	#-24,r10
2:	tst	#0x20,r0	! Down
	bt	3f
	add	#24,r11
3:	tst	#0x10,r0	! Up
	bt	4f
	add	#-24,r11
4:	tst	#0x07,r0	! A, B or C: brake
	bt	5f
	mov	r10,r1
	shar	r1
	shar	r1
	shar	r1
	sub	r1,r10
	mov	r11,r1
	shar	r1
	shar	r1
	shar	r1
	sub	r1,r11
5:	mov	r10,r4		! the speed stays within 4 pixels a frame
	bsr	clamp_speed
	nop
	mov	r0,r10
	mov	r11,r4
	bsr	clamp_speed
	nop
	mov	r0,r11

	mov	#0,r13		! edges hit
	mov.l	@(V_PX,r14),r0
	add	r10,r0
	cmp/pz	r0
	bt	6f
	mov	#0,r0
	neg	r10,r10
	mov	#1,r13
6:	mov.l	max_px,r1
	cmp/gt	r1,r0
	bf	7f
	mov	r1,r0
	neg	r10,r10
	mov	#1,r13
7:	mov.l	r0,@(V_PX,r14)
	mov.l	@(V_PY,r14),r0
	add	r11,r0
	mov.l	min_py,r1
	cmp/ge	r1,r0
	bt	8f
	mov	r1,r0
	neg	r11,r11
	mov	#1,r13
8:	mov.l	max_py,r1
	cmp/gt	r1,r0
	bf	9f
	mov	r1,r0
	neg	r11,r11
	mov	#1,r13
9:	mov.l	r0,@(V_PY,r14)
	mov	r10,r0
	mov.l	r0,@(V_VX,r14)
	mov	r11,r0
	mov.l	r0,@(V_VY,r14)
	tst	r13,r13
	bt	10f
	bsr	send_sound
	mov	#0x10,r4

10:	mov.l	@(V_PX,r14),r0	! the ship, facing its way, and its shadow
	shlr8	r0
	mov	r0,r1
	mov.l	@(V_PY,r14),r0
	shlr8	r0
	mov	r0,r2
	mov.l	cmd_player,r3
	mov	#0,r0
	cmp/pz	r10
	bt	11f
	mov	#0x10,r0
11:	mov.w	r0,@r3
	mov	r1,r0
	mov.w	r0,@(12,r3)
	mov	r2,r0
	mov.w	r0,@(14,r3)
	mov.l	cmd_shadow,r3
	mov	r1,r0
	mov.w	r0,@(12,r3)
	mov	r2,r0
	add	#34,r0
	mov.w	r0,@(14,r3)

	mov.l	@(V_GX,r14),r0	! the gem: taken when the ship covers it
	mov	r1,r4
	sub	r0,r4		! ship x - gem x
	mov.l	@(V_GY,r14),r0
	mov	r2,r5
	sub	r0,r5
	mov	#-28,r6
	mov	#12,r7
	cmp/gt	r6,r4
	bf	12f
	cmp/gt	r4,r7
	bf	12f
	cmp/gt	r6,r5
	bf	12f
	cmp/gt	r5,r7
	bf	12f
	mov	r14,r4		! score + 1
	add	#V_DIGITS+3,r4
	bsr	count_up
	mov	#4,r5
	bsr	send_sound
	mov	#0x11,r4
	mov.l	@(V_SEED,r14),r0	! a new place for the gem
	mov.l	lcg_a,r1
	mul.l	r1,r0
	sts	macl,r0
	mov.l	lcg_c,r1
	add	r1,r0
	mov.l	r0,@(V_SEED,r14)
	mov	r0,r1
	shlr16	r1
	extu.b	r1,r1
	add	#16,r1
	mov	r0,r2
	shlr8	r2
	mov	#127,r3
	and	r3,r2
	add	#48,r2
	mov	r1,r0
	mov.l	r0,@(V_GX,r14)
	mov	r2,r0
	mov.l	r0,@(V_GY,r14)
12:	mov.l	cmd_pickup,r3	! the gem bobs
	mov.l	@(V_FRAME,r14),r0
	shll2	r0
	mov	r0,r4
	bsr	polar
	mov	#4,r5
	mov.l	@(V_GX,r14),r0
	mov.w	r0,@(12,r3)
	mov.l	@(V_GY,r14),r0
	add	r1,r0
	mov.w	r0,@(14,r3)
	lds.l	@r15+,pr
	rts
	nop

! r4 limited to -1024..1024 into r0.
clamp_speed:
	mov.w	max_speed,r1
	mov	r4,r0
	cmp/gt	r1,r0
	bf	1f
	mov	r1,r0
1:	neg	r1,r1
	cmp/ge	r1,r0
	bt	2f
	mov	r1,r0
2:	rts
	nop

! Adds one to the decimal counter whose last digit byte is at r4, r5 digits long.
count_up:
	mov.b	@r4,r0
	add	#1,r0
	cmp/eq	#10,r0
	bf	1f
	mov	#0,r0
	mov.b	r0,@r4
	dt	r5
	bf/s	count_up
	add	#-1,r4
	rts
	nop
1:	rts
	mov.b	r0,@r4

! r0 = cos(r4) x r5, r1 = sin(r4) x r5 (r4 in 1/256 turns).
polar:
	mov.l	sine,r6
	mov	r4,r0
	extu.b	r0,r0
	add	r0,r0
	mov.w	@(r0,r6),r1	! sin
	mov	r4,r0
	add	#64,r0
	extu.b	r0,r0
	add	r0,r0
	mov.w	@(r0,r6),r0	! cos
	muls.w	r0,r5
	sts	macl,r0
	shar	r0
	shar	r0
	shlr8	r0		! >> 14 (kept signed below)
	shlr2	r0
	shlr2	r0
	exts.w	r0,r0
	muls.w	r1,r5
	sts	macl,r1
	shar	r1
	shar	r1
	shlr8	r1
	shlr2	r1
	shlr2	r1
	rts
	exts.w	r1,r1

	.align	2
mailbox:	.long	0x25A7F000
max_px:	.long	288 << 8
min_py:	.long	40 << 8
max_py:	.long	188 << 8
cmd_player:	.long	CMD_PLAYER
cmd_shadow:	.long	CMD_SHADOW
cmd_pickup:	.long	CMD_PICKUP
lcg_a:	.long	1103515245
lcg_c:	.long	12345
sine:	.long	sine_table
max_speed:	.word	1024

! Four corners of command r3 (XA..YD) around (r7, r8) at radius r9, at angle r10 plus the four
! offsets at r11.
	.align	1
corners:
	sts.l	pr,@-r15
	mov	#4,r12
	add	#12,r3
1:	mov.b	@r11+,r4
	add	r10,r4
	bsr	polar
	mov	r9,r5
	add	r7,r0
	mov.w	r0,@r3
	add	#2,r3
	mov	r1,r0
	add	r8,r0
	mov.w	r0,@r3
	dt	r12
	bf/s	1b
	add	#2,r3
	lds.l	@r15+,pr
	rts
	nop

! Scrolls, turns the floor, fades in and moves the VDP1 shapes, all from the frame count.
animate:
	sts.l	pr,@-r15
	mov.l	@(V_FRAME,r14),r0
	mov	r0,r13

	mov.l	@(V_FADE,r14),r0	! fade in through colour offset A
	cmp/pz	r0
	bt	1f
	add	#4,r0
	mov.l	r0,@(V_FADE,r14)
	mov.l	coa,r1
	mov.w	mask9,r2
	and	r2,r0
	mov.w	r0,@r1
	mov.w	r0,@(2,r1)
	mov.w	r0,@(4,r1)

1:	mov.l	vdp2,r1		! NBG0 slowest, NBG1 and NBG2 faster
	mov	r13,r0
	shlr2	r0
	mov.w	r0,@r1		! SCXIN0
	mov	r13,r0
	shlr	r0
	mov.w	r0,@(0x10,r1)	! SCXIN1
	add	#0x20,r1
	mov	r13,r0
	mov.w	r0,@r1		! SCXN2
	mov	r13,r0		! NBG1's line scroll wave moves down a line a frame
	and	#63,r0
	add	r0,r0
	mov.w	ls_word,r2
	add	r2,r0
	mov.l	lsta1l,r1
	mov.w	r0,@r1

	mov.l	@(V_ANGLE,r14),r0	! the floor turns and moves forward
	add	#40,r0
	mov.l	r0,@(V_ANGLE,r14)
	shlr8	r0
	mov	r0,r4
	bsr	polar
	mov.w	one_q14,r5
	mov.l	rot_table,r2
	mov	r0,r3		! cos
	mov	r1,r4		! sin
	shll2	r3
	shll2	r4
	mov	#0x1C,r0
	mov.l	r3,@(r0,r2)	! A
	mov	#0x20,r0
	mov.l	r4,@(r0,r2)	! B
	neg	r4,r5
	mov	#0x28,r0
	mov.l	r5,@(r0,r2)	! D
	mov	#0x2C,r0
	mov.l	r3,@(r0,r2)	! E
	mov.l	wrap,r6
	shll	r3
	shll	r4
	mov.l	@(V_MX,r14),r0
	sub	r4,r0
	and	r6,r0
	mov.l	r0,@(V_MX,r14)
	mov	r0,r5
	mov	#0x44,r0
	mov.l	r5,@(r0,r2)	! Mx
	mov.l	@(V_MY,r14),r0
	sub	r3,r0
	and	r6,r0
	mov.l	r0,@(V_MY,r14)
	mov	r0,r5
	mov	#0x48,r0
	mov.l	r5,@(r0,r2)	! My

	mov.l	cmd_gouraud,r3	! Gouraud quad
	mov	#60,r7
	mov.w	y_gouraud,r8
	mov	#34,r9
	mov	r13,r10
	add	r10,r10
	mova	square,r0
	bsr	corners
	mov	r0,r11
	mov.l	cmd_polyline,r3	! polyline square, the other way
	mov.w	x_centre,r7
	mov.w	y_centre,r8
	mov	#52,r9
	neg	r13,r10
	mova	square,r0
	bsr	corners
	mov	r0,r11
	mov.l	cmd_spin,r3	! the distorted logo
	mov	#70,r7
	mov	#90,r8
	mov	#36,r9
	mov	r13,r10
	mova	rectangle,r0
	bsr	corners
	mov	r0,r11

	mov	r13,r4		! the needle: two lines from the middle
	mov	r4,r0
	add	r4,r4
	add	r0,r4
	bsr	polar
	mov	#48,r5
	mov.w	x_centre,r7
	mov.w	y_centre,r8
	mov	r7,r2
	add	r0,r2		! end of the first line
	mov	r8,r5
	add	r1,r5
	mov	r7,r6
	sub	r0,r6		! and of the second
	mov	r8,r4
	sub	r1,r4
	mov.l	cmd_line1,r3
	mov	r2,r0
	mov.w	r0,@(16,r3)
	mov	r5,r0
	mov.w	r0,@(18,r3)
	mov.l	cmd_line2,r3
	mov	r6,r0
	mov.w	r0,@(16,r3)
	mov	r4,r0
	mov.w	r0,@(18,r3)

	mov	r13,r4		! the scaled logo breathes
	mov	r4,r0
	add	r4,r4
	add	r0,r4
	bsr	polar
	mov	#12,r5
	mov	r1,r0
	add	#32,r0		! half width 20..44
	mov	r0,r1
	shar	r1		! half height
	mov.l	cmd_scaled,r3
	mov.w	x_scaled,r2
	sub	r0,r2
	mov	r2,r4
	mov.w	x_scaled,r2
	add	r0,r2
	mov	r2,r5
	mov	#76,r2
	sub	r1,r2
	mov	r2,r6
	mov	#76,r2
	add	r1,r2
	mov	r4,r0
	mov.w	r0,@(12,r3)
	mov	r6,r0
	mov.w	r0,@(14,r3)
	mov	r5,r0
	mov.w	r0,@(20,r3)
	mov	r2,r0
	mov.w	r0,@(22,r3)

	mov.l	cmd_gem0,r3	! the row of gems bobs and flips
	mov	#7,r12
	mov	#0,r11
2:	mov	r13,r4
	shll2	r4
	mov	r11,r0
	shll2	r0
	shll2	r0
	shll	r0
	add	r0,r4		! 4 x frame + 32 x gem
	bsr	polar
	mov	#6,r5
	mov.w	y_gems,r0
	add	r1,r0
	mov.w	r0,@(14,r3)
	mov	r13,r0
	shlr2	r0
	shlr2	r0
	shlr	r0
	add	r11,r0
	and	#3,r0
	shll2	r0
	shll2	r0		! flips from bits 4-5
	mov.w	r0,@r3
	add	#1,r11
	dt	r12
	bf/s	2b
	add	#32,r3

	lds.l	@r15+,pr
	rts
	nop

	.align	2
coa:	.long	VDP2_COA
vdp2:	.long	0x25F80070
lsta1l:	.long	LSTA1L
rot_table:	.long	ROT_TABLE
wrap:	.long	0x01FFFFC0
cmd_gouraud:	.long	CMD_GOURAUD
cmd_polyline:	.long	CMD_POLYLINE
cmd_spin:	.long	CMD_SPIN
cmd_line1:	.long	CMD_LINE1
cmd_line2:	.long	CMD_LINE2
cmd_scaled:	.long	CMD_SCALED
cmd_gem0:	.long	CMD_GEM0
mask9:	.word	0x1FF
ls_word:	.word	LINE_SCROLL_WORD
one_q14:	.word	16384
y_gouraud:	.word	173
x_centre:	.word	160
y_centre:	.word	150
x_scaled:	.word	252
y_gems:	.word	200
	.align	2
square:	.byte	0, 64, 128, 192
rectangle:	.byte	147, 237, 19, 109

! The score and the frame counter: each digit sprite shows its digit's character.
	.align	1
draw_counters:
	sts.l	pr,@-r15
	mov	r14,r4		! the frame counter counts on
	add	#V_DIGITS+9,r4
	bsr	count_up
	mov	#6,r5
	mov.l	cmd_score0,r3
	mov	r14,r4
	add	#V_DIGITS,r4
	mov	#10,r5
	mov.w	digit0,r6
1:	mov.b	@r4+,r0
	shll2	r0
	add	r6,r0
	mov.w	r0,@(8,r3)	! CMDSRCA
	dt	r5
	bf/s	1b
	add	#32,r3
	lds.l	@r15+,pr
	rts
	nop

! Every 3600 frames: the save "DRIFTDEMO" (frame count, score digits, saves so far) through
! the backup library's write service.
maybe_save:
	sts.l	pr,@-r15
	mov.l	@(V_SAVE,r14),r0
	dt	r0
	bf/s	1f
	mov.l	r0,@(V_SAVE,r14)
	mov.w	save_every,r0
	mov.l	r0,@(V_SAVE,r14)
	mov.l	@(V_SAVES,r14),r0
	add	#1,r0
	mov.l	r0,@(V_SAVES,r14)
	mov	r0,r2
	mov	r14,r5
	add	#V_SAVEDATA,r5
	mov.l	@(V_FRAME,r14),r0
	mov.l	r0,@r5
	mov	r14,r1
	add	#V_DIGITS,r1
	mov.l	@r1,r0
	mov.l	r0,@(4,r5)
	mov.l	r2,@(8,r5)
	mov.l	save_magic,r0
	mov.l	r0,@(12,r5)
	mov.l	save_table,r1
	mov.l	@(16,r1),r1	! service 3: write
	mov	r5,r6
	mov	#0,r4
	mov.l	save_record,r5
	jsr	@r1
	mov	#0,r7		! overwrite
1:	lds.l	@r15+,pr
	rts
	nop

	.align	2
cmd_score0:	.long	CMD_SCORE0
save_record:	.long	record
save_magic:	.long	0x44454D4F	! "DEMO"
save_table:	.long	BUP_TABLE
digit0:	.word	DIGIT0_SRCA
save_every:	.word	SAVE_FRAMES

! Reads r6 CD sectors from FAD r4 into r5 (2048 bytes each, written as longs): one Play for
! them all, then for each sector: Get sector number until one is buffered, Get then delete
! sector data, the data register, End data transfer.
	.align	1
read_sectors:
	sts.l	pr,@-r15
	mov.l	cd_base,r9
	mov	r9,r10
	add	#8,r10		! HIRQ
	mov	r6,r12
	mov	r4,r1
	shlr16	r1
	mov.w	play_cr1,r0
	or	r0,r1
	mov	r4,r2
	mov.w	play_cr3,r3
	mov	r6,r4
	bsr	cd_command
	mov	#1,r11		! CMOK
1:	mov.w	number_cr1,r1
	mov	#0,r2
	mov	#0,r3
	mov	#0,r4
	bsr	cd_command
	mov	#1,r11
	mov	r9,r0
	add	#0x24,r0
	mov.w	@r0,r0		! CR4: sectors buffered
	extu.w	r0,r0
	tst	r0,r0
	bt	1b
	mov.w	get_cr1,r1
	mov	#0,r2
	mov	#0,r3
	mov	#1,r4
	bsr	cd_command
	mov	#2,r11		! DRDY
	mov.l	cd_data,r1
	mov.w	sector_longs,r2
2:	mov.l	@r1,r0
	mov.l	r0,@r5
	dt	r2
	bf/s	2b
	add	#4,r5
	mov.w	end_cr1,r1
	mov	#0,r2
	mov	#0,r3
	mov	#0,r4
	mov.w	ehst,r11
	bsr	cd_command
	nop
	dt	r12
	bf	1b
	lds.l	@r15+,pr
	rts
	nop

! Clears HIRQ, writes r1-r4 to CR1-CR4 (the CR4 write starts the command) and waits for a
! flag of r11.
cd_command:
	mov	#0,r0
	mov.w	r0,@r10
	mov	r9,r0
	add	#0x18,r0
	mov.w	r1,@r0
	add	#4,r0
	mov.w	r2,@r0
	add	#4,r0
	mov.w	r3,@r0
	add	#4,r0
	mov.w	r4,@r0
1:	mov.w	@r10,r0
	tst	r11,r0
	bt	1b
	rts
	nop

! Big-endian long at byte address r4 into r0.
load_be32:
	mov	#4,r1
	mov	#0,r0
1:	shll8	r0
	mov.b	@r4+,r2
	extu.b	r2,r2
	or	r2,r0
	dt	r1
	bf	1b
	rts
	nop

	.align	2
cd_base:	.long	0x25890000
cd_data:	.long	0x25818000
play_cr1:	.word	0x1080
play_cr3:	.word	0x0080
number_cr1:	.word	0x5100
get_cr1:	.word	0x6300
end_cr1:	.word	0x0600
sector_longs:	.word	512
ehst:	.word	0x0080

! Finds SOUND.BIN in the disc's root folder; when it is there, stops the sound CPU, reads the
! file into sound RAM, starts the sound CPU and asks for the tune.
	.align	1
load_sound:
	sts.l	pr,@-r15
	mov.w	pvd_fad,r4	! the primary volume descriptor
	mov.l	sector,r5
	mov	r5,r13
	bsr	read_sectors
	mov	#1,r6
	mov	r13,r4		! the root record's extent
	mov.w	root_extent,r0
	add	r0,r4
	bsr	load_be32
	nop
	mov.w	fad_base,r4
	add	r0,r4
	mov	r13,r5
	bsr	read_sectors
	mov	#1,r6

	mov	r13,r8		! walk the records of the folder's first sector
	mov.w	sector_bytes,r0
	mov	r13,r12
	add	r0,r12		! its end
1:	mov.b	@r8,r0
	extu.b	r0,r0
	tst	r0,r0
	bt	9f		! no more records
	mov	r0,r7
	mov	#32,r0
	mov.b	@(r0,r8),r0	! the name's length
	cmp/eq	#11,r0
	bf	3f
	mov	r8,r1
	add	#33,r1
	mova	sound_name,r0
	mov	r0,r2
	mov	#11,r3
2:	mov.b	@r1+,r4
	mov.b	@r2+,r5
	cmp/eq	r4,r5
	bf	3f
	dt	r3
	bf	2b
	bra	4f		! found
	nop
3:	add	r7,r8
	cmp/hs	r12,r8
	bf	1b
	bra	9f
	nop

4:	mov	r8,r4		! size in sectors
	add	#14,r4
	bsr	load_be32
	nop
	mov.l	sound_limit,r1
	cmp/hi	r1,r0
	bf	5f
	mov	r1,r0
5:	mov.w	sector_round,r1
	add	r1,r0
	shlr8	r0
	shlr2	r0
	shlr	r0
	mov	r0,r12
	tst	r12,r12
	bt	9f
	mov	r8,r4		! first sector
	add	#6,r4
	bsr	load_be32
	nop
	mov.w	fad_base,r1
	add	r1,r0
	mov	r0,r13
	bsr	smpc_command
	mov	#7,r4		! SNDOFF
	mov	r13,r4
	mov	r12,r6
	mov.l	sound_ram,r5
	bsr	read_sectors
	nop
	bsr	smpc_command
	mov	#6,r4		! SNDON
	mov	#0,r0
	mov.l	r0,@(V_SOUND,r14)
	bsr	send_sound
	mov	#0x01,r4	! start the tune
9:	lds.l	@r15+,pr
	rts
	nop

	.align	2
sound_ram:	.long	0x25A00000
sound_limit:	.long	0x7F000
sector:	.long	SECTOR
pvd_fad:	.word	150 + 16
fad_base:	.word	150
root_extent:	.word	156 + 6
sector_bytes:	.word	2048
sector_round:	.word	2047
	.align	2
sound_name:	.ascii	"SOUND.BIN;1"

	.align	2
! The save's directory record: name, comment, language, date, data size.
record:	.ascii	"DRIFTDEMO"
	.byte	0, 0, 0
	.ascii	"DEMO SAVE"
	.byte	0, 0
	.byte	0
	.long	0
	.long	16

	.align	2
sine_table:
	.incbin	"sine.bin"
	.align	2
init_data:
	.incbin	"init.bin"
