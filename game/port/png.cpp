/*
 * Builds a PNG in memory and hands the finished bytes to ReplaceFile. EncodePng unpacks the pixels
 * into RGB rows, compresses them with zlib and wraps the result through Chunk, which uses Put32
 * for its numbers. An empty vector signals failed compression, and WritePng then writes nothing.
 */
#include "game/port/png.h"

#include "common/replace_file.h"

#include <zlib.h>

#include <cstdio>
#include <string>

namespace port {
namespace {

// High byte first, as PNG requires: 704 (0x2C0) becomes 00 00 02 C0.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char type[5], const uint8_t* data, size_t size) {
  Put32(out, static_cast<uint32_t>(size));
  // The length counts the data alone, but the CRC covers type and data, so its start is marked
  // after the length.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(4 + size));
  Put32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> EncodePng(const uint32_t* pixels, unsigned width, unsigned height) {
  std::vector<uint8_t> raw;
  // One filter byte plus three per pixel in each row: 704x448 takes 2113 * 448 = 946624 bytes.
  raw.reserve((size_t{width} * 3 + 1) * height);
  for (unsigned y = 0; y < height; ++y) {
    raw.push_back(0);  // filter type: none
    for (unsigned x = 0; x < width; ++x) {
      const uint32_t p = pixels[size_t{y} * width + x];
      // Low byte first gives red, green, blue: 0xFF112233 is stored as 33 22 11.
      raw.push_back(static_cast<uint8_t>(p));
      raw.push_back(static_cast<uint8_t>(p >> 8));
      raw.push_back(static_cast<uint8_t>(p >> 16));
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    return {};
  // compress2 has replaced the upper bound with the real size; untrimmed, the IDAT chunk would
  // carry unused bytes.
  packed.resize(packedSize);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  Put32(header, width);
  Put32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // depth 8, RGB, deflate, no filter, no interlace
  Chunk(out, "IHDR", header.data(), header.size());
  Chunk(out, "IDAT", packed.data(), packed.size());
  Chunk(out, "IEND", nullptr, 0);
  return out;
}

void WritePng(const char* path, const uint32_t* pixels, unsigned width, unsigned height) {
  const std::vector<uint8_t> png = EncodePng(pixels, width, height);
  if (!png.empty()) razori::ReplaceFile(path, png.data(), png.size());
}

}  // namespace port
