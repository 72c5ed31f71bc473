#pragma once
// SH-2 instruction kinds and the decode tables shared by the interpreter, the runtime, the
// decode-table file and the generated code. A kind is the row number of kOpPatterns; an opcode
// that matches no row is kIllegal. The cost of a kind never depends on operands or outcome.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvalin::machine {

enum Op : uint8_t {
  kNop, kSleep,
  kMov, kMovBLoad, kMovWLoad, kMovLLoad,                    // MOV Rm,Rn; MOV.x @Rm,Rn
  kMovBLoadR0, kMovWLoadR0, kMovLLoadR0,                    // MOV.x @(R0,Rm),Rn
  kMovBLoadDisp, kMovWLoadDisp, kMovLLoadDisp,              // @(disp,Rm)
  kMovBLoadGbr, kMovWLoadGbr, kMovLLoadGbr,                 // @(disp,GBR),R0
  kMovBStoreDec, kMovWStoreDec, kMovLStoreDec,              // Rm,@-Rn
  kMovBLoadInc, kMovWLoadInc, kMovLLoadInc,                 // @Rm+,Rn
  kMovBStore, kMovWStore, kMovLStore,                       // Rm,@Rn
  kMovBStoreR0, kMovWStoreR0, kMovLStoreR0,                 // Rm,@(R0,Rn)
  kMovBStoreDisp, kMovWStoreDisp, kMovLStoreDisp,           // R0/Rm,@(disp,Rn)
  kMovBStoreGbr, kMovWStoreGbr, kMovLStoreGbr,              // R0,@(disp,GBR)
  kMovImm, kMovWLoadPc, kMovLLoadPc, kMova,                 // 33-36
  kMovt, kClrt, kSett,                                      // 37-39
  kExtuB, kExtuW, kExtsB, kExtsW,                           // 40-43
  kSwapB, kSwapW, kXtrct,                                   // 44-46
  kLdcGbr, kLdcSr, kLdcVbr, kLdsMach, kLdsMacl, kLdsPr,     // 47-52
  kStcGbr, kStcSr, kStcVbr, kStsMach, kStsMacl, kStsPr,     // 53-58
  kLdcLGbr, kLdcLSr, kLdcLVbr, kLdsLMach, kLdsLMacl, kLdsLPr,  // 59-64
  kStcLGbr, kStcLSr, kStcLVbr, kStsLMach, kStsLMacl, kStsLPr,  // 65-70
  kAdd, kAddImm, kAddc, kAddv,                              // 71-74
  kAnd, kAndImm, kAndB,                                     // 75-77
  kNeg, kNegc, kNot,                                        // 78-80
  kOr, kOrImm, kOrB,                                        // 81-83
  kRotcl, kRotcr, kRotl, kRotr,                             // 84-87
  kShal, kShar, kShll, kShll2, kShll8, kShll16,             // 88-93
  kShlr, kShlr2, kShlr8, kShlr16,                           // 94-97
  kSub, kSubc, kSubv,                                       // 98-100
  kXor, kXorImm, kXorB,                                     // 101-103
  kDt, kClrmac, kMacW, kMacL, kMulL, kMulsW, kMuluW,        // 104-110
  kDmulsL, kDmuluL, kDiv0s, kDiv0u, kDiv1,                  // 111-115
  kCmpEqImm, kCmpEq, kCmpGe, kCmpGt, kCmpHi, kCmpHs,        // 116-121
  kCmpPl, kCmpPz, kCmpStr, kTasB,                           // 122-125
  kTst, kTstImm, kTstB,                                     // 126-128
  kBf, kBfS, kBt, kBtS, kBra, kBraf, kBsr, kBsrf,           // 129-136
  kJmp, kJsr, kTrapa, kRte, kRts,                           // 137-141
  kIllegal,                                                 // 142
};

inline constexpr int kOpKindCount = 143;  // including kIllegal

struct OpPattern {
  uint8_t kind;
  uint16_t mask;
  uint16_t match;
};

// Row i has kind i; the first row with (opcode & mask) == match decides.
extern const std::array<OpPattern, 142> kOpPatterns;

// Kind and nominal cycle cost of every 16-bit opcode. Constant-initialised, so no start-up code
// can ever see them empty.
extern const std::array<uint8_t, 65536> g_opKinds;
extern const std::array<uint8_t, 65536> g_opCycles;

// Cost of a kind.
uint8_t KindCycles(Op kind);

// True for the kinds that may not stand in a delay slot: branches, jumps, calls, TRAPA, RTE, RTS
// and illegal opcodes (129-142).
constexpr bool IllegalInSlot(Op kind) { return static_cast<uint8_t>(kind + 127) < 14; }

}  // namespace quorvalin::machine
