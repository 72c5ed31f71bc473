#!/usr/bin/env python3
"""Builds Saturn disc images from the project's own SH-2 programs.

The image holds a system area (logical blocks 0-15: the "SEGA SEGASATURN " header, the first
program's load address at offset 0xF0 and a start-up stub at 0xE00 that jumps to it) and an
ISO 9660 volume whose root directory lists the first program first, then the other files
(a name with a folder, "SUB/DATA.BIN", goes into that subdirectory).

Usage:
  make_disc.py --out DIR/NAME --first PROG.BIN=path --load 0x06004000
               [--file NAME=path ...] [--audio-sectors N]

A path of the form @pattern:SIZE makes SIZE bytes where byte i is (i * 7 + len(NAME)) & 0xFF.

Writes NAME.iso, NAME-2048.cue + NAME-2048.bin (MODE1/2048), NAME-2352.cue + NAME-2352.bin
(MODE1/2352 raw sectors), and, with --audio-sectors, NAME-audio.cue with the data track and an
audio track of N sectors in NAME-audio-1.bin / NAME-audio-2.bin. Every file is written under a
temporary name and renamed into place.
"""

import argparse
import math
import os
import struct
import sys

SECTOR = 2048
RAW = 2352


def both16(v):
    return struct.pack("<H", v) + struct.pack(">H", v)


def both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)


def pad(data, size, fill=b"\0"):
    if len(data) > size:
        raise ValueError("field too long")
    return data + fill * (size - len(data))


def system_area(load_address):
    area = bytearray(16 * SECTOR)
    header = [
        (0x00, b"SEGA SEGASATURN "),
        (0x10, pad(b"SEGA TP KORVANE", 16, b" ")),
        (0x20, pad(b"T-00000G", 10, b" ")),
        (0x2A, pad(b"V1.000", 6, b" ")),
        (0x30, pad(b"20261231", 8, b" ")),
        (0x38, pad(b"CD-1/1", 8, b" ")),
        (0x40, pad(b"JTUE", 10, b" ")),
        (0x50, pad(b"J", 16, b" ")),
        (0x60, pad(b"KORVANE DRIFTHAWK TEST DISC", 112, b" ")),
    ]
    for offset, value in header:
        area[offset:offset + len(value)] = value
    struct.pack_into(">I", area, 0xE0, 0x1000)  # size of the start-up code
    struct.pack_into(">I", area, 0xF0, load_address)
    # Start-up code at 0xE00 (guest 0x06002E00): jump to the first program.
    #   mov.l @(2,pc),r0 ; jmp @r0 ; nop ; (pad) ; .long load_address
    # mov.l @(2,pc) at 0xE00 reads ((0xE00 + 4) & ~3) + 8 = 0xE0C.
    stub = struct.pack(">HHHHII", 0xD002, 0x402B, 0x0009, 0x0009, 0, load_address)
    area[0xE00:0xE00 + len(stub)] = stub
    return bytes(area)


def dir_record(name, extent, size, is_dir):
    ident = name if isinstance(name, bytes) else name.encode("ascii")
    length = 33 + len(ident)
    if length % 2:
        length += 1
    rec = bytearray(length)
    rec[0] = length
    rec[2:10] = both32(extent)
    rec[10:18] = both32(size)
    rec[18:25] = bytes([126, 12, 31, 0, 0, 0, 0])  # 2026-12-31
    rec[25] = 2 if is_dir else 0
    rec[28:32] = both16(1)
    rec[32] = len(ident)
    rec[33:33 + len(ident)] = ident
    return bytes(rec)


def directory_bytes(records):
    """Packs records into 2048-byte blocks; a record never crosses a block."""
    out = bytearray()
    block = bytearray()
    for rec in records:
        if len(block) + len(rec) > SECTOR:
            out += pad(bytes(block), SECTOR)
            block = bytearray()
        block += rec
    out += pad(bytes(block), SECTOR)
    return bytes(out)


