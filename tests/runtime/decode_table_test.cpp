/*
 * Has DumpDecodeTable write its table into temporary folders and checks the bytes, the results on
 * bad paths and the replacement of an older file.
 */
#include "game/runtime/decode_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace quorvalin {
namespace {

// Low byte first, whatever the host's order: the bytes 8E 00 give 142, the kind of opcode 0.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

TEST(DecodeTable, FileLayout) {
  const test::TempDir temp("decode-table");
  const auto path = temp / "decode-table-test.bin";
  ASSERT_TRUE(DumpDecodeTable(path.string()));
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  // One entry for each of the 65536 opcodes in three tables: kinds (2 bytes each) from 0, slots (2
  // bytes each) from 131072, cycles (1 byte each) from 262144. Together 131072 + 131072 + 65536
  // bytes.
  ASSERT_EQ(b.size(), 327680u);
  EXPECT_EQ(b[0], 0x8E);
  EXPECT_EQ(b[1], 0x00);
  struct Case {
    uint16_t op;
    uint16_t kind, slot;
    uint8_t cycles;
  };
  const Case cases[] = {
      {0x000B, 141, 284, 2}, {0x0009, 0, 143, 1}, {0x0000, 142, 284, 1},
      {0x412F, 106, 249, 3}, {0xCC01, 128, 271, 3}, {0x8B00, 129, 284, 2}, {0x002B, 140, 284, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U16(b, c.op * 2), c.kind) << std::hex << c.op;
    EXPECT_EQ(U16(b, 131072 + c.op * 2), c.slot) << std::hex << c.op;
    EXPECT_EQ(b[262144 + c.op], c.cycles) << std::hex << c.op;
  }
}

TEST(DecodeTable, UnwritablePathFailsAndLeavesNothing) {
  EXPECT_FALSE(DumpDecodeTable("/nonexistent-folder/decode.bin"));
  // A folder in place of the file: the rename fails and the temporary file is removed.
  const test::TempDir temp("decode-table");
  const auto& parent = temp.path();
  const auto dir = parent / "table.bin";
  // The inner folder keeps table.bin from being empty, so a plain remove cannot clear it out of
  // the way either.
  std::filesystem::create_directories(dir / "inner");
  EXPECT_FALSE(DumpDecodeTable(dir.string()));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(parent)) ++entries;
  // A temporary file left beside the folder would make this 2.
  EXPECT_EQ(entries, 1u) << "only the folder itself is left";
}

TEST(DecodeTable, ReplacesAnExistingFile) {
  const test::TempDir temp("decode-table");
  const auto path = temp / "decode-table-replace.bin";
  { std::ofstream(path) << "old contents that are longer than nothing"; }
  ASSERT_TRUE(DumpDecodeTable(path.string()));
  EXPECT_EQ(std::filesystem::file_size(path), 327680u);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace quorvalin
