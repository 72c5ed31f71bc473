/*
 * Decodes and writes PNG files for tests and compares a picture with a stored one. MatchesBaseline
 * drives the rest: it finds the file with BaselinePath, then either rewrites it through
 * WritePicturePng or loads it through ReadPng and compares pixel by pixel. When the baseline
 * cannot be read, or differs in size or colour, the picture is first written to the output folder
 * so that the failure message can point at it. ReadPng does its own chunk parsing and row
 * filtering and leaves only the inflating to zlib.
 */
#include "tests/support/picture.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "game/port/png.h"

namespace quorvalin::test {
namespace {

// PNG numbers are big-endian: 00 00 01 40 gives 320. The caller must know that at + 3 is still
// inside b.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The constant false lets a caller set the text and give up in one return statement. A null error
// drops the text.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Picks the neighbour (a left, b above, c above left) nearest to a + b - c. Ties go to a, then b,
// and that order must match the encoder's or the rows decode wrongly. With a=10, b=20, c=12, p is
// 18 and the distances are 8, 2 and 6, so b wins.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

bool ReadPng(const std::filesystem::path& path, Picture& picture, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open " + path.string());
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) {
    return Fail(error, path.string() + " is not a PNG file");
  }
  uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<uint8_t> idat;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = Be32(png, at);
    // The loop condition leaves at least 12 bytes for length, type and CRC, so this subtraction
    // cannot wrap below zero.
    if (len > png.size() - at - 12)
      return Fail(error, path.string() + ": a chunk runs past the end");
    const std::string type(png.begin() + long(at) + 4, png.begin() + long(at) + 8);
    const uint8_t* data = png.data() + at + 8;
    if (type == "IHDR" && len >= 13) {
      width = Be32(png, at + 8);
      height = Be32(png, at + 12);
      // Bit depth, colour type (2 is RGB, 6 is RGBA) and interlace method; the last sits at offset
      // 12, hence the 13 bytes asked for above.
      if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) {
        return Fail(error, path.string() + ": only 8-bit RGB or RGBA without interlace is read");
      }
      channels = data[9] == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // The IDAT chunks are pieces of one zlib stream, so they are joined here and inflated
      // together after the loop.
      idat.insert(idat.end(), data, data + len);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + len;
  }
  // channels stays 0 when no IHDR was met. The size cap comes before the buffers are allocated
  // from these numbers.
  if (channels == 0 || width == 0 || height == 0 || width > 16384 || height > 16384) {
    return Fail(error, path.string() + ": no usable IHDR");
  }
  const size_t stride = size_t(width) * size_t(channels);
  // Each row is preceded by its filter byte: 320x224 in RGB needs (960 + 1) * 224 = 215264 bytes.
  std::vector<uint8_t> raw((stride + 1) * height);
  uLongf size = raw.size();
  // size goes in as the room available and comes back as the bytes written, so a stream that ends
  // early is refused too.
  if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size()) {
    return Fail(error, path.string() + ": the image data does not inflate to its size");
  }
  std::vector<uint8_t> rows(stride * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* src = raw.data() + y * (stride + 1) + 1;
    uint8_t* row = rows.data() + y * stride;
    const uint8_t* up = y ? row - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // Neighbours are decoded bytes of the same channel, one pixel back or one row up, and count
      // as 0 outside the picture. Rows must therefore be decoded top to bottom and left to right.
      const int a = i >= size_t(channels) ? row[i - size_t(channels)] : 0;
      const int b = up ? up[i] : 0;
      const int c = (up && i >= size_t(channels)) ? up[i - size_t(channels)] : 0;
      int v = src[i];
      switch (filter) {
        case 0:
          break;
        case 1:
          v += a;
          break;
        case 2:
          v += b;
          break;
        case 3:
          v += (a + b) / 2;
          break;
        case 4:
          v += Paeth(a, b, c);
          break;
        default:
          return Fail(error, path.string() + ": unknown row filter");
      }
      // Filter sums are taken modulo 256: 250 + 10 is stored as 4.
      row[i] = uint8_t(v);
    }
  }
  // The caller's picture is first touched here, so a failed read leaves it as it was.
  picture = Picture(int(width), int(height));
  for (size_t p = 0; p < picture.pixels.size(); ++p) {
    const uint8_t* px = rows.data() + p * size_t(channels);
    const uint32_t alpha = channels == 4 ? px[3] : 0xFF;
    picture.pixels[p] =
        uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16 | alpha << 24;
  }
  return true;
}

bool WritePicturePng(const std::filesystem::path& path, const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  const std::vector<uint8_t> bytes =
      port::EncodePng(picture.pixels.data(), unsigned(picture.width), unsigned(picture.height));
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Splits at the last slash: "video/gpu_demo_x2" becomes tests/video/baselines/gpu_demo_x2.png. A
// name without a slash goes to tests/baselines.
std::filesystem::path BaselinePath(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash);
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  return std::filesystem::path(QUORVALIN_SOURCE_DIR) / "tests" / folder / "baselines" /
         (file + ".png");
}

::testing::AssertionResult MatchesBaseline(const std::string& name, const Picture& picture) {
  // The fields are public and at() checks no bounds, so the pixel count must be proved to fit the
  // size before the loops below.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != size_t(picture.width) * size_t(picture.height)) {
    return ::testing::AssertionFailure() << name << ": the picture has no pixels";
  }
  const std::filesystem::path baseline = BaselinePath(name);
  const char* update = std::getenv("QUORVALIN_UPDATE_BASELINES");
  // Only the exact value "1" rewrites; with another value the comparison runs as usual.
  if (update && std::strcmp(update, "1") == 0) {
    if (!WritePicturePng(baseline, picture)) {
      return ::testing::AssertionFailure() << "cannot write the baseline " << baseline;
    }
    return ::testing::AssertionSuccess() << "rewrote " << baseline;
  }
  const std::filesystem::path actual =
      std::filesystem::path(QUORVALIN_TEST_OUTPUT_DIR) / (name + ".actual.png");
  Picture expected;
  std::string error;
  if (!ReadPng(baseline, expected, &error)) {
    WritePicturePng(actual, picture);
    return ::testing::AssertionFailure()
           << "no baseline " << baseline << " (" << error << "); the picture is in " << actual
           << "; run with QUORVALIN_UPDATE_BASELINES=1 to make it";
  }
  // Sizes must agree before the loop, which uses the picture's coordinates to index the baseline
  // as well.
  if (expected.width != picture.width || expected.height != picture.height) {
    WritePicturePng(actual, picture);
    return ::testing::AssertionFailure()
           << name << ": the picture is " << picture.width << "x" << picture.height
           << ", the baseline " << expected.width << "x" << expected.height << "; see " << actual;
  }
  size_t differ = 0;
  int firstX = -1, firstY = -1;
  uint32_t got = 0, want = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t a = picture.at(x, y) & 0xFFFFFFu, b = expected.at(x, y) & 0xFFFFFFu;
      if (a == b) continue;
      if (differ++ == 0) firstX = x, firstY = y, got = a, want = b;
    }
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  WritePicturePng(actual, picture);
  char first[96];
  // Red is in the low byte, so the words print as blue, green, red: pure red shows as 0000FF.
  std::snprintf(first, sizeof first, "first at (%d,%d): %06X where the baseline has %06X", firstX,
                firstY, got, want);
  return ::testing::AssertionFailure() << name << ": " << differ << " pixels differ, " << first
                                       << "; the picture is in " << actual;
}

}  // namespace quorvalin::test
