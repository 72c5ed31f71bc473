/*
 * Tests the backup memory, an image of 64-byte blocks held in memory and mirrored to a file. Open
 * decides what becomes of the path: it creates, accepts or formats the file, or leaves it alone
 * and keeps the saves in memory. Import, Export, Delete and Scan then work on the image, and
 * changes reach the file only if Open accepted it. The first two blocks are reserved, so an empty
 * memory already counts two used blocks and files start at block 2. Some tests write damage
 * straight into the image to see how the readers cope.
 */
#include "game/machine/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"

namespace quorvalin::bup {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as empty, so callers compare the size or the whole content.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// dir refers to the path inside folder, so folder must be declared first and dir is valid only as
// long as this object lives.
struct TempDir {
  quorvalin::test::TempDir folder{"backup-test"};
  const fs::path& dir = folder.path();
};

// One repeated byte as content lets a test tell by value which version of a file it got back. The
// comment and the date 12345 are read back in BlockCountsAndLayout.
BackupFile MakeFile(const std::string& name, size_t size, uint8_t fill = 0x5A) {
  return BackupFile{name, "comment", 1, 12345, std::vector<uint8_t>(size, fill)};
}

TEST(BackupMemory, OpeningAMissingFileCreatesAFormattedImage) {
  TempDir t;
  BackupMemory m;
  m.Open((t.dir / "bup.bin").string(), 0x8000);
  const auto bytes = ReadFile(t.dir / "bup.bin");
  ASSERT_EQ(bytes.size(), 32768u);
  // Four copies of the 16-byte signature fill block 0 exactly; everything from byte 64 on is zero.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&bytes[16 * i], kSignature, 16), 0);
  for (size_t i = 64; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(m.GetUsedBlocks(), 2u);
  EXPECT_FALSE(fs::exists(t.dir / "bup.bin.tmp"));
}

TEST(BackupMemory, AcceptsAnImageWhoseFirstSignatureIsRight) {
  TempDir t;
  std::vector<uint8_t> bytes(0x8000, 0);
  std::memcpy(bytes.data(), kSignature, 16);
  // Byte 20 lies in the second copy, bytes 16 to 31. Only the first copy decides, and opening
  // repairs nothing: the image must equal the file byte for byte, stray data included.
  bytes[20] = 0x77;  // second copy differs
  bytes[5000] = 0x11;
  std::ofstream(t.dir / "bup.bin", std::ios::binary)
      .write(reinterpret_cast<char*>(bytes.data()), bytes.size());
  BackupMemory m;
  m.Open((t.dir / "bup.bin").string(), 0x8000);
  EXPECT_EQ(m.image, bytes);
}

TEST(BackupMemory, AForeignFileIsNeverOverwritten) {
  TempDir t;
  const std::string text = "this is somebody's document, not a save memory";
  std::ofstream(t.dir / "doc.txt") << text;
  BackupMemory m;
  testing::internal::CaptureStderr();
  m.Open((t.dir / "doc.txt").string(), 0x8000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("is not a backup memory image"), std::string::npos);
  EXPECT_TRUE(m.IsHeaderValid()) << "the memory copy is formatted and usable";
  // The import reports success because the image in memory took the file; that nothing reached the
  // disk shows only in the message from Open.
  EXPECT_EQ(m.Import(MakeFile("GAME", 10), false), 0);
  const auto bytes = ReadFile(t.dir / "doc.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

TEST(BackupMemory, AFileWithDataOnlyPastTheImageSizeIsForeignToo) {
  TempDir t;
  std::vector<uint8_t> bytes(0x8000 + 5000, 0);
  // The only nonzero byte is the last one, 4999 bytes past the image size. A check that stopped
  // after 0x8000 bytes would take the file for a blank one and format it.
  bytes[0x8000 + 4999] = 1;
  std::ofstream(t.dir / "disc.bin", std::ios::binary)
      .write(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  BackupMemory m;
  testing::internal::CaptureStderr();
  m.Open((t.dir / "disc.bin").string(), 0x8000);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a backup memory image"),
            std::string::npos);
  EXPECT_EQ(ReadFile(t.dir / "disc.bin"), bytes);
  EXPECT_TRUE(m.IsHeaderValid());
}

// Zeros up to the image size count as blank, and a short file grows to the full size. One byte
// more is refused, as WritesOnlyItsOwnFiles shows.
TEST(BackupMemory, AShortOrEmptyFileOfZerosIsFormattedInPlace) {
  for (size_t length : {size_t{0}, size_t{10}, size_t{0x8000}}) {
    TempDir t;
    std::ofstream(t.dir / "bup.bin", std::ios::binary)
        .write(std::vector<char>(length, 0).data(), static_cast<std::streamsize>(length));
    BackupMemory m;
    m.Open((t.dir / "bup.bin").string(), 0x8000);
    const auto after = ReadFile(t.dir / "bup.bin");
    ASSERT_EQ(after.size(), 0x8000u) << length;
    EXPECT_EQ(std::memcmp(after.data(), kSignature, 16), 0) << length;
  }
}

// Each block has 60 bytes after its 4-byte tag. The first also gives up 30 to the header, and the
// block list takes 2 per block, counting the zero that ends it. So n blocks hold 58n - 30 bytes:
// 28 for one, 86 for two and 1014 for eighteen, which is why 1000 bytes need 18.
TEST(BackupMemory, BlockCountsAndLayout) {
  struct Case {
    uint32_t size, blocks;
  };
  for (const Case c :
       {Case{0, 1}, Case{28, 1}, Case{29, 2}, Case{86, 2}, Case{87, 3}, Case{1000, 18}})
    EXPECT_EQ(BackupMemory::BlocksFor(c.size), c.blocks) << c.size;

  BackupMemory m;
  m.Open("", 0x8000);
  ASSERT_EQ(m.Import(MakeFile("TWO", 29), false), 0);
  const auto found = m.Scan();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].blocks, (std::vector<uint32_t>{2, 3}));
  // Counted without the block tags: 30 header bytes and 4 of block list. In the image the data
  // therefore begins at byte 38 of the first block, after the list checked below.
  EXPECT_EQ(found[0].dataOffset, 34u);
  const uint8_t* first = &m.image[2 * 64];
  EXPECT_EQ(first[0], 0x80);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first + 4)), "TWO");
  EXPECT_EQ(first[34], 0x00);  // block list: 3, then 0
  EXPECT_EQ(first[35], 0x03);
  EXPECT_EQ(first[36], 0x00);
  EXPECT_EQ(first[37], 0x00);
  EXPECT_EQ(m.image[3 * 64], 0x00) << "continuation block tag";
  const auto back = m.Export("TWO");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->data, std::vector<uint8_t>(29, 0x5A));
  EXPECT_EQ(back->comment, "comment");
  EXPECT_EQ(back->date, 12345u);
  EXPECT_EQ(m.GetUsedBlocks(), 4u);
}

