// A mutation loop over the disc readers: the file-system fixture's image with damaged bytes and
// directory fields, and cue sheets built from damaged lines. Every input must open or be
// refused with a message, without a crash, a hang or an allocation past the image; the
// sanitizer build checks the rest. The mutations come from a fixed seed, so a run is repeatable;
// QUORVALIN_FUZZ_ITERATIONS and QUORVALIN_FUZZ_SEED run it longer or differently by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "game/port/disc_files.h"
#include "tests/fixture_path.h"
#include "tests/support/temp_dir.h"

namespace port {
namespace {

namespace fs = std::filesystem;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Opens the image and reads every file it names: nothing may fail but by returning false.
void Exercise(const std::string& path) {
  DiscFiles disc;
  if (!disc.Open(path)) {
    ASSERT_FALSE(disc.error.empty()) << "a refusal always says why";
    return;
  }
  std::vector<uint8_t> out;
  for (const auto& [name, file] : disc.names) {
    if (disc.Read(name, out)) {
      ASSERT_EQ(out.size(), file.size);
    }
  }
  uint8_t raw[2352];
  for (const DiscImage::Track& t : disc.image.tracks) {
    disc.ReadAudioSector(t.number, 0, raw);
    disc.ReadAudioSector(t.number, 0xFFFFFFFFu, raw);
  }
}

// Values that find boundary faults in sizes and positions.
uint32_t Boundary(std::mt19937_64& random, size_t imageSize) {
  const uint32_t blocks = static_cast<uint32_t>(imageSize / 2048);
  const uint32_t values[] = {0,          1,          2047,          2048,       blocks - 1,
                             blocks,     blocks + 1, 0x7FFFFFFF,    0x80000000, 0xFFFFF800,
                             0xFFFFFFFF, 0xFFFFFFFE, blocks * 2048, 16,         17};
  return values[random() % std::size(values)];
}

TEST(DiscFuzz, DamagedImagesOpenOrAreRefused) {
  const quorvalin::test::TempDir temp("disc-fuzz");
  const std::vector<uint8_t> seed = ReadBytes(quorvalin::test::FixturePath("discs/files.iso"));
  ASSERT_GT(seed.size(), 20u * 2048);
  std::mt19937_64 random(EnvNumber("QUORVALIN_FUZZ_SEED", 11));
  const uint64_t iterations = EnvNumber("QUORVALIN_FUZZ_ITERATIONS", 300);
  const std::string path = (temp / "fuzz.iso").string();
  for (uint64_t i = 0; i < iterations; ++i) {
    std::vector<uint8_t> bytes = seed;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int c = 0; c < changes; ++c) {
      if (bytes.size() < 17 * 2048) break;  // cut short already
      switch (random() % 5) {
        case 0:  // a byte anywhere in the volume descriptors and directories
          bytes[16 * 2048 + random() % (bytes.size() - 16 * 2048)] = static_cast<uint8_t>(random());
          break;
        case 1:
        case 2: {  // a 32-bit field of a directory record or the volume descriptor
          const size_t at = 16 * 2048 + random() % (bytes.size() - 16 * 2048 - 4);
          const uint32_t v = Boundary(random, bytes.size());
          for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
          break;
        }
        case 3:  // a record length or identifier length
          bytes[16 * 2048 + random() % (bytes.size() - 16 * 2048)] =
              static_cast<uint8_t>(random() % 2 ? 0 : 33 + random() % 4);
          break;
        default:  // cut short
          bytes.resize(16 * 2048 + random() % (bytes.size() - 16 * 2048));
          break;
      }
    }
    WriteBytes(path, bytes);
    SCOPED_TRACE(i);
    Exercise(path);
    if (HasFatalFailure()) return;
  }
}

TEST(DiscFuzz, DamagedCueSheetsOpenOrAreRefused) {
  const quorvalin::test::TempDir temp("disc-fuzz");
  fs::copy_file(quorvalin::test::FixturePath("discs/files-2352.bin"), temp / "a.bin");
  fs::copy_file(quorvalin::test::FixturePath("discs/files-audio-2.bin"), temp / "b.bin");
  std::mt19937_64 random(EnvNumber("QUORVALIN_FUZZ_SEED", 11) + 1);
  const uint64_t iterations = EnvNumber("QUORVALIN_FUZZ_ITERATIONS", 300);
  const char* const keywords[] = {"FILE", "TRACK", "INDEX", "PREGAP", "REM", "file", "Track", ""};
  const char* const files[] = {"a.bin",       "\"a.bin\"", "\"b.bin\"", "b.bin", "\"\"",
                               "missing.bin", "\"a.bin",   "/dev/zero", ".",     "\"..\""};
  const char* const modes[] = {"MODE1/2352", "MODE2/2352", "MODE1/2048", "AUDIO",
                               "mode1/2048", "",           "MODE"};
  const char* const ends[] = {"\n", "\r\n", "\r", "", "\n\n"};
  const std::string path = (temp / "fuzz.cue").string();
  for (uint64_t i = 0; i < iterations; ++i) {
    std::string sheet = random() % 8 == 0 ? "\xEF\xBB\xBF" : "";
    const int lines = static_cast<int>(random() % 12);
    for (int l = 0; l < lines; ++l) {
      const std::string keyword = keywords[random() % std::size(keywords)];
      sheet += keyword + " ";
      const std::string upper = keyword.empty() ? "" : std::string(1, keyword[0] & ~0x20);
      if (upper == "F") {
        sheet += std::string(files[random() % std::size(files)]) + " BINARY";
      } else if (upper == "T") {
        sheet += std::to_string(random() % 120) + " " + modes[random() % std::size(modes)];
      } else {
        sheet += std::to_string(random() % 3) + " " + std::to_string(random() % 150) + ":" +
                 std::to_string(random() % 70) + ":" + std::to_string(random() % 90);
        if (random() % 10 == 0) sheet += "99999999999999999999";
      }
      sheet += ends[random() % std::size(ends)];
    }
    if (random() % 6 == 0 && !sheet.empty()) sheet.resize(random() % sheet.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << sheet;
    SCOPED_TRACE(sheet);
    Exercise(path);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace port
