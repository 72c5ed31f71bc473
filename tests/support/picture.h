#pragma once
// Pictures in tests: PNG files read and written, and comparison with committed baselines.
//
// A baseline lives at tests/<folder>/baselines/<name>.png in the source tree and is named
// "folder/name". With QUORVALIN_UPDATE_BASELINES=1 in the environment MatchesBaseline writes the
// picture as the new baseline and passes; look at every rewritten baseline before committing it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvalin::test {

// Pixel words with red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  Picture() = default;
  Picture(int w, int h, uint32_t fill = 0xFF000000u)
      : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
  uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Reads an 8-bit RGB or RGBA PNG (any filter, not interlaced). Alpha becomes 0xFF for RGB.
bool ReadPng(const std::filesystem::path& path, Picture& picture, std::string* error = nullptr);

// Writes the picture as an 8-bit RGB PNG (alpha dropped) through the game program's writer.
bool WritePicturePng(const std::filesystem::path& path, const Picture& picture);

// The source tree's file for a baseline name "folder/name".
std::filesystem::path BaselinePath(const std::string& name);

// Compares red, green and blue of every pixel with the baseline (alpha is not stored).
::testing::AssertionResult MatchesBaseline(const std::string& name, const Picture& picture);

}  // namespace quorvalin::test