// The results of Import seen here are 0 for a new file, 1 for one that replaced another, 2 for a
// name already taken without leave to overwrite, and 3 for too little room. After 2 or 3 the
// stored files are as before.
TEST(BackupMemory, ImportOverwriteDeleteAndFullMemory) {
  TempDir t;
  const std::string path = (t.dir / "bup.bin").string();
  BackupMemory m;
  m.Open(path, 0x8000);
  ASSERT_EQ(m.Import(MakeFile("SAVE", 100, 1), false), 0);
  EXPECT_EQ(m.Import(MakeFile("SAVE", 50, 2), false), 2);
  EXPECT_EQ(m.Export("SAVE")->data, std::vector<uint8_t>(100, 1));
  EXPECT_EQ(m.Import(MakeFile("SAVE", 50, 2), true), 1);
  EXPECT_EQ(m.Export("SAVE")->data, std::vector<uint8_t>(50, 2));
  EXPECT_EQ(m.List().size(), 1u);

  // Room for 510 blocks: a file too large for what is left changes nothing.
  EXPECT_EQ(m.Import(MakeFile("HUGE", 58 * 510 - 30), false), 3);
  EXPECT_EQ(m.Import(MakeFile("SAVE", 58 * 510 - 30), true), 1) << "the old blocks count as free";
  EXPECT_EQ(m.GetUsedBlocks(), 512u);
  EXPECT_EQ(m.Import(MakeFile("MORE", 1), false), 3);
  EXPECT_TRUE(m.Export("SAVE").has_value());

  EXPECT_TRUE(m.Delete("SAVE"));
  EXPECT_FALSE(m.Delete("SAVE"));
  EXPECT_EQ(m.GetUsedBlocks(), 2u);
  // Delete clears the whole blocks and not just their tags, so the image is again the same as a
  // freshly formatted one.
  for (size_t i = 64; i < m.image.size(); ++i) ASSERT_EQ(m.image[i], 0) << i;

  // The file follows every change; a restart reads it back.
  ASSERT_EQ(m.Import(MakeFile("AGAIN", 7, 9), false), 0);
  // Opened while m still exists, so the file must already be complete after the import and not
  // only when m is destroyed.
  BackupMemory again;
  again.Open(path, 0x8000);
  EXPECT_EQ(again.image, m.image);
  EXPECT_EQ(again.Export("AGAIN")->data, std::vector<uint8_t>(7, 9));
}

