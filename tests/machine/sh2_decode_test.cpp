/*
 * Checks the opcode tables g_opKinds and g_opCycles from three independent sides. An exhaustive
 * sweep replays the first-match search over kOpPatterns, a hand-written list pins chosen opcodes
 * to kinds and costs, and a fixture assembled outside this code pins the kind numbering. The sweep
 * alone would accept a wrong pattern row, since it derives its expectation from the same rows; the
 * other two sources catch that.
 */
#include <gtest/gtest.h>

#include "game/machine/sh2_decode.h"

namespace quorvalin::machine {
namespace {

TEST(Sh2Decode, EveryOpcodeTakesTheFirstMatchingRow) {
  // The counter is wider than an opcode on purpose: a uint16_t would wrap from 65535 to 0 and the
  // loop would never end.
  for (uint32_t op = 0; op < 65536; ++op) {
    // Stays in force when no row matches, so opcodes outside the pattern list must decode as
    // kIllegal.
    uint8_t expected = kIllegal;
    for (const OpPattern& p : kOpPatterns) {
      if ((op & p.mask) == p.match) {
        expected = p.kind;
        break;
      }
    }
    // ASSERT rather than EXPECT, so a broken table stops at its first bad opcode instead of
    // printing up to 65536 failures.
    ASSERT_EQ(g_opKinds[op], expected) << std::hex << op;
    ASSERT_EQ(g_opCycles[op], KindCycles(static_cast<Op>(expected))) << std::hex << op;
  }
}

// A row's position doubles as its kind number, so inserting or reordering a row means renumbering
// the kinds with it.
TEST(Sh2Decode, RowsAreNumberedByKind) {
  for (size_t i = 0; i < kOpPatterns.size(); ++i) EXPECT_EQ(kOpPatterns[i].kind, i);
}

// Opcodes written out by hand from the instruction set, with their kind and cost.
TEST(Sh2Decode, KnownOpcodes) {
  struct Case {
    uint16_t op;
    Op kind;
    int cycles;
  };
  const Case cases[] = {
      {0x0000, kIllegal, 1}, {0xFFFF, kIllegal, 1}, {0x0009, kNop, 1},
      {0x002B, kRte, 4},     {0x000B, kRts, 2},     {0x0019, kDiv0u, 1},
      {0x001B, kSleep, 1},   {0x6123, kMov, 1},     {0x200D, kXtrct, 1},
      {0x4110, kDt, 1},      {0x0028, kClrmac, 1},  {0x412F, kMacW, 3},
      {0x012F, kMacL, 3},    {0x0127, kMulL, 2},    {0x212F, kMulsW, 1},
      {0x212E, kMuluW, 1},   {0x312D, kDmulsL, 2},  {0x3125, kDmuluL, 2},
      {0x2127, kDiv0s, 1},   {0x3124, kDiv1, 1},    {0x8805, kCmpEqImm, 1},
      {0x212C, kCmpStr, 1},  {0x411B, kTasB, 4},    {0x2128, kTst, 1},
      {0xCC01, kTstB, 3},    {0xCD01, kAndB, 3},    {0xCF01, kOrB, 3},
      {0xCE01, kXorB, 3},    {0x8B00, kBf, 2},      {0x8F00, kBfS, 2},
      {0x8900, kBt, 2},      {0x8D00, kBtS, 2},     {0xA000, kBra, 2},
      {0x0123, kBraf, 2},    {0xB000, kBsr, 2},     {0x0103, kBsrf, 2},
      {0x412B, kJmp, 2},     {0x410B, kJsr, 2},     {0xC305, kTrapa, 1},
      {0x4107, kLdcLSr, 3},  {0x4103, kStcLSr, 3},  {0x4126, kLdsLPr, 1},
      {0x4122, kStsLPr, 1},  {0x410E, kLdcSr, 1},   {0x6128, kSwapB, 1},
      {0x6129, kSwapW, 1},   {0x600E, kExtsB, 1},   {0xC712, kMova, 1},
      {0x9012, kMovWLoadPc, 1}, {0xD012, kMovLLoadPc, 1}, {0x0129, kMovt, 1},
      {0x4120, kShal, 1},    {0x4121, kShar, 1},    {0x4100, kShll, 1},
      {0x4128, kShll16, 1},  {0x4129, kShlr16, 1},  {0x300B, kSubv, 1},
      {0x600A, kNegc, 1},    {0x4124, kRotcl, 1},   {0x4115, kCmpPl, 1},
      {0x4111, kCmpPz, 1},   {0x3126, kCmpHi, 1},   {0x0120, kIllegal, 1},
      {0xF000, kIllegal, 1}, {0x4100 | 0x0E, kLdcSr, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g_opKinds[c.op], c.kind) << std::hex << c.op;
    EXPECT_EQ(g_opCycles[c.op], c.cycles) << std::hex << c.op;
  }
}

TEST(Sh2Decode, IllegalInSlotCoversBranchesAndIllegal) {
  for (int k = 0; k < kOpKindCount; ++k)
    EXPECT_EQ(IllegalInSlot(static_cast<Op>(k)), k >= kBf) << k;
  // Plain numbers pin the boundary: if kinds were renumbered, the loop above would follow kBf and
  // still pass, while these lines would fail.
  EXPECT_FALSE(IllegalInSlot(static_cast<Op>(128)));
  EXPECT_TRUE(IllegalInSlot(static_cast<Op>(129)));
  EXPECT_TRUE(IllegalInSlot(static_cast<Op>(142)));
}

}  // namespace
}  // namespace quorvalin::machine

#include "tests/fixture_path.h"

namespace quorvalin::machine {
namespace {

// The assembler's encoding of one instruction of every kind, in kind order: an independent check
// of the numbering.
TEST(Sh2Decode, AssembledInstructionsDecodeToTheirKinds) {
  const std::vector<uint8_t> code = test::ReadFixture("sh2/kinds.bin");
  // Must stop the test when it fails, because the loop below indexes up to byte 283 without a
  // bounds check.
  ASSERT_GE(code.size(), 142u * 2) << test::FixturePath("sh2/kinds.bin");
  for (int k = 0; k < 142; ++k) {
    // The fixture stores opcodes high byte first: bytes 00 09 make 0x0009.
    const uint16_t op = static_cast<uint16_t>(code[2 * k] << 8 | code[2 * k + 1]);
    EXPECT_EQ(g_opKinds[op], k) << "opcode " << std::hex << op;
  }
}

}  // namespace
}  // namespace quorvalin::machine
