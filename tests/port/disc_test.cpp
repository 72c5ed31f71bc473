#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "game/port/disc_files.h"
#include "game/port/disc_image.h"
#include "tests/fixture_path.h"

namespace port {
namespace {

namespace fs = std::filesystem;
using quorvalin::test::FixturePath;

std::vector<uint8_t> Pattern(const std::string& name, size_t size) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i * 7 + name.size());
  return v;
}

struct TempDir {
  fs::path dir = fs::temp_directory_path() /
                 ("disc-test-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(dir); }
  ~TempDir() { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  // A file of zeros, sparse where the file system allows.
  std::string Sized(const std::string& name, size_t size) {
    const std::string path = Write(name, "");
    fs::resize_file(path, size);
    return path;
  }
};

TEST(DiscFiles, EveryImageFormOpensTheSameFileSystem) {
  for (const char* form : {"files.iso", "files-2048.cue", "files-2352.cue", "files-audio.cue"}) {
    SCOPED_TRACE(form);
    DiscFiles disc;
    ASSERT_TRUE(disc.Open(FixturePath(std::string("discs/") + form)));
    std::vector<uint8_t> out;
    ASSERT_TRUE(disc.Read("DATA.BIN", out));
    EXPECT_EQ(out, Pattern("DATA.BIN", 5000)) << "the root's DATA.BIN wins over SUB/DATA.BIN";
    ASSERT_TRUE(disc.Read("onlysub.bin", out));
    EXPECT_EQ(out, Pattern("SUB/ONLYSUB.BIN", 12));
    ASSERT_TRUE(disc.Read("0.BIN", out));
    EXPECT_FALSE(disc.Read("0.BIN;1", out));
    std::vector<uint8_t> first;
    ASSERT_TRUE(disc.ReadFirstFile(first));
    EXPECT_EQ(first, out);
    ASSERT_TRUE(disc.Read("EMPTY.BIN", out));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(disc.Read("ODD.BIN", out));
    EXPECT_EQ(out.size(), 2049u);
    EXPECT_TRUE(disc.Read("LEVEL8.BIN", out)) << "eight levels below the root are read";
    EXPECT_FALSE(disc.Read("LEVEL9.BIN", out)) << "nine are not";
    EXPECT_EQ(std::memcmp(disc.systemArea.data(), "SEGA SEGASATURN ", 16), 0);
    EXPECT_EQ(disc.systemArea.size(), 32768u);
  }
}

TEST(DiscFiles, AudioTrackOfTheCueSheet) {
  DiscFiles disc;
  ASSERT_TRUE(disc.Open(FixturePath("discs/files-audio.cue")));
  ASSERT_EQ(disc.image.tracks.size(), 2u);
  EXPECT_EQ(disc.AudioSectors(2), 300u);
  EXPECT_EQ(disc.AudioSectors(1), 0u) << "a data track";
  EXPECT_EQ(disc.AudioSectors(3), 0u);
  uint8_t raw[2352];
  EXPECT_TRUE(disc.ReadAudioSector(2, 299, raw));
  EXPECT_FALSE(disc.ReadAudioSector(2, 300, raw));
  EXPECT_FALSE(disc.ReadAudioSector(1, 0, raw));
  uint8_t data[2048];
  EXPECT_FALSE(disc.image.ReadUserData(disc.image.tracks[1].first, data)) << "audio has no user data";
  EXPECT_EQ(disc.image.leadOut, disc.image.tracks[1].last + 1);
}

TEST(DiscFiles, RefusesWhatIsNotASaturnDisc) {
  TempDir t;
  // A valid ISO 9660 volume without the Saturn system area.
  std::vector<uint8_t> iso;
  {
    std::ifstream in(FixturePath("discs/files.iso"), std::ios::binary);
    iso.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(iso.size(), 40000u);
  iso[0] = 'X';
  const std::string bad = (t.dir / "bad.iso").string();
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<char*>(iso.data()), iso.size());
  DiscFiles a;
  EXPECT_FALSE(a.Open(bad));
  DiscFiles b;
  EXPECT_FALSE(b.Open(t.Sized("short.iso", 1000)));
  DiscFiles c;
  EXPECT_FALSE(c.Open((t.dir / "missing.cue").string()));
}

TEST(DiscImage, ChoosesTheLayoutByExtension) {
  TempDir t;
  struct Case {
    const char* name;
    bool opens;
    uint32_t sectorSize, dataOffset, last;
  };
  t.Sized("a.ISO", 2048 * 3);
  t.Sized("b.bin", 2352 * 3 + 100);
  t.Sized("c", 2352 * 2);
  t.Sized("d.cue.bin", 2352);
  t.Sized("e.iso", 100);
  const Case cases[] = {
      {"a.ISO", true, 2048, 0, 152}, {"b.bin", true, 2352, 16, 152}, {"c", true, 2352, 16, 151},
      {"d.cue.bin", true, 2352, 16, 150}, {"e.iso", false, 2048, 0, 149},
  };
  for (const Case& c : cases) {
    DiscImage image;
    EXPECT_EQ(image.Open((t.dir / c.name).string()), c.opens) << c.name;
    ASSERT_EQ(image.tracks.size(), 1u) << c.name;
    EXPECT_EQ(image.tracks[0].sectorSize, c.sectorSize) << c.name;
    EXPECT_EQ(image.tracks[0].dataOffset, c.dataOffset) << c.name;
    EXPECT_EQ(image.tracks[0].first, 150u) << c.name;
    EXPECT_EQ(image.tracks[0].last, c.last) << c.name;
  }
}

TEST(DiscImage, CueSheets) {
  TempDir t;
  t.Sized("one.bin", 2352 * 45000 + 2352 * 10 + 7);
  t.Sized("data one.bin", 2352 * 20 + 5);
  t.Sized("two.bin", 2352 * 4);
  struct Track {
    int number;
    bool audio;
    uint32_t first, last, sectorSize, dataOffset;
    uint64_t fileOffset;
  };
  struct Case {
    const char* name;
    std::string sheet;
    bool opens;
    std::vector<Track> tracks;
  };
  const Case cases[] = {
      {"UPPER.CUE",
       "FILE \"one.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
       "  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n    INDEX 00 09:58:00\r\n    INDEX 01 10:00:00\r\n",
       true,
       {{1, false, 150, 45149, 2352, 16, 0}, {2, true, 45150, 150 + 45010 - 1, 2352, 16, 45000ull * 2352}}},
      {"two files.cue",
       "REM a comment\nFILE \"data one.bin\" BINARY\nTRACK 1 MODE2/2352\nINDEX 1 00:00:00\n"
       "FILE two.bin BINARY\nTRACK 2 MODE1/2048\nINDEX 1 00:00:01",
       true,
       {{1, false, 150, 169, 2352, 24, 0}, {2, false, 170 + 1, 170 + 4 - 1, 2048, 0, 2048}}},
      {"lower.cue", "file \"one.bin\" binary\ntrack 01 mode1/2352\nindex 01 00:00:00\n", false, {}},
      {"missing.cue", "FILE \"nope.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscImage image;
    EXPECT_EQ(image.Open(t.Write(c.name, c.sheet)), c.opens);
    ASSERT_EQ(image.tracks.size(), c.tracks.size());
    for (size_t i = 0; i < c.tracks.size(); ++i) {
      const Track& want = c.tracks[i];
      const DiscImage::Track& got = image.tracks[i];
      EXPECT_EQ(got.number, want.number) << i;
      EXPECT_EQ(got.audio, want.audio) << i;
      EXPECT_EQ(got.first, want.first) << i;
      EXPECT_EQ(got.last, want.last) << i;
      EXPECT_EQ(got.sectorSize, want.sectorSize) << i;
      EXPECT_EQ(got.dataOffset, want.dataOffset) << i;
      EXPECT_EQ(got.fileOffset, want.fileOffset) << i;
    }
  }
}

TEST(DiscImage, ExtensionIsFromTheLastDotOfTheName) {
  TempDir t;
  t.Sized("data.bin", 2352 * 4);
  // A name that is nothing but its extension is still a cue sheet or a cooked image.
  const std::string sheet = t.Write(".cue", "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
  DiscImage cue;
  EXPECT_TRUE(cue.Open(sheet));
  ASSERT_EQ(cue.tracks.size(), 1u);
  EXPECT_EQ(cue.tracks[0].last, 153u);
  t.Sized(".ISO", 2048 * 2);
  DiscImage iso;
  EXPECT_TRUE(iso.Open((t.dir / ".ISO").string()));
  ASSERT_EQ(iso.tracks.size(), 1u);
  EXPECT_EQ(iso.tracks[0].sectorSize, 2048u);
}

TEST(DiscImage, IndexTimeSeparatorsAreAnyCharacter) {
  TempDir t;
  t.Sized("data.bin", 2352 * 100);
  struct Case {
    const char* index;
    uint32_t first;
  };
  const Case cases[] = {
      {"INDEX 01 00:00:05", 155}, {"INDEX 01 00 00 05", 155}, {"INDEX 01 00.01-02", 150 + 77},
      {"INDEX 1 0:0:9", 159},     {"INDEX 00 00:00:05", 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    DiscImage image;
    const std::string sheet =
        t.Write("s.cue", std::string("FILE data.bin BINARY\nTRACK 01 MODE1/2352\n") + c.index + "\n");
    ASSERT_TRUE(image.Open(sheet));
    ASSERT_EQ(image.tracks.size(), 1u);
    EXPECT_EQ(image.tracks[0].first, c.first);
  }
}

TEST(DiscImage, ReadsStayInsideTheTracks) {
  DiscImage image;
  ASSERT_TRUE(image.Open(FixturePath("discs/files.iso")));
  uint8_t data[2048], raw[2352];
  EXPECT_FALSE(image.ReadUserData(149, data));
  EXPECT_FALSE(image.ReadUserData(image.leadOut, data));
  EXPECT_FALSE(image.ReadUserData(0xFFFFFFFF, data));
  ASSERT_TRUE(image.ReadUserData(150, data));
  EXPECT_EQ(std::memcmp(data, "SEGA SEGASATURN ", 16), 0);
  ASSERT_TRUE(image.ReadRaw(image.tracks[0], 0, raw));
  EXPECT_EQ(std::memcmp(raw + 16, "SEGA SEGASATURN ", 16), 0) << "cooked sectors read to offset 16";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(raw[i], 0);
  EXPECT_FALSE(image.ReadRaw(image.tracks[0], image.tracks[0].last - 149, raw));
  EXPECT_FALSE(image.ReadRaw(image.tracks[0], 0xFFFFFFF0u, raw));
}

}  // namespace
}  // namespace port