TEST(BackupMemory, LongNamesAreCutAndDamagedChainsHidden) {
  BackupMemory m;
  m.Open("", 0x8000);
  // Names are stored with at most 11 characters. Export compares the name as given and doesn't cut
  // it, so only the short form finds the file.
  ASSERT_EQ(m.Import(MakeFile("ABCDEFGHIJKLMNOP", 5), false), 0);
  EXPECT_FALSE(m.Export("ABCDEFGHIJKLMNOP").has_value());
  EXPECT_TRUE(m.Export("ABCDEFGHIJK").has_value());

  ASSERT_EQ(m.Import(MakeFile("CHAIN", 200), false), 0);
  // Index 1 because the file with the cut name comes first. 200 bytes take four blocks, since
  // three hold only 144.
  const auto chain = m.Scan()[1];
  // Point the whole list back at its own first block: a loop without an end.
  uint8_t* first = &m.image[size_t{chain.firstBlock} * 64];
  // Every two-byte entry up to the end of the block is filled, high byte first, so no zero is left
  // to end the list. Scan has to notice the repeated block itself, and it then hides the file
  // while the healthy one stays listed.
  for (int at = 34; at < 64; at += 2) {
    first[at] = static_cast<uint8_t>(chain.firstBlock >> 8);
    first[at + 1] = static_cast<uint8_t>(chain.firstBlock);
  }
  EXPECT_EQ(m.Scan().size(), 1u);
  EXPECT_FALSE(m.Export("CHAIN").has_value());
  // 0x7FFF is block 32767 of an image that has 512, so following it would read far outside the
  // image.
  first[34] = 0x7F;  // out of range
  first[35] = 0xFF;
  EXPECT_EQ(m.Scan().size(), 1u);
}

}  // namespace
}  // namespace quorvalin::bup

