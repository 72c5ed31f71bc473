// The settings file as text: which lines are sections and keys, what get answers, where set
// writes, and that every other line comes back byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "tests/common/test_support.h"

namespace razori {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// One lookup in one file. The texts are std::string so that a case can hold a NUL byte, which
// needs the constructor with an explicit length. An expected "" covers both an absent key and an
// empty value, since get answers the same for the two.
struct GetCase {
  const char* what;
  std::string file;
  std::string section;
  std::string key;
  std::string expected;
};

class IniGet : public ::testing::TestWithParam<GetCase> {};

// Goes through a real file rather than filling the lines by hand, so the splitting into lines and
// the dropping of CR in load are tested together with the lookup in get.
TEST_P(IniGet, AnswersFromTheLoadedFile) {
  const GetCase& c = GetParam();
  TempFolder t;
  WriteBytes(t.dir / "settings.ini", c.file);
  Ini ini(t.dir / "settings.ini");
  ini.load();
  EXPECT_EQ(ini.get(c.section, c.key), c.expected) << c.what;
}

// The rules these cases pin down: a trimmed line in brackets from end to end is a section, even
// with '=' inside, so "[a=b]" opens "a=b" while "[a]=b" is a key named "[a]". Other lines split at
// the first '=', so "k=a=b" gives "a=b". "[b] ; note" is neither, and y=2 below it still belongs
// to a. A section may appear several times: the lookup goes on through all its appearances and the
// first match wins.
INSTANTIATE_TEST_SUITE_P(
    Lines, IniGet,
    ::testing::Values(
        GetCase{"spaces around key and value", "[audio]\n  volume = 3  \n", "audio", "volume", "3"},
        GetCase{"tabs and CR are trimmed", "[s]\n\tk\t=\tv\t\r\n", "s", "k", "v"},
        GetCase{"vertical tab is not trimmed", "[s]\n\vk=1\n", "s", "k", ""},
        GetCase{"empty value", "[s]\nkey=\n", "s", "key", ""},
        GetCase{"absent key", "[s]\nother=1\n", "s", "key", ""},
        GetCase{"value holding '='", "[s]\nk=a=b\n", "s", "k", "a=b"},
        GetCase{"empty key", "[s]\n=x\n", "s", "", "x"},
        GetCase{"'#' comment", "[s]\n#k=1\n", "s", "k", ""},
        GetCase{"';' comment", "[s]\n;k=1\n", "s", "k", ""},
        GetCase{"indented comment", "[s]\n  ; k=1\n", "s", "k", ""},
        GetCase{"text without '='", "[s]\nk\n", "s", "k", ""},
        GetCase{"key above the first section", "top=1\n[s]\n", "", "top", "1"},
        GetCase{"key above the first section, other section", "top=1\n[s]\n", "s", "top", ""},
        GetCase{"'[]' names the empty section", "[s]\n[]\nk=1\n", "", "k", "1"},
        GetCase{"'[ name ]' is trimmed", "[ features ]\nx=1\n", "features", "x", "1"},
        GetCase{"section names are case-sensitive", "[Features]\nx=1\n", "features", "x", ""},
        GetCase{"keys are case-sensitive", "[s]\nKey=1\n", "s", "key", ""},
        GetCase{"'[a] ; note' is no section", "[a]\nx=1\n[b] ; note\ny=2\n", "a", "y", "2"},
        GetCase{"'[a] ; note' does not open a", "[a]\nx=1\n[b] ; note\ny=2\n", "b", "y", ""},
        GetCase{"'[a]=b' is a key line", "[s]\n[a]=b\n", "s", "[a]", "b"},
        GetCase{"'[a=b]' is a section line", "[a=b]\nk=1\n", "a=b", "k", "1"},
        GetCase{"first of two keys", "[m]\nk=1\nk=2\n", "m", "k", "1"},
        GetCase{"key of the second appearance", "[m]\na=1\n[x]\nb=9\n[m]\nb=2\n", "m", "b", "2"},
        GetCase{"first appearance wins", "[m]\na=1\n[x]\n[m]\na=2\n", "m", "a", "1"},
        GetCase{"CR LF line ends", "[s]\r\nk=1\r\n", "s", "k", "1"},
        GetCase{"no final line feed", "[s]\nk=1", "s", "k", "1"},
        GetCase{"NUL byte in a value", std::string("[s]\nk=a\0b\n", 10), "s", "k",
                std::string("a\0b", 3)}),
    testing::CaseName<IniGet::ParamType>);

// One load, a list of set calls and one save. Each row of `sets` needs all three strings, as the
// test reads s[0] to s[2] without checking the size. `expected` is the whole file, so a change to
// an untouched line fails too.
struct SetCase {
  const char* what;
  std::optional<std::string> file;             // nullopt: no file
  std::vector<std::vector<std::string>> sets;  // section, key, value
  std::string expected;
};

class IniSet : public ::testing::TestWithParam<SetCase> {};

// All sets go into one Ini before the single save, so later ones work on lines that earlier ones
// added; the order of a case's rows matters.
TEST_P(IniSet, WritesChangedAndNewKeysAndKeepsEveryOtherLine) {
  const SetCase& c = GetParam();
  TempFolder t;
  const auto file = t.dir / "settings.ini";
  if (c.file) WriteBytes(file, *c.file);
  Ini ini(file);
  ini.load();
  for (const auto& s : c.sets) ini.set(s[0], s[1], s[2]);
  ASSERT_TRUE(ini.save()) << c.what;
  EXPECT_EQ(ReadBytes(file), c.expected) << c.what;
  // A new Ini for each key has only the saved bytes to answer from, which shows that the written
  // lines parse back to the same section and key.
  for (const auto& s : c.sets) {
    Ini again(file);
    again.load();
    // Compared with ini.get and not with s[2], because get trims: the value " v " is written as
    // "j= v " but read as "v".
    EXPECT_EQ(again.get(s[0], s[1]), ini.get(s[0], s[1])) << c.what << ": " << s[1];
  }
}

// Holds what a writer that rebuilt the file from parsed keys would lose: comments, blank lines,
// odd spacing, unknown keys and plain text.
const std::string kMessy =
    "; the player's notes\n"
    "\n"
    "# more = notes\n"
    "[video]\n"
    "  wide = 1   \n"
    "scale\t=\t3\n"
    "unknown_key = keep me\n"
    "just text\n"
    "[ audio ]\n"
    "volume=80 ; not a comment\n";

// A set replaces the first matching key in any appearance of the section, and the new line is
// "key=value" without the old spacing. A key not found goes after the last line of the section's
// last appearance, blank lines and comments included. A missing section is added at the end, after
// a blank line unless the file is empty or already ends with one. That blank line then counts as
// part of the section above: with [a] and [b] both new, a later j=3 for a lands after it, giving
// "[a]", "k=1", "", "j=3", "[b]", "k=2".
INSTANTIATE_TEST_SUITE_P(
    Lines, IniSet,
    ::testing::Values(
        SetCase{"no change is byte-exact", kMessy, {}, kMessy},
        SetCase{"one key replaced in place",
                kMessy,
                {{"video", "scale", "4"}},
                "; the player's notes\n\n# more = notes\n[video]\n  wide = 1   \nscale=4\n"
                "unknown_key = keep me\njust text\n[ audio ]\nvolume=80 ; not a comment\n"},
        SetCase{"spaced line rewritten without spaces",
                "[audio]\n  volume = 3  \n",
                {{"audio", "volume", "5"}},
                "[audio]\nvolume=5\n"},
        SetCase{"value with '=' and caller's text unchanged",
                "[s]\nk=a=b\n",
                {{"s", "k", "c=d"}, {"s", "j", " v "}},
                "[s]\nk=c=d\nj= v \n"},
        SetCase{"CR LF written back as LF",
                "[a]\r\nk=1\r\n; c\r\n\r\n",
                {{"a", "k", "2"}},
                "[a]\nk=2\n; c\n\n"},
        SetCase{"only one CR is dropped", "[a]\r\r\n", {}, "[a]\r\n"},
        SetCase{"first of duplicate keys replaced",
                "[m]\nk=1\nk=2\n",
                {{"m", "k", "3"}},
                "[m]\nk=3\nk=2\n"},
        SetCase{"duplicate sections",
                "[menu]\na=1\n[other]\nz=0\n[menu]\nb=2\n[last]\n",
                {{"menu", "a", "9"}, {"menu", "b", "8"}, {"menu", "c", "3"}},
                "[menu]\na=9\n[other]\nz=0\n[menu]\nb=8\nc=3\n[last]\n"},
        SetCase{"new key after the section's last line, a blank one",
                "[video]\na=1\n\n[audio]\n",
                {{"video", "b", "2"}},
                "[video]\na=1\n\nb=2\n[audio]\n"},
        SetCase{"new key after a trailing comment",
                "[video]\na=1\n; end of video\n[audio]\n",
                {{"video", "b", "2"}},
                "[video]\na=1\n; end of video\nb=2\n[audio]\n"},
        SetCase{"section as the last line", "[video]\n", {{"video", "a", "1"}}, "[video]\na=1\n"},
        SetCase{"empty section followed by another",
                "[video]\n[audio]\nx=1\n",
                {{"video", "a", "1"}},
                "[video]\na=1\n[audio]\nx=1\n"},
        SetCase{"empty section appearing twice: after the last appearance",
                "[video]\n[audio]\n[video]\n[x]\n",
                {{"video", "a", "1"}},
                "[video]\n[audio]\n[video]\na=1\n[x]\n"},
        SetCase{"'[ name ]' is the section",
                "[ features ]\nx=1\n",
                {{"features", "x", "2"}, {"features", "y", "3"}},
                "[ features ]\nx=2\ny=3\n"},
        SetCase{"keys above the first section",
                "top=1\n[s]\ntop=2\n",
                {{"", "top", "5"}, {"", "new", "1"}, {"s", "top", "7"}},
                "top=5\nnew=1\n[s]\ntop=7\n"},
        SetCase{"empty section name in a file without it",
                "[s]\nk=1\n",
                {{"", "k", "2"}},
                "[s]\nk=1\n\n[]\nk=2\n"},
        SetCase{"new section after a last line with text",
                "x=1\n",
                {{"menu", "k", "v"}},
                "x=1\n\n[menu]\nk=v\n"},
        SetCase{"new section after an empty last line",
                "x=1\n\n",
                {{"menu", "k", "v"}},
                "x=1\n\n[menu]\nk=v\n"},
        SetCase{"new section in an empty file", "", {{"menu", "k", "v"}}, "[menu]\nk=v\n"},
        SetCase{"new section without a file", std::nullopt, {{"menu", "k", "v"}}, "[menu]\nk=v\n"},
        SetCase{"two keys in two new sections",
                std::nullopt,
                {{"a", "k", "1"}, {"b", "k", "2"}, {"a", "j", "3"}},
                "[a]\nk=1\n\nj=3\n[b]\nk=2\n"},
        SetCase{"no final line feed", "[a]\nk=1", {{"a", "j", "2"}}, "[a]\nk=1\nj=2\n"},
        SetCase{
            "comments are not keys", "#k=1\n;k=1\nk\n", {{"", "k", "1"}}, "#k=1\n;k=1\nk\nk=1\n"},
        SetCase{"'[b] ; note' belongs to the section above",
                "[a]\nx=1\n[b] ; note\n",
                {{"a", "y", "2"}, {"b", "y", "3"}},
                "[a]\nx=1\n[b] ; note\ny=2\n\n[b]\ny=3\n"},
        SetCase{"NUL bytes kept",
                std::string("[s]\nk=\0\n\0\n", 10),
                {{"s", "j", "1"}},
                std::string("[s]\nk=\0\n\0\nj=1\n", 14)}),
    testing::CaseName<IniSet::ParamType>);

// Loads and saves files with unusual sizes and endings. `lines` is the count expected after load:
// a line feed ends a line rather than separating two, so "\n" is one line and an empty file has
// none.
TEST(IniLoad, KeepsTheLinesOfHostileFiles) {
  TempFolder t;
  const auto file = t.dir / "settings.ini";
  const std::string longLine(3 << 20, 'x');  // longer than any read buffer
  std::string many;
  // 200000 short lines, all above any section, so their keys are in section "".
  for (int i = 0; i < 200000; ++i) many += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  struct Case {
    std::string bytes;
    size_t lines;
  } cases[] = {
      {"", 0},
      {"\n", 1},
      {"\n\n", 2},
      {"\r\n", 1},
      {"no line feed", 1},
      {std::string("\0\0\0", 3), 1},
      {"[s]\nk=" + longLine + "\n[t]\nj=1", 4},
      {many, 200000},
  };
  for (const Case& c : cases) {
    WriteBytes(file, c.bytes);
    Ini ini(file);
    ini.load();
    // The message shows only the first 20 bytes, since some cases are megabytes long.
    EXPECT_EQ(ini.lines.size(), c.lines) << c.bytes.substr(0, 20);
    ASSERT_TRUE(ini.save());
    std::string expected = c.bytes;
    // save ends every line with a line feed, so a file that lacked the last one gains it: "no line
    // feed" comes back one byte longer.
    if (!expected.empty() && expected.back() != '\n') expected += '\n';
    // load drops the CR before a line feed, which leaves one empty line.
    if (expected == "\r\n") expected = "\n";
    EXPECT_EQ(ReadBytes(file), expected) << c.bytes.substr(0, 20);
  }
  // Looks past the long line as well: a line cut into pieces would give a shorter value for k.
  WriteBytes(file, "[s]\nk=" + longLine + "\n[t]\nj=1");
  Ini ini(file);
  ini.load();
  EXPECT_EQ(ini.get("s", "k"), longLine);
  EXPECT_EQ(ini.get("t", "j"), "1");
  WriteBytes(file, many);
  // The same object loads a second file; its last key is found only if the whole file was read.
  ini.load();
  EXPECT_EQ(ini.get("", "k199999"), "199999");
}

// load starts from nothing each time: changes not yet saved are dropped, and a file that has gone
// leaves no lines rather than the old ones.
TEST(IniLoad, ReplacesWhatWasLoadedBefore) {
  TempFolder t;
  const auto file = t.dir / "settings.ini";
  WriteBytes(file, "[s]\nk=1\n");
  Ini ini(file);
  ini.load();
  ini.set("s", "j", "2");
  ini.load();
  // The unsaved j=2 is gone.
  EXPECT_EQ(ini.lines, (std::vector<std::string>{"[s]", "k=1"}));
  std::filesystem::remove(file);
  ini.load();
  EXPECT_TRUE(ini.lines.empty());
}

TEST(IniLoad, ThingsThatAreNotFilesLoadAsNothingWithoutWaiting) {
  TempFolder t;
  std::filesystem::create_directory(t.dir / "folder");
  // Opening a pipe for reading normally waits for a writer, so a plain open in load would hang the
  // test here.
  ASSERT_EQ(::mkfifo((t.dir / "pipe").c_str(), 0644), 0);  // nobody ever writes to it
  for (const char* name : {"folder", "pipe", "missing", "missing/below"}) {
    Ini ini(t.dir / name);
    ini.load();
    EXPECT_TRUE(ini.lines.empty()) << name;
    EXPECT_EQ(ini.get("", ""), "") << name;
  }
  // Reading this device never reaches an end, so load has to turn it down instead of reading until
  // the data stops.
  Ini device("/dev/zero");
  device.load();
  EXPECT_TRUE(device.lines.empty());
  Ini nothing("");
  nothing.load();
  EXPECT_TRUE(nothing.lines.empty());
  // An empty path loads as nothing but cannot be saved to.
  EXPECT_FALSE(nothing.save());
}

}  // namespace
}  // namespace razori
