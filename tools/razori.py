#!/usr/bin/env python3
"""Offline translator: SH-2 guest blocks into C++ host functions.

Reads the block database (one line per block: eight hexadecimal digits of guest address, a
space, the block's code bytes in hexadecimal) and the decode-table file, and writes the block
sets game/generated/blocks_NNN.cpp and their index game/generated/blocks_index.cpp.

Every recorded block whose length agrees with the block rules becomes a single block. Blocks
are sorted by address, then by code bytes, and cut into sets of 400.

Grouping into multi-block functions. Only blocks whose address has a single variant take part.
Going through the blocks in ascending address order, a block that is not yet part of a function
starts one: its internal targets are collected (the targets of BT, BF, BT/S, BF/S and BRA, the
address after a block cut without a branch, and the return address of BSR, BSR and JSR), and
every target that is the address of another such block lying within kRange bytes at or after
the entry joins the function, whose own targets are collected in turn, until no new block
joins or the function holds 64 blocks. A block whose code disagrees with the bytes of an
overlapping member is left out. A function needs at least two blocks; its blocks are then not
used as the entry of a later function. So every function is a contiguous forward range of code
entered at its lowest block.

Idle loops. A block whose head is a countdown loop (DT Rn; BF back to the DT) or a poll loop
(one load, register-only masks and tests whose every iteration computes the same state from the
same loaded value, BT or BF back to the load) skips at once the whole iterations that would run
before the deadline (a poll loop only when its load is served from a host pointer), so the
record at the loop's exits is the one of running every iteration.

Counted loops. A block (single or a function's) whose head is a counted loop (register-only
instructions and data accesses through registers that move by a constant each iteration, then
a count down, DT Rc before a BF, or ADD #-1,Rc before CMP/PL or CMP/PZ Rc and a BT, back to the
head, a delayed branch's slot register-only) first runs, in one tight host loop, the
iterations that would go round again without leaving, when every data access of them lies on
high work RAM's fast path and no store of them lands on a code line; the body then takes the
rest one by one.

Usage: razori.py --database FILE --decode FILE --out DIR
"""

import argparse
import os
import re
import sys

SET_SIZE = 400
MAX_BLOCK = 48
MAX_FUNCTION_BLOCKS = 64
RANGE = 0x1000

# Instruction kinds (rows of the decode tables).
(NOP, SLEEP, MOV, MOVBL, MOVWL, MOVLL, MOVBL0, MOVWL0, MOVLL0, MOVBLD, MOVWLD, MOVLLD,
 MOVBLG, MOVWLG, MOVLLG, MOVBSDEC, MOVWSDEC, MOVLSDEC, MOVBLINC, MOVWLINC, MOVLLINC,
 MOVBS, MOVWS, MOVLS, MOVBS0, MOVWS0, MOVLS0, MOVBSD, MOVWSD, MOVLSD, MOVBSG, MOVWSG, MOVLSG,
 MOVI, MOVWPC, MOVLPC, MOVA, MOVT, CLRT, SETT, EXTUB, EXTUW, EXTSB, EXTSW, SWAPB, SWAPW,
 XTRCT, LDCGBR, LDCSR, LDCVBR, LDSMACH, LDSMACL, LDSPR, STCGBR, STCSR, STCVBR, STSMACH,
 STSMACL, STSPR, LDCLGBR, LDCLSR, LDCLVBR, LDSLMACH, LDSLMACL, LDSLPR, STCLGBR, STCLSR,
 STCLVBR, STSLMACH, STSLMACL, STSLPR, ADD, ADDI, ADDC, ADDV, AND, ANDI, ANDB, NEG, NEGC, NOT,
 OR, ORI, ORB, ROTCL, ROTCR, ROTL, ROTR, SHAL, SHAR, SHLL, SHLL2, SHLL8, SHLL16, SHLR, SHLR2,
 SHLR8, SHLR16, SUB, SUBC, SUBV, XOR, XORI, XORB, DT, CLRMAC, MACW, MACL, MULL, MULSW, MULUW,
 DMULSL, DMULUL, DIV0S, DIV0U, DIV1, CMPEQI, CMPEQ, CMPGE, CMPGT, CMPHI, CMPHS, CMPPL, CMPPZ,
 CMPSTR, TASB, TST, TSTI, TSTB, BF, BFS, BT, BTS, BRA, BRAF, BSR, BSRF, JMP, JSR, TRAPA, RTE,
 RTS, ILLEGAL) = range(143)

DELAYED = {BRA, BRAF, BSR, BSRF, JMP, JSR, RTE, RTS, BTS, BFS}
UNCONDITIONAL = {BRA, BRAF, BSR, BSRF, JMP, JSR, RTE, RTS}
CALLS = {BSR, BSRF, JSR}
INHIBITING = set(range(LDCGBR, STSLPR + 1))
MEMORY = (set(range(MOVBL, MOVLSG + 1)) | {MOVWPC, MOVLPC} | set(range(LDCLGBR, STSLPR + 1))
          | {ANDB, ORB, XORB, MACW, MACL, TASB, TSTB})
NO_LOAD = 0xFF


class Decode:
    def __init__(self, path):
        with open(path, 'rb') as f:
            data = f.read()
        if len(data) != 327680:
            sys.exit('razori.py: %s is not a decode-table file' % path)
        self.kinds = [data[2 * i] | (data[2 * i + 1] << 8) for i in range(65536)]
        self.cycles = list(data[262144:262144 + 65536])

    def kind(self, op):
        return self.kinds[op]


def illegal_in_slot(kind):
    return 129 <= kind <= 142


def scan(dec, words):
    """Instruction count the block rules derive from the code words."""
    i = 0
    n = len(words)
    while True:
        if i + 1 > n:
            return i
        k = dec.kind(words[i])
        if k in (SLEEP, TRAPA, ILLEGAL):
            return i
        if k not in DELAYED:
            i += 1
            if i == MAX_BLOCK:
                return i
            continue
        if i == MAX_BLOCK - 1 or i + 2 > n:
            return i
        s = dec.kind(words[i + 1])
        if illegal_in_slot(s) or s == SLEEP:
            return i
        if k not in (BTS, BFS):
            return i + 2
        i += 2
        if i >= MAX_BLOCK:
            return i


