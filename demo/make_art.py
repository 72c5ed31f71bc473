#!/usr/bin/env python3
"""Builds the demo disc's art and tables.

Writes, into the output folder:
  init.bin    the start-up copy list the program walks: records of (destination u32, word
              count u32, 16-bit words, padded to 4 bytes), ended by destination 0; it fills
              VDP1 memory and registers, VDP2 memory, colour RAM and registers (display last)
  sine.bin    256 signed 16-bit sines, 1.0 = 16384
  layout.inc  the addresses the program needs, as assembler symbols
"""

import argparse
import math
import os
import struct

VDP1_VRAM = 0x25C00000
VDP1_REGS = 0x25D00000
VDP2_VRAM = 0x25E00000
VDP2_CRAM = 0x25F00000
VDP2_REGS = 0x25F80000

W, H = 320, 224


def rgb(r, g, b):
    """A 15-bit colour from 0-255 channels."""
    return (min(31, b >> 3) << 10) | (min(31, g >> 3) << 5) | min(31, r >> 3)


def lerp(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def hsv(h, s, v):
    i = int(h * 6) % 6
    f = h * 6 - int(h * 6)
    p, q, t = v * (1 - s), v * (1 - f * s), v * (1 - (1 - f) * s)
    r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i]
    return int(r * 255), int(g * 255), int(b * 255)


class Lcg:
    def __init__(self, seed):
        self.s = seed

    def next(self, n):
        self.s = (self.s * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.s >> 8) % n


# A 5 x 7 font for the few letters the demo writes.
FONT = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    " ": ["00000"] * 7,
}


class Image:
    """Dots (palette codes or 15-bit colours) in rows."""

    def __init__(self, w, h, fill=0):
        self.w, self.h = w, h
        self.d = [[fill] * w for _ in range(h)]

    def put(self, x, y, v):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.d[y][x] = v

    def text(self, s, x, y, scale, colour):
        for ch in s:
            for r, row in enumerate(FONT[ch]):
                for c, bit in enumerate(row):
                    if bit == "1":
                        for dy in range(scale):
                            for dx in range(scale):
                                v = colour(x + c * scale + dx, y + r * scale + dy)
                                self.put(x + c * scale + dx, y + r * scale + dy, v)
            x += 6 * scale

    def circle(self, cx, cy, r, colour):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                dd = (x - cx) ** 2 + (y - cy) ** 2
                if dd <= r * r:
                    self.put(x, y, colour(x, y, math.sqrt(dd) / r))

    def triangle(self, pts, v):
        (x0, y0), (x1, y1), (x2, y2) = pts
        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                d0 = (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0)
                d1 = (x2 - x1) * (py - y1) - (y2 - y1) * (px - x1)
                d2 = (x0 - x2) * (py - y2) - (y0 - y2) * (px - x2)
                if (d0 >= 0 and d1 >= 0 and d2 >= 0) or (d0 <= 0 and d1 <= 0 and d2 <= 0):
                    self.d[y][x] = v


def pack4(img, x0=0, y0=0, w=None, h=None):
    """4-bit dots, high nibble first, row by row."""
    w = w or img.w
    h = h or img.h
    out = bytearray()
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w, 2):
            out.append(((img.d[y][x] & 15) << 4) | (img.d[y][x + 1] & 15))
    return bytes(out)


def pack8(img, x0=0, y0=0, w=None, h=None):
    w = w or img.w
    h = h or img.h
    return bytes(img.d[y][x] & 255 for y in range(y0, y0 + h) for x in range(x0, x0 + w))


def pack16(img):
    return b"".join(struct.pack(">H", img.d[y][x]) for y in range(img.h) for x in range(img.w))


def cells(img, size, bpp):
    """Splits an image into characters of size x size cells (each cell 8 x 8 dots, in the order
    upper left, upper right, lower left, lower right); returns the character data (shared
    characters stored once, character 0 empty) and the map of character indices."""
    pack = pack4 if bpp == 4 else pack8
    step = 8 * size
    chars = [bytes(size * size * 8 * bpp)]
    index = {chars[0]: 0}
    tiles = []
    for ty in range(0, img.h, step):
        row = []
        for tx in range(0, img.w, step):
            data = b"".join(pack(img, tx + 8 * cx, ty + 8 * cy, 8, 8)
                            for cy in range(size) for cx in range(size))
            if data not in index:
                index[data] = len(chars)
                chars.append(data)
            row.append(index[data])
        tiles.append(row)
    return b"".join(chars), tiles