def build_iso(load_address, files):
    """files: list of (path inside the disc, bytes); the first is the first program."""
    # Directory tree: folder name -> list of (name, data); "" is the root.
    folders = {"": []}
    order = [""]
    for path, data in files:
        parts = path.upper().split("/")
        folder = "/".join(parts[:-1])
        for depth in range(1, len(parts)):
            f = "/".join(parts[:depth])
            if f not in folders:
                folders[f] = []
                order.append(f)
        folders[folder].append((parts[-1], data))

    def subdirs(folder):
        return [f for f in order if f and "/".join(f.split("/")[:-1]) == folder]

    # Layout: 0-15 system area, 16 descriptor, 17 terminator, 18/19 path tables, then
    # directories (sizes known once their records are), then file data.
    def dir_size(folder):
        recs = [dir_record(b"\0", 0, 0, True), dir_record(b"\1", 0, 0, True)]
        recs += [dir_record(f.split("/")[-1], 0, 0, True) for f in subdirs(folder)]
        recs += [dir_record(n + ";1", 0, len(d), False) for n, d in folders[folder]]
        return len(directory_bytes(recs))

    next_block = 20
    dir_extent = {}
    for f in order:
        dir_extent[f] = (next_block, dir_size(f))
        next_block += dir_size(f) // SECTOR
    file_extent = {}
    for f in order:
        for n, d in folders[f]:
            file_extent[(f, n)] = next_block
            next_block += max(1, math.ceil(len(d) / SECTOR))
    total = next_block

    image = bytearray(total * SECTOR)
    image[0:16 * SECTOR] = system_area(load_address)

    for f in order:
        extent, size = dir_extent[f]
        parent = "/".join(f.split("/")[:-1]) if f else ""
        recs = [dir_record(b"\0", extent, size, True),
                dir_record(b"\1", dir_extent[parent][0], dir_extent[parent][1], True)]
        for s in subdirs(f):
            recs.append(dir_record(s.split("/")[-1], dir_extent[s][0], dir_extent[s][1], True))
        for n, d in folders[f]:
            recs.append(dir_record(n + ";1", file_extent[(f, n)], len(d), False))
        data = directory_bytes(recs)
        image[extent * SECTOR:extent * SECTOR + len(data)] = data
        for n, d in folders[f]:
            at = file_extent[(f, n)] * SECTOR
            image[at:at + len(d)] = d

    # Path tables (little- and big-endian), one entry per directory.
    def path_table(big):
        out = bytearray()
        index = {f: i + 1 for i, f in enumerate(order)}
        for f in order:
            name = f.split("/")[-1].encode("ascii") if f else b"\0"
            parent = index["/".join(f.split("/")[:-1])] if f else 1
            out += bytes([len(name), 0])
            out += struct.pack(">I" if big else "<I", dir_extent[f][0])
            out += struct.pack(">H" if big else "<H", parent)
            out += name + (b"\0" if len(name) % 2 else b"")
        return bytes(out)

    lpt, mpt = path_table(False), path_table(True)
    if len(lpt) > SECTOR:
        raise ValueError("too many directories")
    image[18 * SECTOR:18 * SECTOR + len(lpt)] = lpt
    image[19 * SECTOR:19 * SECTOR + len(mpt)] = mpt

    pvd = bytearray(SECTOR)
    pvd[0] = 1
    pvd[1:6] = b"CD001"
    pvd[6] = 1
    pvd[8:40] = pad(b"SEGA SATURN", 32, b" ")
    pvd[40:72] = pad(b"KORVANE_TEST", 32, b" ")
    pvd[80:88] = both32(total)
    pvd[120:124] = both16(1)
    pvd[124:128] = both16(1)
    pvd[128:132] = both16(SECTOR)
    pvd[132:140] = both32(len(lpt))
    struct.pack_into("<I", pvd, 140, 18)
    struct.pack_into(">I", pvd, 148, 19)
    pvd[156:190] = dir_record(b"\0", dir_extent[""][0], dir_extent[""][1], True)
    pvd[881] = 1
    image[16 * SECTOR:17 * SECTOR] = pvd
    term = bytearray(SECTOR)
    term[0] = 255
    term[1:6] = b"CD001"
    term[6] = 1
    image[17 * SECTOR:18 * SECTOR] = term
    return bytes(image)


def bcd(v):
    return (v // 10) << 4 | (v % 10)


def raw_mode1(cooked, first_sector=150):
    """2352-byte mode 1 sectors: sync, BCD header, user data; EDC/ECC left zero."""
    out = bytearray()
    sync = b"\x00" + b"\xff" * 10 + b"\x00"
    for i in range(len(cooked) // SECTOR):
        a = first_sector + i
        header = bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75), 1])
        out += sync + header + cooked[i * SECTOR:(i + 1) * SECTOR] + b"\0" * 288
    return bytes(out)


def audio_track(sectors):
    """A quiet 441 Hz tone, 16-bit stereo little-endian, whole sectors."""
    out = bytearray()
    frames = sectors * 588
    for n in range(frames):
        v = int(8000 * math.sin(2 * math.pi * 441 * n / 44100))
        out += struct.pack("<hh", v, -v)
    return bytes(out)


def write_atomic(path, data):
    temp = path + ".tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, path)


def main():
    p = argparse.ArgumentParser(description="Builds Saturn test disc images.")
    p.add_argument("--out", required=True, help="output path without extension")
    p.add_argument("--first", required=True, help="NAME=path of the first program")
    p.add_argument("--load", required=True, help="load address of the first program")
    p.add_argument("--file", action="append", default=[], help="NAME=path of a further file")
    p.add_argument("--audio-sectors", type=int, default=0)
    args = p.parse_args()

    def parse(spec):
        if "=" not in spec:
            sys.exit(f"make_disc: expected NAME=path, got '{spec}'")
        name, path = spec.split("=", 1)
        if path.startswith("@pattern:"):
            # Generated contents for tests: byte i is (i * 7 + len(name)) & 0xFF.
            size = int(path[len("@pattern:"):], 0)
            return name, bytes((i * 7 + len(name)) & 0xFF for i in range(size))
        try:
            with open(path, "rb") as f:
                return name, f.read()
        except OSError as e:
            sys.exit(f"make_disc: cannot read '{path}': {e.strerror}")

    files = [parse(args.first)] + [parse(f) for f in args.file]
    load = int(args.load, 0)
    iso = build_iso(load, files)
    base = os.path.basename(args.out)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)

    write_atomic(args.out + ".iso", iso)
    write_atomic(args.out + "-2048.bin", iso)
    write_atomic(args.out + "-2048.cue",
                 f'FILE "{base}-2048.bin" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n'
                 .encode())
    raw = raw_mode1(iso)
    write_atomic(args.out + "-2352.bin", raw)
    write_atomic(args.out + "-2352.cue",
                 f'FILE "{base}-2352.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
                 .encode())
    if args.audio_sectors > 0:
        write_atomic(args.out + "-audio-1.bin", raw)
        write_atomic(args.out + "-audio-2.bin", audio_track(args.audio_sectors))
        write_atomic(args.out + "-audio.cue", (
            f'FILE "{base}-audio-1.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
            f'FILE "{base}-audio-2.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n')
            .encode())


if __name__ == "__main__":
    main()
