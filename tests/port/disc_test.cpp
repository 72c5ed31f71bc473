/*
 * Checks that disc images in cooked, raw and cue-sheet form open as one set of tracks, that files
 * are found by name on the volume inside, and that malformed input is refused with a precise
 * message. DiscImage tests build small files in a temporary folder, open them and compare the
 * track table or the error text. DiscFiles tests open fixtures, or copies damaged through
 * HostileIso, and then read files by bare name. Track bounds are disc addresses in which the
 * image's first sector is 150 and the last is inclusive, so three whole sectors span 150 to 152.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "game/port/disc_files.h"
#include "game/port/disc_image.h"
#include "tests/fixture_path.h"
#include "tests/support/temp_dir.h"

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
  quorvalin::test::TempDir folder{"disc-test"};
  // Refers into folder, so folder has to stay declared first: members are initialised in
  // declaration order.
  const fs::path& dir = folder.path();
  std::string Write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned. Binary mode keeps the CR and LF bytes of the cue sheets exactly as
    // written.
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
    // Found by its bare name in lower case, although it lies in SUB: lookup ignores both case and
    // folder.
    ASSERT_TRUE(disc.Read("onlysub.bin", out));
    EXPECT_EQ(out, Pattern("SUB/ONLYSUB.BIN", 12));
    ASSERT_TRUE(disc.Read("0.BIN", out));
    // The version suffix stored on the disc is not part of the name to ask for. out must still
    // hold the bytes of 0.BIN after this refused read, because the first file is compared with it
    // below.
    EXPECT_FALSE(disc.Read("0.BIN;1", out));
    std::vector<uint8_t> first;
    ASSERT_TRUE(disc.ReadFirstFile(first));
    EXPECT_EQ(first, out);
    ASSERT_TRUE(disc.Read("EMPTY.BIN", out));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(disc.Read("ODD.BIN", out));
    // One byte more than a 2048-byte sector, so the size must come from the directory record and
    // not from whole sectors.
    EXPECT_EQ(out.size(), 2049u);
    EXPECT_TRUE(disc.Read("LEVEL8.BIN", out)) << "eight levels below the root are read";
    EXPECT_FALSE(disc.Read("LEVEL9.BIN", out)) << "nine are not";
    EXPECT_EQ(std::memcmp(disc.systemArea.data(), "SEGA SEGASATURN ", 16), 0);
    // The system area is the 16 sectors before the volume descriptor: 16 * 2048 = 32768.
    EXPECT_EQ(disc.systemArea.size(), 32768u);
  }
}

TEST(DiscFiles, AudioTrackOfTheCueSheet) {
  DiscFiles disc;
  ASSERT_TRUE(disc.Open(FixturePath("discs/files-audio.cue")));
  ASSERT_EQ(disc.image.tracks.size(), 2u);
  // Track numbers count from 1, so track 2 is tracks[1]. Its sectors are numbered within the
  // track, 0 to 299, which makes 300 the first one refused below.
  EXPECT_EQ(disc.AudioSectors(2), 300u);
  EXPECT_EQ(disc.AudioSectors(1), 0u) << "a data track";
  EXPECT_EQ(disc.AudioSectors(3), 0u);
  uint8_t raw[2352];
  EXPECT_TRUE(disc.ReadAudioSector(2, 299, raw));
  EXPECT_FALSE(disc.ReadAudioSector(2, 300, raw));
  EXPECT_FALSE(disc.ReadAudioSector(1, 0, raw));
  uint8_t data[2048];
  // Takes a disc address, unlike ReadAudioSector, which takes a sector within a track.
  EXPECT_FALSE(disc.image.ReadUserData(disc.image.tracks[1].first, data))
      << "audio has no user data";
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
  // Proves that the copy reaches past the 32768-byte system area, so the changed byte below is the
  // reason for the refusal and not a truncated file.
  ASSERT_GT(iso.size(), 40000u);
  iso[0] = 'X';
  const std::string bad = (t.dir / "bad.iso").string();
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<char*>(iso.data()), iso.size());
  DiscFiles a;
  EXPECT_FALSE(a.Open(bad));
  DiscFiles b;
  // 1000 bytes are less than one 2048-byte sector.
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
  // An upper-case extension still selects 2048-byte sectors. The other names without an .iso
  // ending fall to raw 2352-byte sectors with the user data 16 bytes in.
  t.Sized("a.ISO", 2048 * 3);
  // The 100 spare bytes do not make a sector: three whole ones remain, so last is 150 + 3 - 1 =
  // 152.
  t.Sized("b.bin", 2352 * 3 + 100);
  t.Sized("c", 2352 * 2);
  t.Sized("d.cue.bin", 2352);
  // Holds no whole sector, so the open fails and last becomes 150 + 0 - 1 = 149, one below first.
  t.Sized("e.iso", 100);
  const Case cases[] = {
      {"a.ISO", true, 2048, 0, 152},  {"b.bin", true, 2352, 16, 152},
      {"c", true, 2352, 16, 151},     {"d.cue.bin", true, 2352, 16, 150},
      {"e.iso", false, 2048, 0, 149},
  };
  for (const Case& c : cases) {
    DiscImage image;
    EXPECT_EQ(image.Open((t.dir / c.name).string()), c.opens) << c.name;
    // Holds for e.iso too: the track is recorded even when the open fails.
    ASSERT_EQ(image.tracks.size(), 1u) << c.name;
    EXPECT_EQ(image.tracks[0].sectorSize, c.sectorSize) << c.name;
    EXPECT_EQ(image.tracks[0].dataOffset, c.dataOffset) << c.name;
    EXPECT_EQ(image.tracks[0].first, 150u) << c.name;
    EXPECT_EQ(image.tracks[0].last, c.last) << c.name;
  }
}

TEST(DiscImage, CueSheets) {
  TempDir t;
  // 45000 sectors are ten minutes at 75 sectors a second, so INDEX 01 10:00:00 starts track 2 at
  // 150 + 45000 = 45150 and leaves ten sectors for it. The seven odd bytes are ignored.
  t.Sized("one.bin", 2352 * 45000 + 2352 * 10 + 7);
  t.Sized("data one.bin", 2352 * 20 + 5);
  // Four raw sectors are 9408 bytes, which read as MODE1/2048 are still four whole sectors with a
  // remainder.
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
  // In the first sheet neither PREGAP nor INDEX 00 moves a boundary: track 1 runs up to the sector
  // before track 2's INDEX 01. In the second, the first file fills 150 to 169, so the next begins
  // at 170 and its index of one sector puts the track at 171, with a file offset of one 2048-byte
  // sector.
  const Case cases[] = {
      {"UPPER.CUE",
       "FILE \"one.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
       "  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n    INDEX 00 09:58:00\r\n    INDEX 01 "
       "10:00:00\r\n",
       true,
       {{1, false, 150, 45149, 2352, 16, 0},
        {2, true, 45150, 150 + 45010 - 1, 2352, 16, 45000ull * 2352}}},
      {"two files.cue",
       "REM a comment\nFILE \"data one.bin\" BINARY\nTRACK 1 MODE2/2352\nINDEX 1 00:00:00\n"
       "FILE two.bin BINARY\nTRACK 2 MODE1/2048\nINDEX 1 00:00:01",
       true,
       {{1, false, 150, 169, 2352, 24, 0}, {2, false, 170 + 1, 170 + 4 - 1, 2048, 0, 2048}}},
      // Sheets other tools write: lower-case keywords, a byte-order mark, CR-only line ends.
      {"lower.cue",
       "file \"one.bin\" binary\ntrack 01 mode1/2352\nindex 01 00:00:00\n",
       true,
       {{1, false, 150, 150 + 45010 - 1, 2352, 16, 0}}},
      {"bom.cue",
       "\xEF\xBB\xBF"
       "FILE two.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
       true,
       {{1, false, 150, 153, 2352, 16, 0}}},
      {"cr.cue",
       "FILE two.bin BINARY\rTRACK 01 AUDIO\r  INDEX 01 00:00:01\r",
       true,
       {{1, true, 151, 153, 2352, 16, 2352}}},
      {"missing.cue",
       "FILE \"nope.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscImage image;
    EXPECT_EQ(image.Open(t.Write(c.name, c.sheet)), c.opens);
    // A sheet whose FILE cannot be opened leaves no tracks, so the expected list for missing.cue
    // is empty.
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

// std::filesystem reports no extension for a name such as .cue, so the choice of layout cannot
// rest on path::extension(). Taken as raw, the 4096 bytes of .ISO would give 2352-byte sectors
// instead of 2048.
TEST(DiscImage, ExtensionIsFromTheLastDotOfTheName) {
  TempDir t;
  t.Sized("data.bin", 2352 * 4);
  // A name that is nothing but its extension is still a cue sheet or a cooked image.
  const std::string sheet =
      t.Write(".cue", "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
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
  // Long enough to hold the furthest index tried: 00.01-02 is 1 * 75 + 2 = 77 sectors in.
  t.Sized("data.bin", 2352 * 100);
  struct Case {
    const char* index;
    uint32_t first;
  };
  const Case cases[] = {
      {"INDEX 01 00:00:05", 155}, {"INDEX 01 00 00 05", 155}, {"INDEX 01 00.01-02", 150 + 77},
      {"INDEX 1 0:0:9", 159},     {"INDEX 00 00:00:05", 150},
  };
  // INDEX 00 alone does not place the track, so the last case starts at the file's first sector,
  // 150, and not at 155.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    DiscImage image;
    const std::string sheet = t.Write(
        "s.cue", std::string("FILE data.bin BINARY\nTRACK 01 MODE1/2352\n") + c.index + "\n");
    ASSERT_TRUE(image.Open(sheet));
    ASSERT_EQ(image.tracks.size(), 1u);
    EXPECT_EQ(image.tracks[0].first, c.first);
  }
}

TEST(DiscImage, ReadsStayInsideTheTracks) {
  DiscImage image;
  ASSERT_TRUE(image.Open(FixturePath("discs/files.iso")));
  uint8_t data[2048], raw[2352];
  // The address just below the first sector, the lead-out just past the last one and the largest
  // 32-bit value bracket the valid range.
  EXPECT_FALSE(image.ReadUserData(149, data));
  EXPECT_FALSE(image.ReadUserData(image.leadOut, data));
  EXPECT_FALSE(image.ReadUserData(0xFFFFFFFF, data));
  ASSERT_TRUE(image.ReadUserData(150, data));
  EXPECT_EQ(std::memcmp(data, "SEGA SEGASATURN ", 16), 0);
  ASSERT_TRUE(image.ReadRaw(image.tracks[0], 0, raw));
  EXPECT_EQ(std::memcmp(raw + 16, "SEGA SEGASATURN ", 16), 0) << "cooked sectors read to offset 16";
  // raw was not initialised, so these zeros must be written by ReadRaw itself in place of the
  // header a cooked image lacks.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(raw[i], 0);
  // ReadRaw counts from the start of the track. With first at 150, last - 149 equals the number of
  // sectors, one past the final index.
  EXPECT_FALSE(image.ReadRaw(image.tracks[0], image.tracks[0].last - 149, raw));
  // Added to 150 in 32 bits this wraps round to 134, so a bounds check made on the sum alone could
  // be fooled.
  EXPECT_FALSE(image.ReadRaw(image.tracks[0], 0xFFFFFFF0u, raw));
}

TEST(DiscImage, RefusesWhatCannotBeReadAndSaysWhy) {
  TempDir t;
  t.Sized("two.bin", 2352 * 4);
  // Opening a FIFO for reading blocks until a writer appears, so the kind of file has to be
  // checked without such an open, or the test would hang.
  ASSERT_EQ(mkfifo((t.dir / "fifo.iso").c_str(), 0600), 0);  // nobody writes: an open would wait
  ASSERT_EQ(mkfifo((t.dir / "fifo.cue").c_str(), 0600), 0);
  // Reached through the FILE line of a.cue, which shows that files named by a sheet get the same
  // check as the image itself.
  ASSERT_EQ(mkfifo((t.dir / "fifo.bin").c_str(), 0600), 0);
  fs::create_directories(t.dir / "folder.iso");
  t.Sized("empty.iso", 0);
  t.Sized("huge.bin", size_t{2352} * 460000);  // sparse: more sectors than a disc addresses
  std::string many;
  for (int i = 0; i < 500; ++i) many += "FILE two.bin BINARY\nTRACK 01 MODE1/2352\n";
  struct Case {
    std::string name;
    std::string sheet;  // written unless empty
    std::string message;
  } const cases[] = {
      {"missing.iso", "", "missing.iso' cannot be opened: No such file or directory"},
      {"folder.iso", "", "folder.iso' is a folder, not a regular file"},
      {"fifo.iso", "", "fifo.iso' is a FIFO, not a regular file"},
      {"fifo.cue", "", "fifo.cue' is a FIFO, not a regular file"},
      {"empty.iso", "", "empty.iso' holds no whole sector (0 bytes, 2048 a sector)"},
      {"huge.bin", "", "huge.bin' is too large for a disc: 460000 sectors, at most 450000"},
      {"a.cue", "REM\nFILE fifo.bin BINARY\n",
       "a.cue' line 2: '" + (t.dir / "fifo.bin").string() + "' is a FIFO, not a regular file"},
      {"b.cue", "FILE \"lost.bin\" BINARY\n",
       "b.cue' line 1: '" + (t.dir / "lost.bin").string() +
           "' cannot be opened: No such file or directory"},
      {"c.cue", "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", "c.cue' has no FILE line"},
      {"d.cue", "FILE \"\" BINARY\n", "d.cue' line 1: FILE without a file name"},
      {"e.cue", "FILE two.bin BINARY\n", "e.cue' has no TRACK line"},
      {"f.cue", "TRACK 01 MODE1/2352\nFILE two.bin BINARY\n", "f.cue' has no TRACK after a FILE"},
      {"g.cue", "FILE two.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:4294967296:00\n",
       "g.cue' line 3: INDEX time out of range"},
      {"h.cue", many, "h.cue' line 199: more than 99 FILE lines"},
      {"i.cue", "FILE huge.bin BINARY\nTRACK 01 MODE1/2352\n",
       "i.cue' line 3: the files hold more sectors than a disc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.sheet.empty() ? (t.dir / c.name).string() : t.Write(c.name, c.sheet);
    DiscImage image;
    EXPECT_FALSE(image.Open(path));
    EXPECT_NE(image.error.find(c.message), std::string::npos) << image.error;
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(image.error.rfind("'" + path + "'", 0), 0u)
        << "names the image first: " << image.error;
    EXPECT_LE(image.files.size(), 99u)
        << "one descriptor per FILE line, and no more than a disc needs";
  }
}

// A copy of the file-system fixture with its root directory's records changed.
class HostileIso {
 public:
  HostileIso() {
    std::ifstream in(FixturePath("discs/files.iso"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The primary volume descriptor is sector 16 of a cooked image, at byte 32768.
  uint8_t* Pvd() { return &bytes[16 * 2048]; }
  // The root's directory record starts at byte 156 of the descriptor and its little-endian
  // location is 2 bytes in, hence 158. Its length is 10 bytes in, at 166.
  uint32_t RootLba() { return Le32(Pvd() + 158); }
  // Calls f on every record of the root directory but "." and "..".
  template <typename F>
  void ForRootRecords(F f) {
    // Walks only the root's first sector. Byte 0 of a record is its length, which is also the step
    // to the next one, and a zero ends the list; f must therefore leave that byte alone. Byte 32
    // is the length of the name that starts at byte 33.
    uint8_t* block = &bytes[size_t{RootLba()} * 2048];
    for (uint32_t at = 0; at < 2048 && block[at] != 0; at += block[at]) {
      uint8_t* rec = block + at;
      // A copy, so f can change the record without altering the name it was given.
      const std::string id(reinterpret_cast<char*>(rec + 33), rec[32]);
      if (id.size() == 1 && (id[0] == '\0' || id[0] == '\1')) continue;
      f(id, rec);
    }
  }
  std::string Write(TempDir& t, const std::string& name) {
    const std::string path = (t.dir / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char*>(bytes.data()), bytes.size());
    return path;
  }
  static uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  // Changes only the little-endian half of an ISO 9660 number; the big-endian copy after it keeps
  // its old value.
  static void SetLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<uint8_t> bytes;
};

TEST(DiscFiles, HostileDirectoriesEndAndAllocateNoMoreThanTheImage) {
  TempDir t;
  struct Case {
    const char* name;
    void (*change)(HostileIso&);
    bool opens;
    bool readsData;  // DATA.BIN
    bool readsSub;   // SUB/ONLYSUB.BIN
  } const cases[] = {
      // Every record but the first program made a folder that is the root again: without a
      // record of the folders seen, the walk reads (folders ^ depth) directories.
      {"loops",
       [](HostileIso& iso) {
         const uint32_t root = iso.RootLba();
         iso.ForRootRecords([&](const std::string& id, uint8_t* rec) {
           // Left as a file so that the root still has one: the disc must open, and ReadFirstFile
           // is expected to succeed. The prefix match allows for a version suffix.
           if (id.rfind("0.BIN", 0) == 0) return;
           // Bit 2 of byte 25 marks a record as a folder. DATA.BIN becomes one too, which is why
           // reading it is expected to fail.
           rec[25] |= 2;
           HostileIso::SetLe32(rec + 2, root);
           HostileIso::SetLe32(rec + 10, 2048);
         });
       },
       true, false, false},
      {"sub is itself",
       [](HostileIso& iso) {
         iso.ForRootRecords([&](const std::string& id, uint8_t* rec) {
           // Folder names carry no version suffix, so this one is compared whole.
           if (id != "SUB") return;
           const uint32_t sub = HostileIso::Le32(rec + 2);
           // SUB's own records: every one names SUB.
           uint8_t* block = &iso.bytes[size_t{sub} * 2048];
           // Includes the records for "." and "..", unlike ForRootRecords. ONLYSUB.BIN turns into
           // a folder and cannot be read, while the root's DATA.BIN is untouched.
           for (uint32_t at = 0; at < 2048 && block[at] != 0; at += block[at]) {
             block[at + 25] |= 2;
             HostileIso::SetLe32(block + at + 2, sub);
           }
         });
       },
       true, true, false},
      {"sub near 4 GiB",
       [](HostileIso& iso) {
         iso.ForRootRecords([](const std::string& id, uint8_t* rec) {
           // A whole number of sectors, 2,097,150 of them, so the size is wrong only by exceeding
           // the image. The folder is given up but the rest of the disc stays readable.
           if (id == "SUB") HostileIso::SetLe32(rec + 10, 0xFFFFF000u);
         });
       },
       true, true, false},
      {"data near 4 GiB",
       [](HostileIso& iso) {
         iso.ForRootRecords([](const std::string& id, uint8_t* rec) {
           // The root's record still hides SUB/DATA.BIN: the read is expected to fail, not to fall
           // back to the copy in SUB.
           if (id.rfind("DATA.BIN", 0) == 0) HostileIso::SetLe32(rec + 10, 0xFFFFFFFFu);
         });
       },
       true, false, true},
      {"data past the end",
       [](HostileIso& iso) {
         iso.ForRootRecords([](const std::string& id, uint8_t* rec) {
           // Here the length stays as it was and only the location lies outside the image.
           if (id.rfind("DATA.BIN", 0) == 0) HostileIso::SetLe32(rec + 2, 0xFFFFFF00u);
         });
       },
       true, false, true},
      {"root near 4 GiB",
       [](HostileIso& iso) { HostileIso::SetLe32(iso.Pvd() + 166, 0xFFFFFFFFu); }, false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, since change edits the bytes in place.
    HostileIso iso;
    ASSERT_GT(iso.bytes.size(), 40000u);
    c.change(iso);
    DiscFiles disc;
    const std::string path = iso.Write(t, "hostile.iso");
    ASSERT_EQ(disc.Open(path), c.opens) << disc.error;
    if (!c.opens) {
      EXPECT_EQ(disc.error, "'" + path + "' has no file in its root folder");
      continue;
    }
    std::vector<uint8_t> out;
    EXPECT_EQ(disc.Read("DATA.BIN", out), c.readsData);
    EXPECT_EQ(disc.Read("ONLYSUB.BIN", out), c.readsSub);
    // No case that opens alters 0.BIN, so the first file must survive the damage around it.
    EXPECT_TRUE(disc.ReadFirstFile(out));
  }
}

TEST(DiscFiles, SaysWhichCheckFailed) {
  TempDir t;
  HostileIso iso;
  iso.bytes[0] = 'X';
  const std::string noHeader = iso.Write(t, "no-header.iso");
  HostileIso noVolume;
  // Byte 0 of the descriptor is its type and the CD001 mark starts at byte 1, so this spoils the
  // mark while the Saturn header stays intact.
  noVolume.Pvd()[1] = 'X';
  const std::string noPvd = noVolume.Write(t, "no-volume.iso");
  // Sectors 0 to 2 can be read and sector 3 is the first that cannot. The content is zeros as
  // well, so the message also shows that the missing sector is reported before the header text is
  // compared.
  const std::string small = t.Sized("small.iso", 2048 * 3);
  struct Case {
    std::string path, message;
  } const cases[] = {
      {noHeader, "is not a Saturn disc (its system area does not begin \"SEGA SEGASATURN\")"},
      {noPvd, "has no ISO 9660 volume descriptor at sector 16"},
      {small, "has no system area (sector 3 of the first data track cannot be read)"},
      {(t.dir / "missing.cue").string(), "cannot be opened: No such file or directory"},
  };
  for (const Case& c : cases) {
    DiscFiles disc;
    EXPECT_FALSE(disc.Open(c.path));
    // Compares the whole text, so nothing may stand between the quoted path and the reason or
    // follow it.
    EXPECT_EQ(disc.error, "'" + c.path + "' " + c.message);
  }
}

}  // namespace
}  // namespace port