def page_names(tiles, side, chars_address, units):
    """A page of side x side two-word pattern names for the characters of `cells` stored at
    chars_address, each `units` 32-byte units long; rows past the image and character 0 stay
    empty."""
    names = []
    for row in range(side):
        for col in range(side):
            t = tiles[row][col] if row < len(tiles) else 0
            names += [0, chars_address // 32 + units * t if t else 0]
    return names


class Disc:
    """The copy list and the layout symbols."""

    def __init__(self):
        self.records = []
        self.symbols = []

    def copy(self, address, data):
        if len(data) % 2:
            data += b"\0"
        self.records.append((address, data))

    def words(self, address, values):
        self.copy(address, b"".join(struct.pack(">H", v & 0xFFFF) for v in values))

    def reg(self, base, offset, value):
        self.words(base + offset, [value])

    def sym(self, name, value):
        self.symbols.append((name, value))

    def init_bin(self):
        out = bytearray()
        for address, data in self.records:
            out += struct.pack(">II", address, len(data) // 2) + data
            out += b"\0" * (-len(out) % 4)
        return bytes(out + struct.pack(">I", 0))


# VDP2 memory.
NBG0_BITMAP = 0x00000  # bank A0: 512 x 256, 16 colours
NBG2_CHARS = 0x10000  # bank A0: 2 x 2 characters, 16 colours
NBG1_CHARS = 0x20000  # bank A1: 1 x 1 characters, 256 colours
NBG1_PAGE = 0x30000  # bank A1: two-word names, 16 KiB
NBG2_PAGE = 0x34000  # bank A1: two-word names, 4 KiB
LINE_SCROLL = 0x35000
ROTATION = 0x36000
LINE_WINDOW = 0x36400
BACK_TABLE = 0x37000
RBG0_BITMAP = 0x40000  # bank B0: 512 x 256, 16 colours
COEFFICIENTS = 0x60000  # bank B1

HORIZON = 104
FLOOR_TOP = 113
EYE_HEIGHT = 64
PANEL = (6, 34)  # lines of the status panel


def vdp2_scene(disc):
    rand = Lcg(12345)

    # NBG0: a bitmap of stars and a banded planet.
    sky = Image(512, 256)
    for _ in range(260):
        sky.put(rand.next(512), rand.next(256), 1 + rand.next(3))
    sky.circle(380, 70, 38, lambda x, y, t: 4 + min(4, int(((y - 32) / 76.0) * 5 + t * 1.5)))
    disc.copy(VDP2_VRAM + NBG0_BITMAP, pack4(sky))

    # NBG2: mountains in 2 x 2 characters.
    hills = Image(512, 128)
    for x in range(512):
        a = 2 * math.pi * x / 512
        top = 90 - 14 * math.sin(3 * a) - 8 * math.sin(7 * a + 1) - 4 * math.sin(17 * a + 2)
        for y in range(int(top), 114):
            band = (y - top) / (114 - top)
            hills.put(x, y, 9 if y - top < 4 and top < 80 else 1 + min(6, int(band * 7)))
    chars, tiles = cells(hills, 2, 4)
    assert len(chars) <= 0x10000
    disc.copy(VDP2_VRAM + NBG2_CHARS, chars)
    disc.words(VDP2_VRAM + NBG2_PAGE, page_names(tiles, 32, NBG2_CHARS, 4))

    # NBG1: the title in 256 colours, waved by line scroll.
    # Two copies across the 512-dot page, so the title scrolls round without a gap.
    banner = Image(512, 64)
    for x0 in (20, 276):
        banner.text("DRIFTHAWK", x0, 4, 4, lambda x, y: 1 + (x * 2 + y * 3) % 254)
    chars, tiles = cells(banner, 1, 8)
    disc.copy(VDP2_VRAM + NBG1_CHARS, chars)
    disc.words(VDP2_VRAM + NBG1_PAGE, page_names(tiles, 64, NBG1_CHARS, 2))

    # Line scroll: a wave of 64 lines, as many entries as a frame plus one period.
    disc.copy(VDP2_VRAM + LINE_SCROLL, b"".join(
        struct.pack(">i", int(round(6 * math.sin(2 * math.pi * n / 64) * 256)) << 8)
        for n in range(H + 64)))

    # RBG0: a chequered floor, repeated.
    floor = Image(512, 256)
    for y in range(256):
        for x in range(512):
            c = 1 + ((x // 32 + y // 32) & 1)
            if x % 32 < 2 or y % 32 < 2:
                c = 3
            if (x // 64 + y // 64 * 3) % 7 == 0 and x % 32 >= 2 and y % 32 >= 2:
                c = 4 + ((x // 32) & 1)
            floor.d[y][x] = c
    disc.copy(VDP2_VRAM + RBG0_BITMAP, pack4(floor))

    # Coefficients: transparent above the floor, then the perspective scale of each line.
    coef = []
    for y in range(256):
        if y < FLOOR_TOP:
            coef.append(0x80000000)
        else:
            coef.append(int(48.0 / (y - HORIZON) * 65536) & 0x00FFFFFF)
    disc.copy(VDP2_VRAM + COEFFICIENTS, b"".join(struct.pack(">I", c) for c in coef))

    # Rotation parameter table A (the program rewrites A, B, D, E, Mx and My every frame).
    def fx(v):
        return int(round(v * 65536)) & 0xFFFFFFC0

    table = bytearray(0x80)
    struct.pack_into(">III", table, 0x00, 0, 0, 0)  # Xst, Yst, Zst
    struct.pack_into(">II", table, 0x0C, 0, 0)  # delta Xst, delta Yst
    struct.pack_into(">II", table, 0x14, fx(1.0), 0)  # delta X, delta Y
    struct.pack_into(">IIIIII", table, 0x1C, fx(1.0), 0, 0, 0, fx(1.0), 0)
    struct.pack_into(">hhh", table, 0x34, 160, EYE_HEIGHT, 0)  # Px, Py, Pz
    struct.pack_into(">hhh", table, 0x3C, 160, EYE_HEIGHT, 0)  # Cx, Cy, Cz
    struct.pack_into(">II", table, 0x44, 0, fx(128.0))  # Mx, My
    struct.pack_into(">II", table, 0x4C, 0x10000, 0x10000)  # kx, ky
    struct.pack_into(">III", table, 0x54, 0x8000 << 16, fx(1.0), 0)  # KAst, dKAst, dKAx
    disc.copy(VDP2_VRAM + ROTATION, bytes(table))
    disc.sym("ROT_TABLE", VDP2_VRAM + ROTATION)

    # Line window 0: a panel with cut corners (X in half pixels).
    lw = []
    for y in range(H):
        cut = max(0, 6 - min(y - PANEL[0], PANEL[1] - y))
        lw += [2 * (6 + cut), 2 * (172 - cut)]
    disc.words(VDP2_VRAM + LINE_WINDOW, lw)

    # Back screen, one colour per line: night sky to a warm horizon, then dusk.
    back = []
    for y in range(H):
        if y < HORIZON:
            c = lerp((8, 10, 40), (200, 80, 90), (y / HORIZON) ** 2)
        else:
            c = lerp((60, 20, 60), (10, 10, 20), (y - HORIZON) / (H - HORIZON))
        back.append(rgb(*c))
    disc.words(VDP2_VRAM + BACK_TABLE, back)

    # Colour RAM (2048 colours): 0 sprites, 1 NBG0, 2 NBG1, 3 NBG2, 4 RBG0.
    cram = [0] * 2048
    for i in range(256):
        cram[i] = rgb(*hsv(i / 256.0, 0.7, 1.0))
    digits = [(0, 0, 0), (255, 255, 255), (255, 220, 80), (120, 200, 255), (40, 40, 60)]
    for i, c in enumerate(digits):
        cram[i] = rgb(*c)
    gem = [(0, 0, 0), (40, 120, 40), (80, 200, 80), (160, 255, 160), (255, 255, 255),
           (20, 80, 20)]
    for i, c in enumerate(gem):
        cram[16 + i] = rgb(*c)
    stars = [(0, 0, 0), (255, 255, 255), (160, 180, 255), (255, 230, 160)]
    planet = [(90, 60, 140), (140, 90, 170), (200, 140, 160), (230, 190, 150), (250, 230, 200)]
    for i, c in enumerate(stars + planet):
        cram[256 + i] = rgb(*c)
    for i in range(1, 256):
        cram[512 + i] = rgb(*hsv(i / 255.0, 0.8, 1.0))
    hill = [(0, 0, 0), (60, 40, 90), (50, 36, 80), (42, 30, 70), (34, 26, 60), (28, 22, 50),
            (22, 18, 40), (18, 14, 32), (0, 0, 0), (230, 230, 255)]
    for i, c in enumerate(hill):
        cram[768 + i] = rgb(*c)
    tiles = [(0, 0, 0), (40, 90, 130), (20, 50, 90), (120, 220, 255), (220, 120, 40),
             (240, 200, 60)]
    for i, c in enumerate(tiles):
        cram[1024 + i] = rgb(*c)
    disc.words(VDP2_CRAM, cram)


# VDP1 memory.
CMD_BASE = 0x0000
GOURAUD = 0x1000
LUT = 0x1100
TEX = 0x2000


def vdp1_scene(disc):
    tex = bytearray()
    textures = {}

    def texture(name, data):
        textures[name] = TEX + len(tex)
        tex.extend(data)
        tex.extend(b"\0" * (-len(tex) % 32))

    # Digits 0-9 and two labels, 16 colours.
    for d in "0123456789":
        img = Image(8, 8)
        img.text(d, 1, 0, 1, lambda x, y: 1 if y < 4 else 2)
        texture("digit" + d, pack4(img))
    for label in ("SCORE", "FRAME"):
        img = Image(32, 8)
        img.text(label, 1, 0, 1, lambda x, y: 3)
        texture(label, pack4(img))

    # A gem, 16 x 16, in every colour depth.
    gem = Image(16, 16)
    for y in range(16):
        for x in range(16):
            d = abs(x - 7.5) + abs(y - 7.5)
            if d < 8:
                gem.d[y][x] = 4 if d < 2 else 3 if x + y < 14 else 2 if d < 6 else 1
    texture("gem4", pack4(gem))
    gem8 = Image(16, 16)
    for y in range(16):
        for x in range(16):
            if gem.d[y][x]:
                gem8.d[y][x] = (x * 9 + y * 5) & 63 | 1
    texture("gem8", pack8(gem8))
    gemrgb = Image(16, 16)
    for y in range(16):
        for x in range(16):
            if gem.d[y][x]:
                r, g, b = hsv((x + y) / 40.0 + 0.5, 0.6, 0.6 + gem.d[y][x] * 0.1)
                gemrgb.d[y][x] = 0x8000 | rgb(r, g, b)
    texture("gemrgb", pack16(gemrgb))

    # A 16 x 16 arrow cut short by end codes (code 15 ends a row's dots).
    arrow = Image(16, 16)
    for y in range(16):
        n = 16 - abs(7 - y) * 2
        for x in range(16):
            arrow.d[y][x] = (1 + (x + y) % 5) if x < n else 15
    texture("arrow", pack4(arrow))

    # The logo, 64 x 32, for the scaled and distorted sprites.
    logo = Image(64, 32)
    for y in range(32):
        for x in range(64):
            if 1 <= y <= 30 and 1 <= x <= 62:
                logo.d[y][x] = 0x8000 | rgb(*lerp((30, 60, 160), (250, 120, 200), x / 63.0))
    logo.text("DEMO", 8, 9, 2, lambda x, y: 0x8000 | rgb(255, 255, 255))
    texture("logo", pack16(logo))

    # The player's ship, 32 x 32, facing right.
    ship = Image(32, 32)
    ship.triangle([(2, 4), (30, 16), (2, 28)], 0x8000 | rgb(80, 200, 255))
    ship.triangle([(6, 12), (26, 16), (6, 20)], 0x8000 | rgb(20, 80, 160))
    ship.triangle([(14, 14), (22, 16), (14, 18)], 0x8000 | rgb(255, 255, 255))
    for y in range(13, 20):
        ship.d[y][0] = ship.d[y][1] = 0x8000 | rgb(255, 150, 40)
    texture("ship", pack16(ship))

    # The ship's shadow: normal-shadow dots (code 14 of colour bank 0x7F0).
    shadow = Image(32, 8)
    for y in range(8):
        for x in range(32):
            if ((x - 15.5) / 15) ** 2 + ((y - 3.5) / 3.5) ** 2 <= 1:
                shadow.d[y][x] = 14
    texture("shadow", pack4(shadow))

    disc.copy(VDP1_VRAM + TEX, bytes(tex))
    # Gouraud corners (16 in a channel leaves it unchanged): red, green, blue, neutral.
    disc.words(VDP1_VRAM + GOURAUD, [0x8000 | 31, 0x8000 | (31 << 5), 0x8000 | (31 << 10),
                                     0x8000 | (16 << 10) | (16 << 5) | 16])
    # Colour look-up table: colour-RAM codes of the sprite bank's rainbow.
    disc.words(VDP1_VRAM + LUT, [0] + [32 + 14 * i for i in range(1, 16)])

    cmds = []

    def cmd(name, ctrl, pmod=0, colr=0, src=None, size=(0, 0), pts=(), grd=0):
        words = [0] * 16
        words[0] = ctrl
        words[2] = pmod
        words[3] = colr
        words[4] = textures[src] // 8 if src else 0
        words[5] = ((size[0] // 8) << 8) | size[1]
        for i, v in enumerate(pts):
            words[6 + i] = v & 0xFFFF
        words[14] = grd // 8
        disc.sym("CMD_" + name, VDP1_VRAM + CMD_BASE + 32 * len(cmds))
        cmds.append(words)

    ECD_SPD = 0x00C0
    RGB_MODE = 5 << 3
    cmd("SYSCLIP", 0x0009, pts=(0, 0, 0, 0, W - 1, H - 1))
    cmd("USERCLIP", 0x0008, pts=(200, 44, 0, 0, 310, 116))
    cmd("LOCAL", 0x000A, pts=(0, 0))
    cmd("GOURAUD", 0x0004, ECD_SPD | RGB_MODE | 4, 0x8000 | rgb(128, 128, 128),
        pts=(24, 140, 96, 140, 96, 206, 24, 206), grd=GOURAUD)
    cmd("HALF", 0x0004, ECD_SPD | RGB_MODE | 3, 0x8000 | rgb(255, 255, 255),
        pts=(70, 150, 120, 150, 120, 200, 70, 200))
    cmd("SHADE", 0x0004, ECD_SPD | RGB_MODE | 1, 0x8000,
        pts=(10, 180, 50, 180, 50, 214, 10, 214))
    cmd("POLYLINE", 0x0005, ECD_SPD | RGB_MODE, 0x8000 | rgb(255, 240, 80),
        pts=(110, 100, 210, 100, 210, 200, 110, 200))
    cmd("LINE1", 0x0006, ECD_SPD | RGB_MODE, 0x8000 | rgb(80, 255, 120), pts=(160, 150, 200, 150))
    cmd("LINE2", 0x0006, ECD_SPD | RGB_MODE, 0x8000 | rgb(255, 80, 200), pts=(160, 150, 120, 150))
    cmd("MESH", 0x0000, ECD_SPD | RGB_MODE | 0x0100, 0, "logo", (64, 32), (236, 150))
    gems = [("GEM0", 0 << 3, 0x0010, "gem4"), ("GEM1", 1 << 3, LUT // 8, "gem4"),
            ("GEM2", 2 << 3, 0x0040, "gem8"), ("GEM3", 3 << 3, 0x0080, "gem8"),
            ("GEM4", 4 << 3, 0x0000, "gem8"), ("GEM5", RGB_MODE, 0, "gemrgb"),
            ("GEM6", RGB_MODE | 2, 0, "gemrgb")]
    for i, (name, mode, colr, src) in enumerate(gems):
        cmd(name, 0x0000 | (0x10 if i & 1 else 0), mode, colr, src, (16, 16), (96 + 22 * i, 200))
    cmd("ARROW", 0x0000, 0x0040, 0x0010, "arrow", (16, 16), (256, 200))
    cmd("SCALED", 0x0001, ECD_SPD | RGB_MODE | 0x0400, 0, "logo", (64, 32),
        (220, 60, 0, 0, 284, 92))
    cmd("OUTSIDE", 0x0001, ECD_SPD | RGB_MODE | 0x0600, 0, "logo", (64, 32),
        (286, 100, 0, 0, 318, 116))
    cmd("SHRINK", 0x0001, ECD_SPD | RGB_MODE | 0x1000, 0, "logo", (64, 32),
        (280, 176, 0, 0, 304, 188))
    cmd("SPIN", 0x0002, ECD_SPD | RGB_MODE, 0, "logo", (64, 32),
        (40, 60, 100, 60, 100, 100, 40, 100))
    cmd("PICKUP", 0x0000, RGB_MODE, 0, "gemrgb", (16, 16), (200, 150))
    cmd("SHADOW", 0x0000, 0x0000, 0x07F0, "shadow", (32, 8), (100, 120))
    cmd("PLAYER", 0x0000, RGB_MODE, 0, "ship", (32, 32), (100, 80))
    cmd("LABEL1", 0x0000, 0x0000, 0x0000, "SCORE", (32, 8), (12, 12))
    cmd("LABEL2", 0x0000, 0x0000, 0x0000, "FRAME", (32, 8), (12, 22))
    for i in range(4):
        cmd("SCORE%d" % i, 0x0000, 0x0000, 0x0000, "digit0", (8, 8), (50 + 8 * i, 12))
    for i in range(6):
        cmd("FRAME%d" % i, 0x0000, 0x0000, 0x0000, "digit0", (8, 8), (50 + 8 * i, 22))
    cmd("END", 0x8000)
    disc.words(VDP1_VRAM + CMD_BASE, [w for c in cmds for w in c])
    disc.sym("DIGIT0_SRCA", textures["digit0"] // 8)
    disc.sym("DIGIT_STEP", 32 // 8)

    # Registers: 16-bit frame buffer, changed and drawn every frame, erased to 0.
    disc.reg(VDP1_REGS, 0x00, 0x0000)  # TVMR
    disc.reg(VDP1_REGS, 0x02, 0x0000)  # FBCR
    disc.reg(VDP1_REGS, 0x06, 0x0000)  # EWDR
    disc.reg(VDP1_REGS, 0x08, 0x0000)  # EWLR
    disc.reg(VDP1_REGS, 0x0A, ((W // 8) << 9) | (H - 1))  # EWRR
    disc.reg(VDP1_REGS, 0x04, 0x0002)  # PTMR: draw at every frame change


def vdp2_registers(disc):
    def reg(offset, value):
        disc.reg(VDP2_REGS, offset, value)

    def word_address(offset, byte_address, flag=0):
        reg(offset, flag | ((byte_address >> 17) & 7))
        reg(offset + 2, (byte_address >> 1) & 0xFFFF)

    reg(0x0E, 0x1000 | 0x0300 | (1 << 6) | (3 << 4))  # RAMCTL: 2048 colours, B0 RBG0 dots, B1 coefficients
    reg(0x10, 0x46FF)  # CYCA0: NBG0 bitmap, NBG2 characters
    reg(0x12, 0xFFFF)
    reg(0x14, 0x2155)  # CYCA1: NBG2 names, NBG1 names, NBG1 characters x 2
    reg(0x16, 0xFFFF)
    for offset in (0x18, 0x1A, 0x1C, 0x1E):
        reg(offset, 0xFFFF)
    reg(0x20, 0x0017)  # BGON: NBG0, NBG1, NBG2, RBG0
    reg(0x28, 0x1002)  # CHCTLA: NBG0 16-colour 512 x 256 bitmap, NBG1 256-colour cells
    reg(0x2A, 0x0201)  # CHCTLB: NBG2 16-colour 2 x 2, RBG0 16-colour 512 x 256 bitmap
    reg(0x2C, 0x0000)  # BMPNA
    reg(0x2E, 0x0000)  # BMPNB
    reg(0x30, 0x0000)  # PNCN0
    reg(0x32, 0x0000)  # PNCN1: two-word names
    reg(0x34, 0x0000)  # PNCN2: two-word names
    reg(0x3A, 0x0000)  # PLSZ: one-page planes, RBG0 repeats
    reg(0x3C, 0x0000)  # MPOFN
    reg(0x3E, RBG0_BITMAP // 0x20000)  # MPOFR
    p1 = NBG1_PAGE >> 14
    p2 = NBG2_PAGE >> 12
    reg(0x42, p1 | (p1 << 8))  # MPABN1
    reg(0x44, p1 | (p1 << 8))  # MPCDN1
    reg(0x46, p2 | (p2 << 8))  # MPABN2
    reg(0x48, p2 | (p2 << 8))  # MPCDN2
    for offset in (0x78, 0x7C, 0x88, 0x8C):  # zoom 1 on NBG0 and NBG1
        reg(offset, 1)
    reg(0x74, 0)
    reg(0x84, 0xFFD8)  # NBG1 scroll Y: the title starts at line 40
    reg(0x92, 0)
    reg(0x9A, 0x0200)  # SCRCTL: NBG1 line scroll X every line
    word_address(0xA0, LINE_SCROLL)  # LSTA1
    word_address(0xAC, BACK_TABLE, 0x8000)  # BKTA: one colour per line
    reg(0xB0, 0x0000)  # RPMD: parameter A
    reg(0xB4, 0x0001)  # KTCTL: A's coefficients, two words, scale mode
    reg(0xB6, 0x0001)  # KTAOF
    word_address(0xBC, ROTATION)  # RPTA
    reg(0xC2, PANEL[0])  # WPSY0
    reg(0xC6, PANEL[1])  # WPEY0
    reg(0xC0, 0)
    reg(0xC4, 2 * W - 1)
    word_address(0xD8, LINE_WINDOW, 0x8000)  # LWTA0: line window on
    reg(0xD0, 0x0202)  # WCTLA: NBG0 and NBG1 hidden inside window 0
    reg(0xD2, 0x0002)  # WCTLB: NBG2
    reg(0xD4, 0x0002)  # WCTLC: RBG0
    reg(0xE0, 0x0025)  # SPCTL: type 5, RGB and palette dots mixed
    reg(0xE2, 0x003F)  # SDCTL: shadow on every layer and the back screen
    reg(0xE4, 0x0321)  # CRAOFA: NBG0 1, NBG1 2, NBG2 3
    reg(0xE6, 0x0004)  # CRAOFB: RBG0 4, sprites 0
    for offset in (0xF0, 0xF2, 0xF4, 0xF6):
        reg(offset, 0x0606)  # sprite priorities
    reg(0xF8, 0x0401)  # PRINA: NBG0 1, NBG1 4
    reg(0xFA, 0x0003)  # PRINB: NBG2 3
    reg(0xFC, 0x0002)  # PRIR: RBG0 2
    reg(0x110, 0x007F)  # CLOFEN: colour offset A everywhere
    reg(0x112, 0x0000)
    for offset in (0x114, 0x116, 0x118):
        reg(offset, 0x0100)  # -256: black until the fade
    reg(0x00, 0x8000)  # TVMD: display on, 320 x 224
    disc.sym("VDP2_COA", VDP2_REGS + 0x114)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="output folder")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    disc = Disc()
    disc.reg(VDP2_REGS, 0x00, 0x0000)  # display off while loading
    vdp2_scene(disc)
    vdp1_scene(disc)
    vdp2_registers(disc)
    disc.sym("LSTA1L", VDP2_REGS + 0xA2)
    disc.sym("LINE_SCROLL_WORD", (LINE_SCROLL >> 1) & 0xFFFF)

    files = {
        "init.bin": disc.init_bin(),
        "sine.bin": b"".join(struct.pack(">h", int(round(16384 * math.sin(2 * math.pi * i / 256))))
                             for i in range(256)),
        "layout.inc": "".join("\t.equ\t%s, 0x%08X\n" % s for s in disc.symbols).encode(),
    }
    for name, data in files.items():
        path = os.path.join(args.out, name)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)


if __name__ == "__main__":
    main()
