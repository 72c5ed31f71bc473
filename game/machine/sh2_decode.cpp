/*
 * Turns one list of bit patterns into full 65536-entry tables at compile time, so that decoding an
 * opcode at run time is a single array read. The pattern rows are first checked against the
 * numbering of Op, then spread over every opcode they match, and the resulting kinds are mapped to
 * cycle costs. The tables and the by-kind cost query share one cost function, so the two cannot
 * disagree. A change to an instruction therefore starts in the pattern rows or in that function,
 * never in the tables.
 */
#include "game/machine/sh2_decode.h"

namespace quorvalin::machine {
namespace {

// A mask has ones where an opcode bit is fixed and zeros where it holds a register number,
// displacement or immediate. For example, 0x6123 & 0xF00F is 0x6003, which selects kMov with n = 1
// and m = 2. The rows must stay in the order of Op, because other code uses a row number as a
// kind.
constexpr std::array<OpPattern, 142> kPatterns = {{
    {kNop, 0xFFFF, 0x0009},
    {kSleep, 0xFFFF, 0x001B},
    {kMov, 0xF00F, 0x6003},
    {kMovBLoad, 0xF00F, 0x6000},
    {kMovWLoad, 0xF00F, 0x6001},
    {kMovLLoad, 0xF00F, 0x6002},
    {kMovBLoadR0, 0xF00F, 0x000C},
    {kMovWLoadR0, 0xF00F, 0x000D},
    {kMovLLoadR0, 0xF00F, 0x000E},
    {kMovBLoadDisp, 0xFF00, 0x8400},
    {kMovWLoadDisp, 0xFF00, 0x8500},
    {kMovLLoadDisp, 0xF000, 0x5000},
    {kMovBLoadGbr, 0xFF00, 0xC400},
    {kMovWLoadGbr, 0xFF00, 0xC500},
    {kMovLLoadGbr, 0xFF00, 0xC600},
    {kMovBStoreDec, 0xF00F, 0x2004},
    {kMovWStoreDec, 0xF00F, 0x2005},
    {kMovLStoreDec, 0xF00F, 0x2006},
    {kMovBLoadInc, 0xF00F, 0x6004},
    {kMovWLoadInc, 0xF00F, 0x6005},
    {kMovLLoadInc, 0xF00F, 0x6006},
    {kMovBStore, 0xF00F, 0x2000},
    {kMovWStore, 0xF00F, 0x2001},
    {kMovLStore, 0xF00F, 0x2002},
    {kMovBStoreR0, 0xF00F, 0x0004},
    {kMovWStoreR0, 0xF00F, 0x0005},
    {kMovLStoreR0, 0xF00F, 0x0006},
    {kMovBStoreDisp, 0xFF00, 0x8000},
    {kMovWStoreDisp, 0xFF00, 0x8100},
    {kMovLStoreDisp, 0xF000, 0x1000},
    {kMovBStoreGbr, 0xFF00, 0xC000},
    {kMovWStoreGbr, 0xFF00, 0xC100},
    {kMovLStoreGbr, 0xFF00, 0xC200},
    {kMovImm, 0xF000, 0xE000},
    {kMovWLoadPc, 0xF000, 0x9000},
    {kMovLLoadPc, 0xF000, 0xD000},
    {kMova, 0xFF00, 0xC700},
    {kMovt, 0xF0FF, 0x0029},
    {kClrt, 0xFFFF, 0x0008},
    {kSett, 0xFFFF, 0x0018},
    {kExtuB, 0xF00F, 0x600C},
    {kExtuW, 0xF00F, 0x600D},
    {kExtsB, 0xF00F, 0x600E},
    {kExtsW, 0xF00F, 0x600F},
    {kSwapB, 0xF00F, 0x6008},
    {kSwapW, 0xF00F, 0x6009},
    {kXtrct, 0xF00F, 0x200D},
    {kLdcGbr, 0xF0FF, 0x401E},
    {kLdcSr, 0xF0FF, 0x400E},
    {kLdcVbr, 0xF0FF, 0x402E},
    {kLdsMach, 0xF0FF, 0x400A},
    {kLdsMacl, 0xF0FF, 0x401A},
    {kLdsPr, 0xF0FF, 0x402A},
    {kStcGbr, 0xF0FF, 0x0012},
    {kStcSr, 0xF0FF, 0x0002},
    {kStcVbr, 0xF0FF, 0x0022},
    {kStsMach, 0xF0FF, 0x000A},
    {kStsMacl, 0xF0FF, 0x001A},
    {kStsPr, 0xF0FF, 0x002A},
    {kLdcLGbr, 0xF0FF, 0x4017},
    {kLdcLSr, 0xF0FF, 0x4007},
    {kLdcLVbr, 0xF0FF, 0x4027},
    {kLdsLMach, 0xF0FF, 0x4006},
    {kLdsLMacl, 0xF0FF, 0x4016},
    {kLdsLPr, 0xF0FF, 0x4026},
    {kStcLGbr, 0xF0FF, 0x4013},
    {kStcLSr, 0xF0FF, 0x4003},
    {kStcLVbr, 0xF0FF, 0x4023},
    {kStsLMach, 0xF0FF, 0x4002},
    {kStsLMacl, 0xF0FF, 0x4012},
    {kStsLPr, 0xF0FF, 0x4022},
    {kAdd, 0xF00F, 0x300C},
    {kAddImm, 0xF000, 0x7000},
    {kAddc, 0xF00F, 0x300E},
    {kAddv, 0xF00F, 0x300F},
    {kAnd, 0xF00F, 0x2009},
    {kAndImm, 0xFF00, 0xC900},
    {kAndB, 0xFF00, 0xCD00},
    {kNeg, 0xF00F, 0x600B},
    {kNegc, 0xF00F, 0x600A},
    {kNot, 0xF00F, 0x6007},
    {kOr, 0xF00F, 0x200B},
    {kOrImm, 0xFF00, 0xCB00},
    {kOrB, 0xFF00, 0xCF00},
    {kRotcl, 0xF0FF, 0x4024},
    {kRotcr, 0xF0FF, 0x4025},
    {kRotl, 0xF0FF, 0x4004},
    {kRotr, 0xF0FF, 0x4005},
    {kShal, 0xF0FF, 0x4020},
    {kShar, 0xF0FF, 0x4021},
    {kShll, 0xF0FF, 0x4000},
    {kShll2, 0xF0FF, 0x4008},
    {kShll8, 0xF0FF, 0x4018},
    {kShll16, 0xF0FF, 0x4028},
    {kShlr, 0xF0FF, 0x4001},
    {kShlr2, 0xF0FF, 0x4009},
    {kShlr8, 0xF0FF, 0x4019},
    {kShlr16, 0xF0FF, 0x4029},
    {kSub, 0xF00F, 0x3008},
    {kSubc, 0xF00F, 0x300A},
    {kSubv, 0xF00F, 0x300B},
    {kXor, 0xF00F, 0x200A},
    {kXorImm, 0xFF00, 0xCA00},
    {kXorB, 0xFF00, 0xCE00},
    {kDt, 0xF0FF, 0x4010},
    {kClrmac, 0xFFFF, 0x0028},
    {kMacW, 0xF00F, 0x400F},
    {kMacL, 0xF00F, 0x000F},
    {kMulL, 0xF00F, 0x0007},
    {kMulsW, 0xF00F, 0x200F},
    {kMuluW, 0xF00F, 0x200E},
    {kDmulsL, 0xF00F, 0x300D},
    {kDmuluL, 0xF00F, 0x3005},
    {kDiv0s, 0xF00F, 0x2007},
    {kDiv0u, 0xFFFF, 0x0019},
    {kDiv1, 0xF00F, 0x3004},
    {kCmpEqImm, 0xFF00, 0x8800},
    {kCmpEq, 0xF00F, 0x3000},
    {kCmpGe, 0xF00F, 0x3003},
    {kCmpGt, 0xF00F, 0x3007},
    {kCmpHi, 0xF00F, 0x3006},
    {kCmpHs, 0xF00F, 0x3002},
    {kCmpPl, 0xF0FF, 0x4015},
    {kCmpPz, 0xF0FF, 0x4011},
    {kCmpStr, 0xF00F, 0x200C},
    {kTasB, 0xF0FF, 0x401B},
    {kTst, 0xF00F, 0x2008},
    {kTstImm, 0xFF00, 0xC800},
    {kTstB, 0xFF00, 0xCC00},
    {kBf, 0xFF00, 0x8B00},
    {kBfS, 0xFF00, 0x8F00},
    {kBt, 0xFF00, 0x8900},
    {kBtS, 0xFF00, 0x8D00},
    {kBra, 0xF000, 0xA000},
    {kBraf, 0xF0FF, 0x0023},
    {kBsr, 0xF000, 0xB000},
    {kBsrf, 0xF0FF, 0x0003},
    {kJmp, 0xF0FF, 0x402B},
    {kJsr, 0xF0FF, 0x400B},
    {kTrapa, 0xFF00, 0xC300},
    {kRte, 0xFFFF, 0x002B},
    {kRts, 0xFFFF, 0x000B},
}};

// A match bit outside the mask could never compare equal under the decode rule, and BuildKinds
// would still file the row under wrong opcodes. The second test rules that out.
constexpr bool RowsInOrder() {
  for (std::size_t i = 0; i < kPatterns.size(); ++i)
    if (kPatterns[i].kind != i || (kPatterns[i].match & ~kPatterns[i].mask) != 0) return false;
  return true;
}
// Stops the build when Op and the rows drift apart, for instance after a kind is inserted in only
// one of them.
static_assert(RowsInOrder(), "row i must have kind i and a match inside its mask");

// Kinds without a case of their own cost 1 cycle, kIllegal included, unless they fall in the
// branch range tested at the end.
constexpr uint8_t CostOf(uint8_t kind) {
  switch (kind) {
    case kMulL:
    case kDmulsL:
    case kDmuluL:
    case kRts:
      return 2;
    case kLdcLGbr:
    case kLdcLSr:
    case kLdcLVbr:
    case kStcLGbr:
    case kStcLSr:
    case kStcLVbr:
    case kAndB:
    case kOrB:
    case kXorB:
    case kTstB:
    case kMacW:
    case kMacL:
      return 3;
    case kTasB:
    case kRte:
      return 4;
    default:
      // Relies on BF through JSR being consecutive in Op. A kind inserted between them would cost
      // 2 without any warning. TRAPA comes right after the range and costs 1, while RTE and RTS
      // have their own cases above.
      return (kind >= kBf && kind <= kJsr) ? 2 : 1;
  }
}

// Fill from the last row to the first, so that the first matching row wins. Each row visits
// only the opcodes it matches (all subsets of its free bits).
constexpr std::array<uint8_t, 65536> BuildKinds() {
  std::array<uint8_t, 65536> kinds{};
  // Zero is the number of kNop, so without this fill an opcode that no row covers would decode as
  // NOP instead of kIllegal.
  for (auto& k : kinds) k = kIllegal;
  for (std::size_t row = kPatterns.size(); row-- > 0;) {
    // The zero bits of the mask are the operand bits. Mask 0xF0FF gives 0x0F00, so such a row
    // covers 16 opcodes.
    const uint16_t free = static_cast<uint16_t>(~kPatterns[row].mask);
    uint16_t sub = 0;
    do {
      kinds[kPatterns[row].match | sub] = kPatterns[row].kind;
      // Steps to the next subset of the free bits. With free = 0x0F00, sub runs 0, 0x100, 0x200 up
      // to 0xF00 and then wraps to 0, which ends the loop. A fully fixed row has free = 0 and
      // stores its one opcode, because the body runs before the test.
      sub = static_cast<uint16_t>((sub - free) & free);
    } while (sub != 0);
  }
  return kinds;
}

constexpr std::array<uint8_t, 65536> BuildCycles(const std::array<uint8_t, 65536>& kinds) {
  std::array<uint8_t, 65536> cycles{};
  for (std::size_t i = 0; i < cycles.size(); ++i) cycles[i] = CostOf(kinds[i]);
  return cycles;
}

constexpr std::array<uint8_t, 65536> kKinds = BuildKinds();

}  // namespace

// The extern declarations in the header give these const arrays external linkage, and constinit
// makes the build fail if one of them ever needed run-time initialisation.
constinit const std::array<OpPattern, 142> kOpPatterns = kPatterns;
constinit const std::array<uint8_t, 65536> g_opKinds = kKinds;
constinit const std::array<uint8_t, 65536> g_opCycles = BuildCycles(kKinds);

uint8_t KindCycles(Op kind) { return CostOf(kind); }

}  // namespace quorvalin::machine
