/*
 * Feeds whole manifest texts to Updater::parse_manifest and checks either the fields it fills in
 * or that it refuses the text. Accepted texts cover both formats: format 2 with its archive and
 * top lines, and format 1 without them. Refused texts mostly break one rule at a time on an
 * otherwise good base, built from a shared header and digest. The path rule is tested twice,
 * directly through safe_path and again through a file line, so the two can't drift apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/updater.h"

namespace {

using launcher::Updater;
using launcher::update_detail::safe_path;

const std::string kDigest(64, 'a');
// Built from kDigest, so it must stay below it: constants in one file are initialized from top to
// bottom.
const std::string kHeader =
    "razori-update 2\nversion 1.2.0\narchive " + kDigest + " 1234 release.tar.gz\ntop release\n";

bool valid(const std::string& text) {
  Updater::Manifest m;
  return Updater::parse_manifest(text, m);
}

TEST(Manifest, ReadsEveryField) {
  Updater::Manifest m;
  ASSERT_TRUE(Updater::parse_manifest(kHeader + "# a comment\n\nfile " + kDigest +
                                          " 10 x bin/korvane drifthawk\nfile " +
                                          std::string(64, '0') + "\t 0\t-\tREADME.txt\n",
                                      m));
  // The second file line separates its fields with tabs and runs of blanks, and the comment and
  // empty line before it add no entry.
  EXPECT_EQ(m.version, "1.2.0");
  EXPECT_EQ(m.archive, "release.tar.gz");
  EXPECT_EQ(m.archive_sha256, kDigest);
  EXPECT_EQ(m.archive_size, 1234u);
  EXPECT_EQ(m.top, "release");
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(m.entries[0].path, "bin/korvane drifthawk");
  EXPECT_EQ(m.entries[0].size, 10u);
  EXPECT_TRUE(m.entries[0].executable);
  EXPECT_EQ(m.entries[1].path, "README.txt");
  EXPECT_FALSE(m.entries[1].executable);

  Updater::Manifest crlf;
  ASSERT_TRUE(Updater::parse_manifest("razori-update 2\r\nversion  1.2.0\r\narchive " + kDigest +
                                          " 1 a.tgz\r\ntop t\r\nfile " + kDigest + " 1 - a\r\n",
                                      crlf));
  // One blank ends the keyword and the rest is the value, so the second blank stays in it. The
  // carriage return is cut.
  EXPECT_EQ(crlf.version, " 1.2.0");
  EXPECT_EQ(crlf.entries[0].path, "a");

  Updater::Manifest one;
  ASSERT_TRUE(Updater::parse_manifest(
      "razori-update 1\nversion 0.1.0\nfile " + kDigest + " 5 99 x launcher\n", one));
  EXPECT_TRUE(one.archive.empty());
  // Format 1 has one more number after the size: of "5 99" the 5 is the size.
  EXPECT_EQ(one.entries[0].size, 5u);
}

TEST(Manifest, InvalidTexts) {
  // A good line, so a text that ends with it is refused for what stands before it. Twice in a row
  // it is refused too, as a path may be listed once.
  const std::string file = "file " + kDigest + " 1 - a\n";
  const std::string cases[] = {
      "",
      "version 1\n" + file,
      "razori-update 3\nversion 1\n" + file,
      kHeader,                                                                 // no file
      "razori-update 2\nversion 1\ntop t\n" + file,                            // no archive
      "razori-update 2\nversion 1\narchive " + kDigest + " 1 a.tgz\n" + file,  // no top
      "razori-update 1\nversion 1\narchive " + kDigest + " 1 a.tgz\n" + file,
      "razori-update 2\narchive " + kDigest + " 1 a.tgz\ntop t\n" + file,  // no version
      kHeader + " # indented comment\n" + file,
      kHeader + "file " + std::string(63, 'a') + " 1 - a\n",
      kHeader + "file " + std::string(63, 'a') + "A 1 - a\n",
      kHeader + "file " + kDigest + " 1 r a\n",
      kHeader + "file " + kDigest + " -1 - a\n",
      kHeader + "file " + kDigest + " 18446744073709551616 - a\n",
      kHeader + "file " + kDigest + " 1 -\n",
      kHeader + file + file,
      "razori-update 1\nversion 1\nfile " + kDigest + " 1 - a\n",  // format 1 lacks the number
      "razori-update 2\nversion 1\narchive " + kDigest + " 1 a/b.tgz\ntop t\n" + file,
      "razori-update 2\nversion 1\narchive " + kDigest + " 1 a.tgz\ntop a/b\n" + file,
      "razori-update 2\nversion 1\narchive " + kDigest + " 1 ..\ntop t\n" + file,
      "razori-update 2\nversion 1\narchive " + kDigest + " x a.tgz\ntop t\n" + file,
      kHeader + "something else\n" + file,
  };
  // The size 18446744073709551616 is 2^64, one more than 64 bits hold; it must be refused, not
  // wrapped to 0.
  for (const std::string& text : cases) EXPECT_FALSE(valid(text)) << text;
}

TEST(Manifest, SafePaths) {
  const struct {
    const char* path;
    bool safe;
  } cases[] = {
      {"a", true},     {"a/b c/d.txt", true},  {".hidden", true}, {"a..b", true},
      {"", false},     {"/etc/passwd", false}, {"a/../b", false}, {"..", false},
      {"./a", false},  {"a/.", false},         {"a//b", false},   {"a/", false},
      {"a\\b", false}, {"c:a", false},
  };
  for (const auto& c : cases) {
    // Dots count only as a whole path component: "a..b" passes, "a/../b" doesn't.
    EXPECT_EQ(safe_path(c.path), c.safe) << c.path;
    // The same rule guards every file line.
    EXPECT_EQ(valid(kHeader + "file " + kDigest + " 1 - " + c.path + "\n"), c.safe) << c.path;
  }
}

}  // namespace
