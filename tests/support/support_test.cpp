/*
 * Tests the test helpers themselves: the temporary folder's lifetime, the PNG reader and writer,
 * and the baseline check's failure message. The reader is fed files from the project's own writer,
 * a file assembled by hand with every row filter, and broken or absent files. Files the tests make
 * themselves live in a TempDir, so they go when the test ends.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace quorvalin::test {
namespace {

TEST(TempDir, IsPrivateUniqueAndRemovedWithItsContents) {
  std::filesystem::path kept;
  {
    TempDir a("support-test"), b("support-test");
    ASSERT_FALSE(a.path().empty());
    EXPECT_NE(a.path(), b.path());
    std::filesystem::create_directories(a / "sub");
    std::ofstream(a / "sub" / "file") << "x";
    // Without write and search permission on "sub" an ordinary user cannot delete the file in it,
    // so the destructor has to restore the permissions first.
    std::filesystem::permissions(a / "sub", std::filesystem::perms::owner_read);
    // Copied out because a is gone after the closing brace.
    kept = a.path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(Picture, WrittenPngReadsBackAndAlphaBecomesOpaque) {
  TempDir dir("support-test");
  Picture p(3, 2);
  // The alpha bytes vary on purpose: 0x1200FF00 must come back as 0xFF00FF00.
  const uint32_t words[6] = {0x000000FF, 0x1200FF00, 0xFFFF0000,
                             0x00332211, 0x80665544, 0xFF998877};
  for (int i = 0; i < 6; ++i) p.pixels[size_t(i)] = words[i];
  ASSERT_TRUE(WritePicturePng(dir / "p.png", p));
  Picture back;
  std::string error;
  ASSERT_TRUE(ReadPng(dir / "p.png", back, &error)) << error;
  ASSERT_EQ(back.width, 3);
  ASSERT_EQ(back.height, 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.pixels[size_t(i)], words[i] | 0xFF000000u) << i;
}

// Filtered rows as other encoders write them (Sub, Up, Average, Paeth) decode to the same pixels.
TEST(Picture, ReadsEveryRowFilter) {
  TempDir dir("support-test");
  const int w = 4, h = 5;
  std::vector<uint8_t> plain(size_t(w) * 3 * h);
  // The bytes wrap, as at i=7 where 270 becomes 14, so neighbours differ and a wrong predictor
  // shows up.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 37 + 11);
  std::vector<uint8_t> raw;
  const size_t stride = size_t(w) * 3;
  for (int y = 0; y < h; ++y) {
    // Row y uses filter y, so the five rows cover filters 0 to 4. Changing h changes that
    // coverage.
    const uint8_t filter = uint8_t(y);
    raw.push_back(filter);
    for (size_t i = 0; i < stride; ++i) {
      const int x = plain[size_t(y) * stride + i];
      // Predictions use the unfiltered bytes, which are what the decoder has rebuilt by the time
      // it reaches this one.
      const int a = i >= 3 ? plain[size_t(y) * stride + i - 3] : 0;
      const int b = y ? plain[size_t(y - 1) * stride + i] : 0;
      const int c = (y && i >= 3) ? plain[size_t(y - 1) * stride + i - 3] : 0;
      int pred = 0;
      if (filter == 1) pred = a;
      if (filter == 2) pred = b;
      if (filter == 3) pred = (a + b) / 2;
      if (filter == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      // The difference wraps modulo 256: 5 - 9 is stored as 252, and the decoder's 252 + 9 = 261
      // wraps back to 5.
      raw.push_back(uint8_t(x - pred));
    }
  }
  // compressBound gives the worst case; the buffer is cut to the real length after compressing.
  std::vector<uint8_t> z(compressBound(raw.size()));
  uLongf zsize = z.size();
  ASSERT_EQ(compress(z.data(), &zsize, raw.data(), raw.size()), Z_OK);
  z.resize(zsize);
  std::string file("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&file](const char* type, const std::vector<uint8_t>& data) {
    auto be = [&file](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) file.push_back(char(v >> s));
    };
    be(uint32_t(data.size()));
    std::string body(type, 4);
    body.append(data.begin(), data.end());
    file += body;
    // The CRC covers the type and the data but not the length, which is why body is built
    // separately.
    be(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  };
  // w and h fill only the lowest byte of their fields, so they must stay constants below 256.
  chunk("IHDR", {0, 0, 0, w, 0, 0, 0, h, 8, 2, 0, 0, 0});
  chunk("IDAT", z);
  chunk("IEND", {});
  std::ofstream(dir / "f.png", std::ios::binary) << file;
  Picture back;
  std::string error;
  ASSERT_TRUE(ReadPng(dir / "f.png", back, &error)) << error;
  for (size_t p = 0; p < size_t(w * h); ++p) {
    const uint32_t want =
        plain[p * 3] | plain[p * 3 + 1] << 8 | plain[p * 3 + 2] << 16 | 0xFF000000u;
    EXPECT_EQ(back.pixels[p], want) << p;
  }
}

TEST(Picture, BadFilesAreNamedNotRead) {
  TempDir dir("support-test");
  std::ofstream(dir / "junk.png") << "not a png at all";
  // The explicit 16 keeps the zero bytes in the string. The file stops after the chunk type, too
  // short for ReadPng's loop to run even once, so it fails for lack of an IHDR.
  std::ofstream(dir / "cut.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  Picture p;
  std::string error;
  EXPECT_FALSE(ReadPng(dir / "missing.png", p, &error));
  EXPECT_NE(error.find("missing.png"), std::string::npos);
  EXPECT_FALSE(ReadPng(dir / "junk.png", p, &error));
  EXPECT_NE(error.find("not a PNG"), std::string::npos);
  EXPECT_FALSE(ReadPng(dir / "cut.png", p, &error));
}

TEST(Picture, MissingBaselineFailsAndNamesWhereThePictureWent) {
  // The 2x2 picture passes the check for missing pixels, so in a normal run the absent file is
  // what fails.
  const auto result = MatchesBaseline("support/no_such_baseline", Picture(2, 2));
  if (std::getenv("QUORVALIN_UPDATE_BASELINES")) GTEST_SKIP() << "baselines are being rewritten";
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("no_such_baseline.actual.png"), std::string::npos);
}

}  // namespace
}  // namespace quorvalin::test