def sext(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v & (1 << (bits - 1)) else v


def u32(v):
    return '0x%Xu' % (v & 0xFFFFFFFF)


class Block:
    def __init__(self, address, code):
        self.address = address
        self.code = code
        self.words = [(code[2 * i] << 8) | code[2 * i + 1] for i in range(len(code) // 2)]
        self.set = 0
        self.index = 0

    @property
    def name(self):
        return '%08X_%d' % (self.address, self.index)


def targets(dec, block):
    """Offsets (from the block's address) of the block's internal transfer targets."""
    out = []
    words = block.words
    n = len(words)
    ended = False
    for i, op in enumerate(words):
        k = dec.kind(op)
        if k in (BT, BF, BTS, BFS):
            out.append(2 * i + 4 + 2 * sext(op, 8))
        elif k == BRA:
            out.append(2 * i + 4 + 2 * sext(op, 12))
        if k in CALLS:
            out.append(2 * i + 4)
        if k in UNCONDITIONAL:
            ended = True
    if not ended:
        out.append(2 * n)
    return out


def group_functions(dec, blocks):
    by_address = {}
    for b in blocks:
        by_address.setdefault(b.address, []).append(b)
    single = {a: v[0] for a, v in by_address.items() if len(v) == 1}
    used = set()
    functions = []
    for a in sorted(single):
        if a in used:
            continue
        entry = single[a]
        members = {a: entry}
        todo = [entry]
        while todo and len(members) < MAX_FUNCTION_BLOCKS:
            b = todo.pop(0)
            for off in targets(dec, b):
                t = (b.address + off) & 0xFFFFFFFF
                if t in members or t not in single or not (a <= t < a + RANGE):
                    continue
                cand = single[t]
                if not consistent(members.values(), cand):
                    continue
                members[t] = cand
                todo.append(cand)
                if len(members) >= MAX_FUNCTION_BLOCKS:
                    break
        if len(members) < 2:
            continue
        ordered = [entry] + [members[t] for t in sorted(members) if t != a]
        functions.append(ordered)
        used.update(members)
    return functions


def consistent(members, cand):
    lo, hi = cand.address, cand.address + len(cand.code)
    for m in members:
        mlo, mhi = m.address, m.address + len(m.code)
        s, e = max(lo, mlo), min(hi, mhi)
        if s < e and cand.code[s - lo:e - lo] != m.code[s - mlo:e - mlo]:
            return False
    return True


def loaded_register(kind, op):
    n = (op >> 8) & 15
    if kind in (MOVBL, MOVWL, MOVLL, MOVBL0, MOVWL0, MOVLL0, MOVLLD, MOVBLINC, MOVWLINC, MOVLLINC,
                MOVWPC, MOVLPC):
        return n
    if kind in (MOVBLD, MOVWLD, MOVBLG, MOVWLG, MOVLLG):
        return 0
    if kind == LDSLPR:
        return 16
    return NO_LOAD


POLL_LOADS = {MOVBL: 1, MOVWL: 2, MOVLL: 4, MOVBL0: 1, MOVWL0: 2, MOVLL0: 4, MOVBLD: 1,
              MOVWLD: 2, MOVLLD: 4, MOVBLG: 1, MOVWLG: 2, MOVLLG: 4}
T_REG = 16  # the T bit, as a register of the poll-loop data flow


def pure_effects(kind, op):
    """(registers read, registers written) of a register-only instruction a poll loop may
    hold after its load, or None."""
    n = (op >> 8) & 15
    m = (op >> 4) & 15
    if kind == NOP:
        return set(), set()
    if kind == MOVI:
        return set(), {n}
    if kind in (MOV, EXTUB, EXTUW, EXTSB, EXTSW, SWAPB, SWAPW, NOT):
        return {m}, {n}
    if kind in (AND, OR, XOR):
        return {n, m}, {n}
    if kind in (ANDI, ORI, XORI):
        return {0}, {0}
    if kind in (TST, CMPEQ, CMPGE, CMPGT, CMPHI, CMPHS):
        return {n, m}, {T_REG}
    if kind in (TSTI, CMPEQI):
        return {0}, {T_REG}
    if kind in (CMPPL, CMPPZ):
        return {n}, {T_REG}
    if kind in (SHLL2, SHLL8, SHLL16, SHLR2, SHLR8, SHLR16):
        return {n}, {n}
    return None


def load_reads(kind, op):
    m = (op >> 4) & 15
    if kind in (MOVBL0, MOVWL0, MOVLL0):
        return {0, m}
    if kind in (MOVBLG, MOVWLG, MOVLLG):
        return set()
    return {m}


def idle_loop(dec, words):
    """The fast-forward shape of a block whose first instruction is a loop head: ('count', n,
    L) for DT Rn; BF to the DT, ('poll', branch index, L) for a load, register-only masks and
    tests and a BT or BF back to the load whose every iteration computes the same state from
    the same loaded value, ('spin', 0, L) for BRA to itself with a NOP in its slot, or None."""
    if len(words) >= 2 and dec.kind(words[0]) == DT and dec.kind(words[1]) == BF and \
            sext(words[1], 8) == -3:
        return ('count', (words[0] >> 8) & 15, dec.cycles[words[0]] + dec.cycles[words[1]])
    if len(words) >= 2 and dec.kind(words[0]) == BRA and sext(words[0], 12) == -2 and \
            dec.kind(words[1]) == NOP:
        return ('spin', 0, dec.cycles[words[0]] + dec.cycles[words[1]])
    if not words or dec.kind(words[0]) not in POLL_LOADS:
        return None
    k0 = dec.kind(words[0])
    body = [(load_reads(k0, words[0]), {loaded_register(k0, words[0])})]
    for i in range(1, len(words)):
        op = words[i]
        k = dec.kind(op)
        if k in (BT, BF):
            if sext(op, 8) != -(i + 2):
                return None
            body.append(({T_REG}, set()))
            # Every value read is either written earlier in the same iteration or never written.
            all_written = set()
            for _, w in body:
                all_written |= w
            seen = set()
            for r, w in body:
                if (r & all_written) - seen:
                    return None
                seen |= w
            return ('poll', i, sum(dec.cycles[x] for x in words[:i + 1]))
        eff = pure_effects(k, op)
        if eff is None:
            return None
        body.append(eff)
    return None


# Register-only instructions a counted loop may hold, with the registers they write (the T bit
# aside).
def register_writes(kind, op):
    n = (op >> 8) & 15
    if kind in (NOP, CLRT, SETT, TST, TSTI, CMPEQ, CMPEQI, CMPGE, CMPGT, CMPHI, CMPHS, CMPPL, CMPPZ):
        return set()
    if kind in (MOVI, MOV, EXTUB, EXTUW, EXTSB, EXTSW, SWAPB, SWAPW, NOT, NEG, AND, OR, XOR, ADD, SUB,
                SHLL2, SHLL8, SHLL16, SHLR2, SHLR8, SHLR16, SHLL, SHLR, SHAL, SHAR, ROTL, ROTR, MOVT,
                XTRCT, ADDI):
        return {n}
    if kind in (ANDI, ORI, XORI):
        return {0}
    return None


# The data accesses a counted loop may hold: kind -> (size, base registers, displacement field,
# store, pre-decrement, post-increment, loaded register). Bases name the fields: 'm', 'n', '0m'
# and '0n' (R0 plus the field), 'gbr'; the displacement field ('d4' or 'i8') counts units.
ACCESS_FORMS = {}
for _kinds, _sizes, _form in (
        ((MOVBL, MOVWL, MOVLL), (1, 2, 4), ('m', None, False, False, False, 'n')),
        ((MOVBL0, MOVWL0, MOVLL0), (1, 2, 4), ('0m', None, False, False, False, 'n')),
        ((MOVBLD, MOVWLD), (1, 2), ('m', 'd4', False, False, False, '0')),
        ((MOVLLD,), (4,), ('m', 'd4', False, False, False, 'n')),
        ((MOVBLG, MOVWLG, MOVLLG), (1, 2, 4), ('gbr', 'i8', False, False, False, '0')),
        ((MOVBSDEC, MOVWSDEC, MOVLSDEC), (1, 2, 4), ('n', None, True, True, False, None)),
        ((MOVBLINC, MOVWLINC, MOVLLINC), (1, 2, 4), ('m', None, False, False, True, 'n')),
        ((MOVBS, MOVWS, MOVLS), (1, 2, 4), ('n', None, True, False, False, None)),
        ((MOVBS0, MOVWS0, MOVLS0), (1, 2, 4), ('0n', None, True, False, False, None)),
        ((MOVBSD, MOVWSD), (1, 2), ('m', 'd4', True, False, False, None)),
        ((MOVLSD,), (4,), ('n', 'd4', True, False, False, None)),
        ((MOVBSG, MOVWSG, MOVLSG), (1, 2, 4), ('gbr', 'i8', True, False, False, None))):
    for _kind, _size in zip(_kinds, _sizes):
        ACCESS_FORMS[_kind] = (_size,) + _form


def access_of(kind, op):
    """(base registers, displacement, size, store, pre-decrement, post-increment, loaded
    register) of a data access a counted loop may hold, or None. A base of 16 is GBR."""
    if kind not in ACCESS_FORMS:
        return None
    size, bases, field, store, pre, post, loaded = ACCESS_FORMS[kind]
    n = (op >> 8) & 15
    m = (op >> 4) & 15
    regs = {'m': [m], 'n': [n], '0m': [0, m], '0n': [0, n], 'gbr': [16]}[bases]
    disp = {None: 0, 'd4': op & 0xF, 'i8': op & 0xFF}[field] * size
    dest = {'n': n, '0': 0, None: None}[loaded]
    return (regs, disp, size, store, pre, post and n != m, dest)


def counted_loop(dec, words):
    """The shape of a block whose head is a counted loop: register-only instructions and data
    accesses (MAC.L and MAC.W among them) through registers that move by a constant each
    iteration, then a count down and a
    branch back to the head: DT Rc and BF, or ADD #-1,Rc before CMP/PL Rc or CMP/PZ Rc and BT; a
    delayed branch's slot register-only. Returns (branch index, counter, test ('dt', 'pl' or
    'pz'), period in cycles, accesses as (address registers, head offset, stride, size,
    store)), or None."""
    delta = [0] * 17  # per register (16: GBR): its move since the head; None once not constant
    accesses = []

    def moves(op):
        """The register moves of a register-only instruction; False for another kind."""
        k = dec.kind(op)
        if k == ADDI:
            r = (op >> 8) & 15
            if delta[r] is not None:
                delta[r] += sext(op & 0xFF, 8)
            return True
        w = register_writes(k, op)
        if w is None:
            return False
        for r in w:
            delta[r] = None
        return True

    for i, op in enumerate(words):
        k = dec.kind(op)
        if k in (BF, BFS, BT, BTS):
            if i < 1 or sext(op, 8) != -(i + 2):
                return None
            before = dec.kind(words[i - 1])
            test = {(BF, DT): 'dt', (BFS, DT): 'dt', (BT, CMPPL): 'pl', (BTS, CMPPL): 'pl',
                    (BT, CMPPZ): 'pz', (BTS, CMPPZ): 'pz'}.get((k, before))
            if test is None:
                return None
            counter = (words[i - 1] >> 8) & 15
            period = sum(dec.cycles[x] for x in words[:i]) + 2
            if k in (BFS, BTS):
                if i + 1 >= len(words):
                    return None
                slot = words[i + 1]
                if not moves(slot):
                    return None
                period += dec.cycles[slot]
            if delta[counter] != -1:  # one count down before the test, the slot leaving it be
                return None
            out = []
            for regs, head, size, store in accesses:
                if any(delta[r] is None for r in regs):
                    return None
                out.append((regs, head, sum(delta[r] for r in regs), size, store))
            return (i, counter, test, period, out)
        if k == DT:
            r = (op >> 8) & 15
            if delta[r] is not None:
                delta[r] -= 1
            continue
        if k in (MACL, MACW):
            # Two loads, each through its register, which moves on by the unit: Rn's first.
            size = 4 if k == MACL else 2
            for r in ((op >> 8) & 15, (op >> 4) & 15):
                if delta[r] is None:
                    return None
                accesses.append(([r], delta[r], size, False))
                delta[r] += size
            continue
        a = access_of(k, op)
        if a is not None:
            regs, disp, size, store, pre, post, loaded = a
            if pre:
                if delta[regs[0]] is not None:
                    delta[regs[0]] -= size
            if any(delta[r] is None for r in regs):
                return None
            accesses.append((regs, sum(delta[r] for r in regs) + disp, size, store))
            if post and delta[regs[0]] is not None:
                delta[regs[0]] += size
            if loaded is not None:
                delta[loaded] = None
            continue
        if not moves(op):
            return None
    return None


def load_address(kind, op):
    """Address expression and size of a poll loop's load."""
    m = (op >> 4) & 15
    size = POLL_LOADS[kind]
    if kind in (MOVBL, MOVWL, MOVLL):
        return 'cpu.R[%d]' % m, size
    if kind in (MOVBL0, MOVWL0, MOVLL0):
        return 'cpu.R[0] + cpu.R[%d]' % m, size
    if kind in (MOVBLD, MOVWLD, MOVLLD):
        return 'cpu.R[%d] + %du' % (m, (op & 0xF) * size), size
    return 'cpu.GBR + %du' % ((op & 0xFF) * size), size


class Emitter:
    """Translates the blocks of one host function."""

    def __init__(self, dec, offsets, function, address):
        self.dec = dec
        self.address = address  # guest address of block 0
        self.offsets = offsets  # block offsets from block 0, in block order
        self.function = function
        self.lines = []
        self.uses_deadline = False
        self.self_loop = False
        self.reloads = False
        self.raw = False  # accesses checked beforehand (a counted loop's bulk iterations)
        self.bulk_heads = set()  # blocks that open with a counted loop's bulk step

    def w(self, text):
        self.lines.append(text)

    def pc(self, off):
        return 'base + %s' % u32(off) if off else 'base'

    # --- memory ---
    def load(self, size, addr):
        if self.raw:
            return 'gen::RawLoad<%d>(mem, %s)' % (size, addr)
        return 'gen::Load%d(cpu, mem, %s, c, sync, io)' % (size * 8, addr)

    def store(self, size, addr, value):
        if self.raw:
            return 'gen::RawStore<%d>(mem, %s, %s, act);' % (size, addr, value)
        return 'gen::Store%d(cpu, mem, %s, %s, c, sync, io, act);' % (size * 8, addr, value)

    def pc_load(self, size, static_off, addr):
        """A PC-relative load at `static_off` bytes from block 0's address: when the unit lies in
        the same work RAM window as the code, its host offset is known here (the live PC is the
        code's address or a mirror of it)."""
        a = self.address & 0xFFFFFFFF
        host = None
        if (a & 0xC6000000) == 0x06000000:
            host = 'mem.high'
        elif (a & 0xC7F00000) == 0x00200000:
            host = 'mem.low'
        at = (a & 0xFFFFF) + static_off
        if host is None or not (0 <= at and at + size <= 0x100000):
            return self.load(size, addr)
        return 'gen::LoadAt%d(cpu, mem, %s, 0x%Xu, %s, c, sync, io)' % (size * 8, host, at, addr)

    # --- one instruction that is not a branch ---
    def insn(self, op, off, slot_target=None):
        """Statements of one instruction at offset `off`. With `slot_target` it runs in a taken
        delay slot: the delay-slot fields are set before its memory access and nothing is
        checked after it."""
        k = self.dec.kind(op)
        n = (op >> 8) & 15
        m = (op >> 4) & 15
        i8 = op & 0xFF
        d4 = op & 0xF
        R = lambda r: 'cpu.R[%d]' % r
        Rn, Rm = R(n), R(m)
        out = []
        if slot_target is not None and k in MEMORY:
            out.append('cpu.inDelaySlot = 1; cpu.delayTarget = %s;' % slot_target)
        pcbase = ('(%s + 2u)' % slot_target) if slot_target is not None else '(%s)' % self.pc(off + 4)
        T = '(cpu.SR & 1u)'

        def set_t(expr):
            out.append('cpu.SR = (cpu.SR & ~1u) | ((%s) ? 1u : 0u);' % expr)

        sx8 = 'gen::Sext8'
        sx16 = 'gen::Sext16'
        if k == NOP:
            pass
        elif k == MOV:
            out.append('%s = %s;' % (Rn, Rm))
        elif k in (MOVBL, MOVWL, MOVLL):
            size = {MOVBL: 1, MOVWL: 2, MOVLL: 4}[k]
            out.append('%s = %s;' % (Rn, self.load(size, Rm)))
        elif k in (MOVBL0, MOVWL0, MOVLL0):
            size = {MOVBL0: 1, MOVWL0: 2, MOVLL0: 4}[k]
            out.append('%s = %s;' % (Rn, self.load(size, 'cpu.R[0] + %s' % Rm)))
        elif k == MOVBLD:
            out.append('cpu.R[0] = %s;' % self.load(1, '%s + %du' % (Rm, d4)))
        elif k == MOVWLD:
            out.append('cpu.R[0] = %s;' % self.load(2, '%s + %du' % (Rm, d4 * 2)))
        elif k == MOVLLD:
            out.append('%s = %s;' % (Rn, self.load(4, '%s + %du' % (Rm, d4 * 4))))
        elif k in (MOVBLG, MOVWLG, MOVLLG):
            size = {MOVBLG: 1, MOVWLG: 2, MOVLLG: 4}[k]
            out.append('cpu.R[0] = %s;' % self.load(size, 'cpu.GBR + %du' % (i8 * size)))
        elif k in (MOVBSDEC, MOVWSDEC, MOVLSDEC):
            size = {MOVBSDEC: 1, MOVWSDEC: 2, MOVLSDEC: 4}[k]
            out.append('const uint32_t v = %s;' % Rm)
            out.append(self.store(size, '%s - %du' % (Rn, size), 'v'))
            out.append('%s -= %du;' % (Rn, size))
        elif k in (MOVBLINC, MOVWLINC, MOVLLINC):
            size = {MOVBLINC: 1, MOVWLINC: 2, MOVLLINC: 4}[k]
            out.append('const uint32_t v = %s;' % self.load(size, Rm))
            if n != m:
                out.append('%s += %du;' % (Rm, size))
            out.append('%s = v;' % Rn)
        elif k in (MOVBS, MOVWS, MOVLS):
            size = {MOVBS: 1, MOVWS: 2, MOVLS: 4}[k]
            out.append(self.store(size, Rn, Rm))
        elif k in (MOVBS0, MOVWS0, MOVLS0):
            size = {MOVBS0: 1, MOVWS0: 2, MOVLS0: 4}[k]
            out.append(self.store(size, 'cpu.R[0] + %s' % Rn, Rm))
        elif k == MOVBSD:
            out.append(self.store(1, '%s + %du' % (Rm, d4), 'cpu.R[0]'))
        elif k == MOVWSD:
            out.append(self.store(2, '%s + %du' % (Rm, d4 * 2), 'cpu.R[0]'))
        elif k == MOVLSD:
            out.append(self.store(4, '%s + %du' % (Rn, d4 * 4), Rm))
        elif k in (MOVBSG, MOVWSG, MOVLSG):
            size = {MOVBSG: 1, MOVWSG: 2, MOVLSG: 4}[k]
            out.append(self.store(size, 'cpu.GBR + %du' % (i8 * size), 'cpu.R[0]'))
        elif k == MOVI:
            out.append('%s = %s;' % (Rn, u32(sext(i8, 8))))
        elif k == MOVWPC:
            addr = '%s + %du' % (pcbase, i8 * 2)
            if slot_target is None:
                out.append('%s = %s;' % (Rn, self.pc_load(2, off + 4 + i8 * 2, addr)))
            else:
                out.append('%s = %s;' % (Rn, self.load(2, addr)))
        elif k == MOVLPC:
            addr = '(%s & ~3u) + %du' % (pcbase, i8 * 4)
            if slot_target is None:
                static = (((self.address & 0xFFFFF) + off + 4) & ~3) + i8 * 4 - (self.address & 0xFFFFF)
                out.append('%s = %s;' % (Rn, self.pc_load(4, static, addr)))
            else:
                out.append('%s = %s;' % (Rn, self.load(4, addr)))
        elif k == MOVA:
            out.append('cpu.R[0] = (%s & ~3u) + %du;' % (pcbase, i8 * 4))
        elif k == MOVT:
            out.append('%s = %s;' % (Rn, T))
        elif k == CLRT:
            out.append('cpu.SR &= ~1u;')
        elif k == SETT:
            out.append('cpu.SR |= 1u;')
        elif k == EXTUB:
            out.append('%s = %s & 0xFFu;' % (Rn, Rm))
        elif k == EXTUW:
            out.append('%s = %s & 0xFFFFu;' % (Rn, Rm))
        elif k == EXTSB:
            out.append('%s = %s(%s);' % (Rn, sx8, Rm))
        elif k == EXTSW:
            out.append('%s = %s(%s);' % (Rn, sx16, Rm))
        elif k == SWAPB:
            out.append('{ const uint32_t v = %s; %s = (v & 0xFFFF0000u) | ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu); }' % (Rm, Rn))
        elif k == SWAPW:
            out.append('{ const uint32_t v = %s; %s = (v << 16) | (v >> 16); }' % (Rm, Rn))
        elif k == XTRCT:
            out.append('%s = (%s >> 16) | (%s << 16);' % (Rn, Rn, Rm))
        elif k == LDCGBR:
            out.append('cpu.GBR = %s;' % Rn)
        elif k == LDCSR:
            out.append('cpu.SR = %s & 0x3F3u;' % Rn)
            out.append('gen::UpdatePending(cpu);')
        elif k == LDCVBR:
            out.append('cpu.VBR = %s;' % Rn)
        elif k == LDSMACH:
            out.append('cpu.MACH = %s;' % Rn)
        elif k == LDSMACL:
            out.append('cpu.MACL = %s;' % Rn)
        elif k == LDSPR:
            out.append('cpu.PR = %s;' % Rn)
        elif k in (STCGBR, STCSR, STCVBR, STSMACH, STSMACL, STSPR):
            src = {STCGBR: 'GBR', STCSR: 'SR', STCVBR: 'VBR', STSMACH: 'MACH', STSMACL: 'MACL',
                   STSPR: 'PR'}[k]
            out.append('%s = cpu.%s;' % (Rn, src))
        elif k in (LDCLGBR, LDCLSR, LDCLVBR, LDSLMACH, LDSLMACL, LDSLPR):
            dst = {LDCLGBR: 'GBR', LDCLSR: 'SR', LDCLVBR: 'VBR', LDSLMACH: 'MACH',
                   LDSLMACL: 'MACL', LDSLPR: 'PR'}[k]
            out.append('const uint32_t v = %s;' % self.load(4, Rn))
            out.append('cpu.%s = v%s;' % (dst, ' & 0x3F3u' if k == LDCLSR else ''))
            out.append('%s += 4u;' % Rn)
            if k == LDCLSR:
                out.append('gen::UpdatePending(cpu);')
        elif k in (STCLGBR, STCLSR, STCLVBR, STSLMACH, STSLMACL, STSLPR):
            src = {STCLGBR: 'GBR', STCLSR: 'SR', STCLVBR: 'VBR', STSLMACH: 'MACH',
                   STSLMACL: 'MACL', STSLPR: 'PR'}[k]
            out.append(self.store(4, '%s - 4u' % Rn, 'cpu.%s' % src))
            out.append('%s -= 4u;' % Rn)
        elif k == ADD:
            out.append('%s += %s;' % (Rn, Rm))
        elif k == ADDI:
            out.append('%s += %s;' % (Rn, u32(sext(i8, 8))))
        elif k == ADDC:
            out.append('const uint64_t s = uint64_t{%s} + %s + %s;' % (Rn, Rm, T))
            out.append('%s = static_cast<uint32_t>(s);' % Rn)
            set_t('s >> 32')
        elif k == ADDV:
            out.append('const uint32_t a = %s, b = %s, s = a + b;' % (Rn, Rm))
            out.append('%s = s;' % Rn)
            set_t('((a ^ s) & (b ^ s)) >> 31')
        elif k == AND:
            out.append('%s &= %s;' % (Rn, Rm))
        elif k == ANDI:
            out.append('cpu.R[0] &= %du;' % i8)
        elif k in (ANDB, ORB, XORB):
            o = {ANDB: '&', ORB: '|', XORB: '^'}[k]
            out.append('const uint32_t a = cpu.GBR + cpu.R[0];')
            out.append('const uint32_t v = %s & 0xFFu;' % self.load(1, 'a'))
            out.append(self.store(1, 'a', '(v %s %du)' % (o, i8)))
        elif k == NEG:
            out.append('%s = 0u - %s;' % (Rn, Rm))
        elif k == NEGC:
            out.append('const uint32_t t = %s, v = %s;' % (T, Rm))
            out.append('%s = 0u - v - t;' % Rn)
            set_t('v != 0 || t != 0')
        elif k == NOT:
            out.append('%s = ~%s;' % (Rn, Rm))
        elif k == OR:
            out.append('%s |= %s;' % (Rn, Rm))
        elif k == ORI:
            out.append('cpu.R[0] |= %du;' % i8)
        elif k == ROTCL:
            out.append('const uint32_t t = %s;' % T)
            set_t('%s >> 31' % Rn)
            out.append('%s = (%s << 1) | t;' % (Rn, Rn))
        elif k == ROTCR:
            out.append('const uint32_t t = %s;' % T)
            set_t('%s & 1u' % Rn)
            out.append('%s = (%s >> 1) | (t << 31);' % (Rn, Rn))
        elif k == ROTL:
            set_t('%s >> 31' % Rn)
            out.append('%s = (%s << 1) | (%s >> 31);' % (Rn, Rn, Rn))
        elif k == ROTR:
            set_t('%s & 1u' % Rn)
            out.append('%s = (%s >> 1) | (%s << 31);' % (Rn, Rn, Rn))
        elif k in (SHAL, SHLL):
            set_t('%s >> 31' % Rn)
            out.append('%s <<= 1;' % Rn)
        elif k == SHAR:
            set_t('%s & 1u' % Rn)
            out.append('%s = static_cast<uint32_t>(static_cast<int32_t>(%s) >> 1);' % (Rn, Rn))
        elif k in (SHLL2, SHLL8, SHLL16):
            out.append('%s <<= %d;' % (Rn, {SHLL2: 2, SHLL8: 8, SHLL16: 16}[k]))
        elif k == SHLR:
            set_t('%s & 1u' % Rn)
            out.append('%s >>= 1;' % Rn)
        elif k in (SHLR2, SHLR8, SHLR16):
            out.append('%s >>= %d;' % (Rn, {SHLR2: 2, SHLR8: 8, SHLR16: 16}[k]))
        elif k == SUB:
            out.append('%s -= %s;' % (Rn, Rm))
        elif k == SUBC:
            out.append('const uint64_t d = uint64_t{%s} - %s - %s;' % (Rn, Rm, T))
            out.append('%s = static_cast<uint32_t>(d);' % Rn)
            set_t('(d >> 32) & 1u')
        elif k == SUBV:
            out.append('const uint32_t a = %s, b = %s, d = a - b;' % (Rn, Rm))
            out.append('%s = d;' % Rn)
            set_t('((a ^ b) & (a ^ d)) >> 31')
        elif k == XOR:
            out.append('%s ^= %s;' % (Rn, Rm))
        elif k == XORI:
            out.append('cpu.R[0] ^= %du;' % i8)
        elif k == DT:
            out.append('%s -= 1u;' % Rn)
            set_t('%s == 0' % Rn)
        elif k == CLRMAC:
            out.append('cpu.MACH = 0; cpu.MACL = 0;')
        elif k == MACW:
            out.append('const int32_t a = static_cast<int16_t>(%s);' % self.load(2, Rn))
            out.append('%s += 2u;' % Rn)
            out.append('const int32_t b = static_cast<int16_t>(%s);' % self.load(2, Rm))
            out.append('%s += 2u;' % Rm)
            out.append('gen::MacW(cpu, a, b);')
        elif k == MACL:
            out.append('const int32_t a = static_cast<int32_t>(%s);' % self.load(4, Rn))
            out.append('%s += 4u;' % Rn)
            out.append('const int32_t b = static_cast<int32_t>(%s);' % self.load(4, Rm))
            out.append('%s += 4u;' % Rm)
            out.append('gen::MacL(cpu, a, b);')
        elif k == MULL:
            out.append('cpu.MACL = %s * %s;' % (Rn, Rm))
        elif k == MULSW:
            out.append('cpu.MACL = static_cast<uint32_t>(int32_t{static_cast<int16_t>(%s)} * static_cast<int16_t>(%s));' % (Rn, Rm))
        elif k == MULUW:
            out.append('cpu.MACL = (%s & 0xFFFFu) * (%s & 0xFFFFu);' % (Rn, Rm))
        elif k == DMULSL:
            out.append('gen::SetMac(cpu, static_cast<uint64_t>(int64_t{static_cast<int32_t>(%s)} * static_cast<int32_t>(%s)));' % (Rn, Rm))
        elif k == DMULUL:
            out.append('gen::SetMac(cpu, uint64_t{%s} * %s);' % (Rn, Rm))
        elif k == DIV0S:
            out.append('const uint32_t q = %s >> 31, mm = %s >> 31;' % (Rn, Rm))
            out.append('cpu.SR = (cpu.SR & ~0x301u) | (q << 8) | (mm << 9) | (q ^ mm);')
        elif k == DIV0U:
            out.append('cpu.SR &= ~0x301u;')
        elif k == DIV1:
            out.append('gen::Div1(cpu, %d, %d);' % (n, m))
        elif k == CMPEQI:
            set_t('cpu.R[0] == %s' % u32(sext(i8, 8)))
        elif k == CMPEQ:
            set_t('%s == %s' % (Rn, Rm))
        elif k == CMPGE:
            set_t('static_cast<int32_t>(%s) >= static_cast<int32_t>(%s)' % (Rn, Rm))
        elif k == CMPGT:
            set_t('static_cast<int32_t>(%s) > static_cast<int32_t>(%s)' % (Rn, Rm))
        elif k == CMPHI:
            set_t('%s > %s' % (Rn, Rm))
        elif k == CMPHS:
            set_t('%s >= %s' % (Rn, Rm))
        elif k == CMPPL:
            set_t('static_cast<int32_t>(%s) > 0' % Rn)
        elif k == CMPPZ:
            set_t('static_cast<int32_t>(%s) >= 0' % Rn)
        elif k == CMPSTR:
            out.append('const uint32_t x = %s ^ %s;' % (Rn, Rm))
            set_t('(x & 0xFF000000u) == 0 || (x & 0xFF0000u) == 0 || (x & 0xFF00u) == 0 || (x & 0xFFu) == 0')
        elif k == TASB:
            out.append('const uint32_t a = %s;' % Rn)
            out.append('const uint32_t v = %s & 0xFFu;' % self.load(1, 'a'))
            set_t('v == 0')
            out.append(self.store(1, 'a', '(v | 0x80u)'))
        elif k == TST:
            set_t('(%s & %s) == 0' % (Rn, Rm))
        elif k == TSTI:
            set_t('(cpu.R[0] & %du) == 0' % i8)
        elif k == TSTB:
            set_t('(%s & %du) == 0' % (self.load(1, 'cpu.GBR + cpu.R[0]'), i8))
        else:
            raise ValueError('no translation for opcode %04X' % op)
        if k in INHIBITING:
            out.append('cpu.interruptWindow = 0;')
        return out

    def exit_plain(self, pc_expr, ll):
        return 'cpu.cycles = c; cpu.PC = %s; cpu.lastLoaded = %d; return;' % (pc_expr, ll)

    def transfer(self, j, target_off, ll, pc_expr=None, window=False):
        """Statements that take control to `target_off` (from block 0's address) while block
        j runs: an internal edge, a self-loop, or an exit. `pc_expr` names the target when it
        is already in a local; `window` says the interrupt window is open (1) here, so an
        internal edge may skip its block's opening of it.
        An interrupt can be pending here only after an unchecked memory routine (a taken delay
        slot's access), which sets `io`: accesses, SR writes and guest calls that come back
        check it themselves."""
        if target_off in self.offsets:
            k = self.offsets.index(target_off)
            if self.function or k == 0:
                backward = target_off <= self.offsets[j]
                if not self.function:
                    self.self_loop = True
                cond = 'io && cpu.interruptPending'
                if backward:
                    cond = 'c >= deadline || (io && cpu.interruptPending)'
                    self.uses_deadline = True
                label = 'b%dw' % k if window else 'b%d' % k
                if window and k in self.bulk_heads:
                    label = 'b%dp' % k
                return ['if (%s) { cpu.cycles = c; cpu.PC = %s; cpu.lastLoaded = %d; cpu.resumeIndex = %du; return; }'
                        % (cond, self.pc(target_off), ll, k + 1),
                        'goto %s;' % label]
        return [self.exit_plain(pc_expr if pc_expr is not None else self.pc(target_off), ll)]

    def delayed_exit(self, slot_op, target, write_pc=True):
        """The end of a delayed branch. The interrupt state needs no update: only SR writes,
        which update it themselves, and memory routines, which keep it, change it. The slot
        flag was set only before a slot's memory access."""
        k = self.dec.kind(slot_op)
        ll = loaded_register(k, slot_op)
        s = 'cpu.inDelaySlot = 0; ' if k in MEMORY else ''
        s += 'cpu.delayTarget = %s;' % target
        if write_pc:
            s += ' cpu.PC = %s;' % target
        return [s], ll

    def normal(self, op, off, inhibit_before):
        """One instruction outside a taken delay slot, with its interrupt check."""
        k = self.dec.kind(op)
        body = []
        if inhibit_before:
            body.append('cpu.interruptWindow = 1;')
        body += self.insn(op, off)
        body.append('c += %d;' % self.dec.cycles[op])
        ll = loaded_register(k, op)
        if k in MEMORY or k in (LDCSR,):
            # An access on the RAM fast path raises no interrupt; an SR write may. Past a check
            # that finds none pending, only a later memory routine or guest call can raise one,
            # so `io` starts again from false and the fast paths after it test nothing.
            cond = 'cpu.interruptPending' if 'UpdatePending' in ' '.join(body) or k not in MEMORY else 'io && cpu.interruptPending'
            body.append('if (%s) { %s }' % (cond, self.exit_plain(self.pc(off + 2), ll)))
            if k in MEMORY:
                body.append('io = false;')
        self.w('  { ' + ' '.join(body) + ' }')

    def countdown(self, op, period):
        """DT Rn at the head of DT; BF: whole iterations that end before the deadline and
        before Rn reaches 0 are added at once."""
        r = 'cpu.R[%d]' % ((op >> 8) & 15)
        self.uses_deadline = True
        self.w('  { %s -= 1u; if (c < deadline && !cpu.interruptPending) { const uint64_t q0 = (deadline - 1u - c) / %du; '
               'const uint64_t q = q0 < %s ? q0 : %s; c += %du * q; %s -= static_cast<uint32_t>(q); } '
               'cpu.SR = (cpu.SR & ~1u) | ((%s == 0) ? 1u : 0u); c += %d; }'
               % (r, period, r, r, period, r, r, self.dec.cycles[op]))

    def poll_skip(self, load_op, period):
        """At a poll loop's edge back to its load: with the load on the fast path, or of a
        register that keeps its value until the next event, the count goes on to the first whole
        iteration at or past the deadline."""
        addr, size = load_address(self.dec.kind(load_op), load_op)
        self.uses_deadline = True
        return ('if (c < deadline) { const uint64_t d = deadline - c; const uint64_t q = d / %du + (d %% %du != 0 ? 1u : 0u); '
                'if (gen::LoadHost(%s, ~%du) != nullptr || gen::SteadyReads(cpu, %s, %du, q)) c += q * %du; }'
                % (period, period, addr, size - 1, addr, size, period))

    def spin_skip(self, period):
        """At a spin loop's edge back to itself: nothing in it can change, so the count goes on
        to the first whole iteration at or past the deadline (unless the edge leaves at once for
        an interrupt)."""
        self.uses_deadline = True
        return ('if (c < deadline && !(io && cpu.interruptPending)) { const uint64_t d = deadline - c; c += (d / %du + (d %% %du != 0 ? 1u : 0u)) * %du; }'
                % (period, period, period))

    def bulk(self, j, o, words, counted):
        """Before a counted loop's body: the iterations that would go round again without
        leaving (the counter stays above 0, the cycle count below the deadline), with every data
        access of them on high work RAM's fast path and no store on a code line, run at once
        through accesses checked beforehand; the rest take the body below."""
        branch, counter, test, period, accesses = counted
        dec = self.dec
        self.uses_deadline = True
        strides = [abs(stride) for _, _, stride, _, _ in accesses]
        limit = 0x80000 // max(strides) if strides and max(strides) > 0 else 1 << 20
        checks = []
        for regs, head, stride, size, store in accesses:
            address = ' + '.join('cpu.GBR' if r == 16 else 'cpu.R[%d]' % r for r in regs)
            checks.append('gen::Covers<%d>(mem, %s + 0x%Xu, %d, runs, %s)'
                          % (size, address, head & 0xFFFFFFFF, stride, 'true' if store else 'false'))
        body = []
        self.raw = True
        for i in range(branch):
            op = words[i]
            body += self.insn(op, o + 2 * i)
            body.append('c += %d;' % dec.cycles[op])
        body.append('c += 2;')
        if dec.kind(words[branch]) in (BFS, BTS):
            slot = words[branch + 1]
            body += self.insn(slot, o + 2 * branch + 2)
            body.append('c += %d;' % dec.cycles[slot])
        self.raw = False
        after = ' cpu.delayTarget = %s;' % self.pc(o) if dec.kind(words[branch]) in (BFS, BTS) else ''
        # Where nothing in an iteration reads T, only the last iteration's last test counts: the
        # tests go to a local, put into SR once after the iterations (at least four ran).
        tests = [SET_T.match(x) for x in body]
        if any(t for t in tests) and all(t or 'cpu.SR' not in x for x, t in zip(body, tests)):
            body = ['bulkT = %s;' % t.group(1) if t else x for x, t in zip(body, tests)]
            after = ' cpu.SR = (cpu.SR & ~1u) | (bulkT ? 1u : 0u);' + after
            opening = 'bool bulkT = false; '
        else:
            opening = ''
        # The iterations that go round again by the count: DT leaves the counter non-zero, CMP/PL
        # finds it above 0, CMP/PZ at 0 or above, after its decrement.
        rc = 'cpu.R[%d]' % counter
        runs = {'dt': 'static_cast<uint32_t>(%s - 1u)' % rc,
                'pl': '(static_cast<int32_t>(%s) > 1 ? uint64_t{%s - 1u} : 0u)' % (rc, rc),
                'pz': '(static_cast<int32_t>(%s) > 0 ? uint64_t{%s} : 0u)' % (rc, rc)}[test]
        # The deadline divides only when it comes first: a short loop pays a compare.
        self.w('  { uint64_t runs = %s; '
               'if (runs > %du) runs = %du; '
               'if (runs >= 4u && c + runs * %du >= deadline) runs = c < deadline ? (deadline - 1u - c) / %du : 0; '
               'if (runs >= 4u%s) { %s_Pragma("GCC unroll 4") for (uint64_t bulk = 0; bulk < runs; ++bulk) { %s }%s } }'
               % (runs, limit, limit, period, period, ''.join(' && ' + x for x in checks), opening, ' '.join(body), after))
        # The loop's own edges back come in below: the bulk step looks once per entry.
        self.w('b%dp:' % j)
        self.bulk_heads.add(j)

    def block(self, j, blk):
        o = self.offsets[j]
        words = blk.words
        n = len(words)
        dec = self.dec
        inhibit = False  # the record holds interrupt window 0
        i = 0
        ended = False
        last_ll = NO_LOAD
        # An idle loop at the block's head spins to the deadline in one pass.
        loop = idle_loop(dec, words)
        # A counted loop at the block's head runs its whole iterations in bulk.
        if loop is None:
            counted = counted_loop(dec, words)
            if counted is not None:
                self.bulk(j, o, words, counted)
        while i < n:
            op = words[i]
            k = dec.kind(op)
            off = o + 2 * i
            pre = 'cpu.interruptWindow = 1; ' if inhibit else ''
            if i == 0 and loop is not None and loop[0] == 'count':
                self.countdown(op, loop[2])
                i += 1
                continue
            if k in (BT, BF):
                cond = '(cpu.SR & 1u)' if k == BT else '!(cpu.SR & 1u)'
                t = off + 4 + 2 * sext(op, 8)
                self.w('  %sc += 2;' % pre)
                stmts = self.transfer(j, t, NO_LOAD, window=True)
                if loop is not None and loop[0] == 'poll' and i == loop[1]:
                    stmts = [self.poll_skip(words[0], loop[2])] + stmts
                self.w('  if (%s) { %s }' % (cond, ' '.join(stmts)))
                inhibit = False
                last_ll = NO_LOAD
                i += 1
                continue
            if k in (BTS, BFS):
                cond = '(cpu.SR & 1u)' if k == BTS else '!(cpu.SR & 1u)'
                t = off + 4 + 2 * sext(op, 8)
                slot = words[i + 1]
                self.w('  %sc += 2;' % pre)
                body = ['const uint32_t t = %s;' % self.pc(t)]
                body += self.insn(slot, off + 2, 't')
                body.append('c += %d;' % dec.cycles[slot])
                exitw, ll = self.delayed_exit(slot, 't', write_pc=False)
                body += exitw
                body += self.transfer(j, t, ll, pc_expr='t', window=dec.kind(slot) not in INHIBITING)
                self.w('  if (%s) { %s }' % (cond, ' '.join(body)))
                self.normal(slot, off + 2, False)
                inhibit = dec.kind(slot) in INHIBITING
                last_ll = loaded_register(dec.kind(slot), slot)
                i += 2
                continue
            if k in UNCONDITIONAL:
                slot = words[i + 1]
                body = [pre] if pre else []
                static = None
                if k == BRA:
                    static = off + 4 + 2 * sext(op, 12)
                    body.append('const uint32_t t = %s;' % self.pc(static))
                elif k == BSR:
                    body.append('const uint32_t t = %s;' % self.pc(off + 4 + 2 * sext(op, 12)))
                elif k in (BRAF, BSRF):
                    body.append('const uint32_t t = cpu.R[%d] + %s;' % ((op >> 8) & 15, self.pc(off + 4)))
                elif k in (JMP, JSR):
                    body.append('const uint32_t t = cpu.R[%d];' % ((op >> 8) & 15))
                elif k == RTS:
                    body.append('const uint32_t t = cpu.PR;')
                elif k == RTE:
                    body.append('const uint32_t t = %s;' % self.load(4, 'cpu.R[15]'))
                    body.append('cpu.SR = %s & 0x3F3u;' % self.load(4, 'cpu.R[15] + 4u'))
                    body.append('cpu.R[15] += 8u;')
                    body.append('gen::UpdatePending(cpu);')
                body.append('c += %d;' % dec.cycles[op])
                if k in CALLS:
                    body.append('cpu.PR = %s;' % self.pc(off + 4))
                body += self.insn(slot, off + 2, 't')
                body.append('c += %d;' % dec.cycles[slot])
                exitw, ll = self.delayed_exit(slot, 't', write_pc=static is None)
                body += exitw
                body.append('cpu.lastLoaded = %d;' % ll)
                if static is not None:
                    if i == 0 and loop is not None and loop[0] == 'spin':
                        body.append(self.spin_skip(loop[2]))
                    body += self.transfer(j, static, ll, pc_expr='t', window=dec.kind(slot) not in INHIBITING)
                elif k in CALLS:
                    ret = off + 4
                    body.append('cpu.cycles = c; sync();')
                    if self.function and ret in self.offsets:
                        r = self.offsets.index(ret)
                        self.uses_deadline = True
                        self.reloads = True
                        body.append('if (!quorvalin::Call(cpu, deadline, %d, %s)) %s' % (r, self.pc(ret), RETURN_AS_LEFT))
                        body.append('c = cpu.cycles; reload(); io = true; goto b%d;' % r)
                    else:
                        self.uses_deadline = True
                        body.append('quorvalin::TailCall(cpu, deadline); %s' % RETURN_AS_LEFT)
                else:
                    body.append('cpu.cycles = c; return;')
                self.w('  { ' + ' '.join(body) + ' }')
                ended = True
                i += 2
                break
            self.normal(op, off, inhibit)
            inhibit = k in INHIBITING
            last_ll = loaded_register(k, op)
            i += 1
        if not ended:
            # Cut by the block rules: fall into the next address.
            stmts = self.transfer(j, o + 2 * n, last_ll, window=not inhibit)
            self.w('  ' + ' '.join(stmts))


RETURN_AS_LEFT = '@return@'
REG = re.compile(r'cpu\.R\[(\d+)\]')
# A T-bit write as the translation spells it; group 1 is the condition.
SET_T = re.compile(r'^cpu\.SR = \(cpu\.SR & ~1u\) \| \(\((.*)\) \? 1u : 0u\);$')
REG_WRITE = re.compile(r'cpu\.R\[(\d+)\] (?:[-+&|^]|<<|>>)?= ')
DIV1_CALL = re.compile(r'gen::Div1\(cpu, (\d+), (\d+)\)')
MAC_WRITE = re.compile(r'cpu\.MAC[LH] (?:[-+&|^]|<<|>>)?= |gen::(?:SetMac|MacL|MacW)\(')


def cache_registers(lines):
    """Keeps R0-R15, SR, MACL and MACH in host locals: the record is written back (`sync`) before every
    memory routine, guest call and exit, and read again (`reload`) after a guest call that
    comes back."""
    text = '\n'.join(lines)
    used = sorted({int(x) for x in REG.findall(text)} | {int(x) for p in DIV1_CALL.findall(text) for x in p})
    written = sorted({int(x) for x in REG_WRITE.findall(text)} | {int(n) for n, _ in DIV1_CALL.findall(text)})
    sr_used = 'cpu.SR' in text or 'gen::Div1' in text or 'gen::Mac' in text or 'UpdatePending' in text
    sr_written = bool(re.search(r'cpu\.SR (?:[&|])?= ', text)) or 'gen::Div1' in text
    mac_used = 'cpu.MAC' in text or 'Mac(' in text
    mac_written = bool(MAC_WRITE.search(text))
    text = DIV1_CALL.sub(r'gen::Div1(r\1, r\2, sr)', text)
    text = text.replace('gen::UpdatePending(cpu)', 'gen::UpdatePending(cpu, sr)')
    text = text.replace('gen::MacL(cpu, ', 'gen::MacL(macl, mach, sr, ').replace('gen::MacW(cpu, ', 'gen::MacW(macl, mach, sr, ')
    text = text.replace('gen::SetMac(cpu, ', 'gen::SetMac(macl, mach, ')
    text = text.replace('cpu.MACL', 'macl').replace('cpu.MACH', 'mach')
    # The delay target is only ever written here: a local, stored back with the registers.
    target_written = 'cpu.delayTarget = ' in text
    text = text.replace('cpu.delayTarget = ', 'dtarget = ')
    text = REG.sub(r'r\1', text).replace('cpu.SR', 'sr')
    text = text.replace('return;', 'sync(); return;').replace(RETURN_AS_LEFT, 'return;')
    head = []
    if used:
        head.append('  uint32_t %s;' % ', '.join('r%d = cpu.R[%d]' % (r, r) for r in used))
    if sr_used:
        head.append('  uint32_t sr = cpu.SR;')
    if mac_used:
        head.append('  uint32_t macl = cpu.MACL, mach = cpu.MACH;')
    if target_written:
        head.append('  uint32_t dtarget = cpu.delayTarget;')
    stores = ['cpu.R[%d] = r%d;' % (r, r) for r in written] + (['cpu.SR = sr;'] if sr_written else [])
    if mac_written:
        stores += ['cpu.MACL = macl;', 'cpu.MACH = mach;']
    if target_written:
        stores.append('cpu.delayTarget = dtarget;')
    if 'gen::Store' in text or 'gen::RawStore' in text:
        head.append('  uint64_t act = 0;')
        stores = ['machine::g_activity += act; act = 0;'] + stores
    if ', mem, ' in text or '(mem, ' in text:
        head.append('  gen::Mem mem;')
        head.append('  mem.Read();')
    # Inlined even into the cold paths, so that no local's address escapes and the registers
    # stay in host registers.
    head.append('  const auto sync = [&]() __attribute__((always_inline)) { %s };' % ' '.join(stores)
                if stores else '  const auto sync = [] {};')
    head.append('  (void)sync;')
    if 'reload()' in text:
        loads = ['r%d = cpu.R[%d];' % (r, r) for r in used] + (['sr = cpu.SR;'] if sr_used else [])
        if mac_used:
            loads.append('macl = cpu.MACL; mach = cpu.MACH;')
        if target_written:
            loads.append('dtarget = cpu.delayTarget;')
        if 'gen::Mem mem;' in '\n'.join(head):
            loads.append('mem.Read();')
        head.append('  const auto reload = [&]() __attribute__((always_inline)) { %s };' % ' '.join(loads))
    return head, text.split('\n')


def translate(dec, blocks, function):
    """C++ body lines of one host function over `blocks` (block 0 first)."""
    offsets = [(b.address - blocks[0].address) for b in blocks]
    em = Emitter(dec, offsets, function, blocks[0].address)
    for j, b in enumerate(blocks):
        em.w('b%d:' % j if function or em.self_loop else '__LABEL%d__' % j)
        em.w('  cpu.interruptWindow = 1;')
        em.w('__WINDOW%d__' % j)
        em.block(j, b)
    body = []
    text = '\n'.join(em.lines)
    for line in em.lines:
        if line.startswith('__LABEL'):
            if em.self_loop and 'goto b0;' in text:
                body.append('b0:')
            continue
        if re.fullmatch(r'b\d+p:', line) and ('goto %s;' % line[:-1]) not in text:
            continue
        if line.startswith('__WINDOW'):
            label = 'b%sw' % line[len('__WINDOW'):-2]
            if ('goto %s;' % label) in text:
                body.append('%s:' % label)
            continue
        body.append(line)
    head, body = cache_registers(body)
    # Whether an interrupt may be pending: only after a memory routine or a guest call, since the
    # runtime enters a translation with none pending.
    io = ['  bool io = false;', '  (void)io;']
    lines = []
    if function:
        lines.append('  static const int32_t kBlockAt[%d] = {%s};' % (len(offsets), ', '.join(str(o) for o in offsets)))
        lines.append('  const uint32_t base = entry != 0 && entry < %du ? cpu.PC - static_cast<uint32_t>(kBlockAt[entry]) : cpu.PC;' % len(offsets))
        lines.append('  uint64_t c = cpu.cycles;')
        lines += io
        lines += head
        lines.append('  switch (entry) {')
        for j in range(1, len(offsets)):
            lines.append('    case %d: goto b%d;' % (j, j))
        lines.append('    default: goto b0;')
        lines.append('  }')
    else:
        lines.append('  (void)entry;')
        lines.append('  const uint32_t base = cpu.PC;')
        lines.append('  uint64_t c = cpu.cycles;')
        lines += io
        lines += head
    if not em.uses_deadline:
        lines.append('  (void)deadline;')
    lines.append('  (void)base;')
    return lines + body


def read_database(path):
    out = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            parts = line.split(' ')
            if len(parts) != 2:
                continue
            out.append((int(parts[0], 16), bytes.fromhex(parts[1])))
    return out


HEADER = '// Generated by tools/razori.py from the block database; do not edit.\n'


def code_array(name, code):
    hexes = ', '.join('0x%02X' % b for b in code)
    return 'const unsigned char %s[%d] = {%s};' % (name, len(code), hexes)


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w') as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description='Translate the block database into C++ block sets.')
    ap.add_argument('--database', required=True)
    ap.add_argument('--decode', required=True)
    ap.add_argument('--out', required=True)
    args = ap.parse_args()

    dec = Decode(args.decode)
    blocks = []
    seen = set()
    for address, code in read_database(args.database):
        if len(code) < 2 or len(code) % 2 or (address, code) in seen:
            continue
        b = Block(address, code)
        if scan(dec, b.words) != len(b.words):
            print('razori.py: block %08X does not follow the block rules, left out' % address,
                  file=sys.stderr)
            continue
        seen.add((address, code))
        blocks.append(b)
    blocks.sort(key=lambda b: (b.address, b.code))
    for pos, b in enumerate(blocks):
        b.set, b.index = divmod(pos, SET_SIZE)
    set_count = (len(blocks) + SET_SIZE - 1) // SET_SIZE

    functions = group_functions(dec, blocks)
    by_entry = {f[0].address: f for f in functions}

    os.makedirs(args.out, exist_ok=True)
    for k in range(set_count):
        members = [b for b in blocks if b.set == k]
        funcs = [by_entry[b.address] for b in members if b.address in by_entry]
        out = [HEADER, '#include "game/generated/generated_support.h"\n', 'namespace quorvalin {\n']
        out.append('template <>\nstruct BlockSet<%d> {' % k)
        for b in members:
            out.append('  static void n%s(machine::SH2& cpu, unsigned long deadline, unsigned int entry);' % b.name)
        for f in funcs:
            out.append('  static void f%s(machine::SH2& cpu, unsigned long deadline, unsigned int entry);' % f[0].name)
        out.append('};\n')
        out.append('namespace {\n')
        for b in members:
            out.append(code_array('code_b%s' % b.name, b.code))
        for f in funcs:
            e = f[0]
            for j, b in enumerate(f[1:], 1):
                out.append(code_array('fcode_b%s_%d' % (e.name, j), b.code))
            rows = ['{0, %du, code_b%s}' % (len(e.code), e.name)]
            for j, b in enumerate(f[1:], 1):
                rows.append('{%d, %du, fcode_b%s_%d}' % (b.address - e.address, len(b.code), e.name, j))
            out.append('const FunctionBlock fblocks_b%s[%d] = {%s};' % (e.name, len(f), ', '.join(rows)))
        out.append('\n}  // namespace\n')
        for b in members:
            out.append('void BlockSet<%d>::n%s(machine::SH2& cpu, unsigned long deadline, unsigned int entry) {' % (k, b.name))
            out += translate(dec, [b], False)
            out.append('}\n')
        for f in funcs:
            out.append('void BlockSet<%d>::f%s(machine::SH2& cpu, unsigned long deadline, unsigned int entry) {' % (k, f[0].name))
            out += translate(dec, f, True)
            out.append('}\n')
        out.append('extern const GeneratedBlock g_blocks_%d[];' % k)
        out.append('extern const uint64_t g_blocks_%d_count;' % k)
        out.append('extern const GeneratedFunction g_functions_%d[];' % k)
        out.append('extern const uint64_t g_functions_%d_count;' % k)
        out.append('const GeneratedBlock g_blocks_%d[] = {' % k)
        for b in members:
            out.append('    {0x%08Xu, %du, code_b%s, nullptr, &BlockSet<%d>::n%s},' % (b.address, len(b.words), b.name, k, b.name))
        out.append('};')
        out.append('const uint64_t g_blocks_%d_count = %d;' % (k, len(members)))
        out.append('const GeneratedFunction g_functions_%d[] = {' % k)
        for f in funcs:
            e = f[0]
            out.append('    {0x%08Xu, 0u, &BlockSet<%d>::f%s, fblocks_b%s, %du},' % (e.address, k, e.name, e.name, len(f)))
        if not funcs:
            out.append('    {0u, 0u, nullptr, nullptr, 0u},  // placeholder: this set has no functions')
        out.append('};')
        out.append('const uint64_t g_functions_%d_count = %d;\n' % (k, len(funcs)))
        out.append('}  // namespace quorvalin')
        write_if_changed(os.path.join(args.out, 'blocks_%03d.cpp' % k), '\n'.join(out) + '\n')

    idx = [HEADER, '#include "game/generated/generated_support.h"\n', 'namespace quorvalin {\n']
    for k in range(set_count):
        idx.append('extern const GeneratedBlock g_blocks_%d[];' % k)
        idx.append('extern const uint64_t g_blocks_%d_count;' % k)
        idx.append('extern const GeneratedFunction g_functions_%d[];' % k)
        idx.append('extern const uint64_t g_functions_%d_count;' % k)
    idx.append('\nnamespace {\n')
    idx.append('// Both count columns are filled in at start-up, from the sets\' own constants.')
    idx.append('BlockTable g_generatedTables[%d] = {' % max(set_count, 1))
    for k in range(set_count):
        idx.append('    {g_blocks_%d, 0, g_functions_%d, 0},' % (k, k))
    if set_count == 0:
        idx.append('    {nullptr, 0, nullptr, 0},')
    idx.append('};\n')
    idx.append('struct FillTables {')
    idx.append('  FillTables() {')
    for k in range(set_count):
        idx.append('    g_generatedTables[%d].blockCount = g_blocks_%d_count;' % (k, k))
        idx.append('    g_generatedTables[%d].functionCount = g_functions_%d_count;' % (k, k))
    idx.append('    g_blockTables = g_generatedTables;')
    idx.append('    g_blockTableCount = %d;' % set_count)
    idx.append('  }')
    idx.append('};')
    idx.append('const FillTables g_fillTables;\n')
    idx.append('}  // namespace\n')
    idx.append('const uint64_t g_generatedBlockTableCount = %d;\n' % set_count)
    idx.append('}  // namespace quorvalin')
    write_if_changed(os.path.join(args.out, 'blocks_index.cpp'), '\n'.join(idx) + '\n')

    sets_cmake = ['# Generated by tools/razori.py; do not edit.', 'set(QUORVALIN_GENERATED_SETS']
    for k in range(set_count):
        sets_cmake.append('  blocks_%03d.cpp' % k)
    sets_cmake.append(')')
    write_if_changed(os.path.join(args.out, 'sets.cmake'), '\n'.join(sets_cmake) + '\n')
    print('razori.py: %d blocks in %d sets, %d functions' % (len(blocks), set_count, len(functions)),
          file=sys.stderr)


if __name__ == '__main__':
    main()