namespace quorvalin::bup {
namespace {

// A header claiming far more data than the file's blocks hold: the export ends with the blocks.
TEST(BackupMemory, AHugeSizeInADamagedHeaderReadsOnlyTheBlocks) {
  BackupMemory m;
  m.Open("", 0x8000);
  ASSERT_EQ(m.Import(BackupFile{"BIG", "", 0, 0, std::vector<uint8_t>(10, 3)}, false), 0);
  uint8_t* first = &m.image[2 * 64];
  first[30] = first[31] = first[32] = first[33] = 0xFF;  // size 0xFFFFFFFF
  const auto file = m.Export("BIG");
  ASSERT_TRUE(file.has_value());
  // The ten bytes fit in one block. Of its 60 bytes after the tag, 30 go to the header and 2 to
  // the empty block list, which leaves 28 however large the stated size is.
  EXPECT_EQ(file->data.size(), 60u - 32u);
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// size must be at least 64, because the four signatures are copied in without a check.
std::vector<uint8_t> ValidImage(size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  for (int i = 0; i < 4; ++i) std::memcpy(&bytes[16 * i], kSignature, 16);
  return bytes;
}

TEST(BackupMemory, WritesOnlyItsOwnFiles) {
  // Each case makes something at the path before Open sees it. With `written` set, the file must
  // follow the image and nothing may be printed; otherwise it must keep its type and size, and the
  // message must contain `reason`.
  struct Case {
    const char* name;
    void (*make)(const fs::path& file);
    bool written;        // the file is the image's home for the run
    const char* reason;  // in the message when it is not
  } const cases[] = {
      {"sparse zeros larger than an image",
       [](const fs::path& f) {
         WriteBytes(f, {});
         // One GiB that takes up almost no disk space. The message speaks of the size, so the file
         // is refused for its length although all of it reads as zeros.
         fs::resize_file(f, 1 << 30);
       },
       false, "bytes, more than it writes"},
      {"zeros one byte too many",
       [](const fs::path& f) { WriteBytes(f, std::vector<uint8_t>(0x8001, 0)); }, false,
       "more than it writes"},
      {"an image larger than this one",
       [](const fs::path& f) { WriteBytes(f, ValidImage(0x10000)); }, false, "more than it writes"},
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, false,
       "is a FIFO, not a regular file"},
      {"a link to /dev/null", [](const fs::path& f) { fs::create_symlink("/dev/null", f); }, false,
       "is a character device"},
      {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, false,
       "is a character device"},
      {"a folder", [](const fs::path& f) { fs::create_directories(f); }, false, "is a folder"},
      {"an image", [](const fs::path& f) { WriteBytes(f, ValidImage(0x8000)); }, true, ""},
      {"a short image", [](const fs::path& f) { WriteBytes(f, ValidImage(64)); }, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const fs::path file = t.dir / "bup.bin";
    c.make(file);
    std::error_code ec;
    // symlink_status looks at the link and not at its target, so the device cases would show a
    // link replaced by a file. The size is taken only for regular files, because file_size throws
    // for a folder or a FIFO.
    const fs::file_status before = fs::symlink_status(file, ec);
    const uintmax_t sizeBefore = fs::is_regular_file(before) ? fs::file_size(file) : 0;
    BackupMemory m;
    testing::internal::CaptureStderr();
    m.Open(file.string(), 0x8000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m.IsHeaderValid()) << "usable in memory either way";
    EXPECT_EQ(m.Import(MakeFile("GAME", 100), false), 0);
    if (c.written) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(m.path, file.string());
      EXPECT_EQ(ReadFile(file), m.image);
      continue;
    }
    // An empty path is how the object records that it has no file to write to.
    EXPECT_TRUE(m.path.empty());
    EXPECT_NE(err.find("'" + file.string() + "'"), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_NE(err.find("saves stay in memory for this run"), std::string::npos) << err;
    EXPECT_EQ(fs::symlink_status(file, ec).type(), before.type()) << "not replaced";
    if (fs::is_regular_file(before)) {
      EXPECT_EQ(fs::file_size(file), sizeBefore);
    }
  }
}

// A save must change the target's content only. Replacing the path that was opened would turn the
// link into a regular file, and a newly created target could lose the mode 0600.
TEST(BackupMemory, WritesThroughALinkAndKeepsThePermissions) {
  TempDir t;
  fs::create_directories(t.dir / "saves");
  WriteBytes(t.dir / "saves" / "bup.bin", ValidImage(0x8000));
  chmod((t.dir / "saves" / "bup.bin").c_str(), 0600);
  // The target is relative, so it has to be resolved against the link's folder and not the current
  // directory.
  fs::create_symlink("saves/bup.bin", t.dir / "link.bin");
  BackupMemory m;
  m.Open((t.dir / "link.bin").string(), 0x8000);
  ASSERT_EQ(m.Import(MakeFile("GAME", 100), false), 0);
  EXPECT_TRUE(fs::is_symlink(t.dir / "link.bin"));
  EXPECT_EQ(ReadFile(t.dir / "saves" / "bup.bin"), m.image);
  struct stat st {};
  ASSERT_EQ(stat((t.dir / "saves" / "bup.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace quorvalin::bup
