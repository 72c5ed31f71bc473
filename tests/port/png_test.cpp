#include "game/port/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace port {
namespace {

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Walks the chunks, checks every CRC and returns the inflated image data.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(std::memcmp(png.data(), kSignature, 8), 0);
  std::vector<uint8_t> idat;
  std::vector<std::string> types;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = Be32(png, at);
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    types.push_back(type);
    const uLong crc = crc32(0L, png.data() + at + 4, 4 + len);
    EXPECT_EQ(Be32(png, at + 8 + len), crc) << type;
    if (type == "IHDR") {
      width = Be32(png, at + 8);
      height = Be32(png, at + 12);
      EXPECT_EQ(png[at + 16], 8);
      EXPECT_EQ(png[at + 17], 2);
    }
    if (type == "IDAT") idat.assign(png.begin() + at + 8, png.begin() + at + 8 + len);
    at += 12 + len;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  std::vector<uint8_t> raw((width * 3 + 1) * height + 16);
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, idat.data(), idat.size()), Z_OK);
  raw.resize(size);
  return raw;
}

TEST(Png, PixelsBecomeRgbRowsAndAlphaIsDropped) {
  const uint32_t pixels[6] = {0xFF0000FF, 0x0000FF00, 0x12FF0000, 0x00332211, 0xAA665544, 0xFF998877};
  uint32_t w = 0, h = 0;
  const auto raw = Decode(EncodePng(pixels, 3, 2), w, h);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);
  const std::vector<uint8_t> expected = {0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF,
                                         0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
  EXPECT_EQ(raw, expected);
  uint32_t opaque[6];
  for (int i = 0; i < 6; ++i) opaque[i] = pixels[i] | 0xFF000000u;
  EXPECT_EQ(EncodePng(pixels, 3, 2), EncodePng(opaque, 3, 2));
}

TEST(Png, OnePixelAndWritingAFile) {
  const uint32_t one = 0xFF102030;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(Decode(EncodePng(&one, 1, 1), w, h), (std::vector<uint8_t>{0, 0x30, 0x20, 0x10}));
  const auto path = std::filesystem::temp_directory_path() / ("png-test-" + std::to_string(getpid()) + ".png");
  WritePng(path.c_str(), &one, 1, 1);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, EncodePng(&one, 1, 1));
  std::filesystem::remove(path);
  WritePng("/nonexistent-folder/x.png", &one, 1, 1);  // nothing written, nothing reported
  EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder/x.png.tmp"));
}

}  // namespace
}  // namespace port
