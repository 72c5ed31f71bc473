#include "game/port/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace port {
namespace {

struct Parsed {
  Command command;
  Options options;
  ScriptOptions script;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "korvane_drifthawk");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  p.command = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), p.options, p.script);
  return p;
}

TEST(CommandLine, Kinds) {
  struct Case {
    std::vector<std::string> args;
    Command::Kind kind;
  };
  const Case cases[] = {
      {{"--disc", "game.cue"}, Command::kRun},
      {{}, Command::kUsage},
      {{"--headless"}, Command::kUsage},
      {{"--disc"}, Command::kUsage},
      {{"--list-features", "--frobnicate"}, Command::kListFeatures},
      {{"--frobnicate", "--list-features"}, Command::kUsage},
      {{"--dump-decode", "out.bin"}, Command::kDumpDecode},
      {{"--disc", "--headless"}, Command::kRun},  // an argument is taken whatever it looks like
      {{"--DISC", "game.cue"}, Command::kUsage},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(Parse(c.args).command.kind, c.kind) << joined;
  }
  EXPECT_EQ(Parse({"--dump-decode", "out.bin"}).command.path, "out.bin");
  EXPECT_EQ(Parse({"--disc", "--headless"}).options.disc, "--headless");
}

TEST(CommandLine, Values) {
  EXPECT_FLOAT_EQ(Parse({"--disc", "d", "--widescreen", "--aspect", "21:9"}).options.aspect,
                  21.0f / 9.0f);
  EXPECT_FLOAT_EQ(Parse({"--disc", "d", "--aspect", "21:9", "--widescreen"}).options.aspect,
                  16.0f / 9.0f);
  EXPECT_FLOAT_EQ(Parse({"--disc", "d", "--aspect", "16:0"}).options.aspect, 4.0f / 3.0f);
  const Options out = Parse({"--disc", "d", "--output", "0x448"}).options;
  EXPECT_EQ(out.outputWidth, 0u);
  EXPECT_EQ(out.outputHeight, 448u);
  const Options out2 = Parse({"--disc", "d", "--output", "800x600"}).options;
  EXPECT_EQ(out2.outputWidth, 800u);
  EXPECT_EQ(out2.outputHeight, 600u);

  const Options shots = Parse({"--disc", "d", "--shot-every", "60"}).options;
  EXPECT_EQ(shots.shotEvery, 60u);
  EXPECT_EQ(shots.shotPrefix, "shot_");
  const Options shots2 = Parse({"--disc", "d", "--shot-every", "60:run/"}).options;
  EXPECT_EQ(shots2.shotEvery, 60u);
  EXPECT_EQ(shots2.shotPrefix, "run/");

  const Options a = Parse({"--disc", "d", "--auto", "5"}).options;
  EXPECT_EQ(a.autoSeed, 5u);
  EXPECT_EQ(a.autoFrom, 0u);
  const Options b = Parse({"--disc", "d", "--auto", "5:300", "--frames", "0"}).options;
  EXPECT_EQ(b.autoFrom, 300u);
  EXPECT_EQ(b.frames, 0u);
  EXPECT_EQ(Parse({"--disc", "d", "--frames", "18446744073709551615"}).options.frames, UINT64_MAX);

  const Parsed last =
      Parse({"--disc", "a", "--disc", "b", "--menu", "10:ESC", "--reset-test", "1:2"});
  EXPECT_EQ(last.options.disc, "b");
  EXPECT_EQ(last.script.menuScript, "10:ESC");
  EXPECT_EQ(last.script.resetTest, "1:2");
  EXPECT_EQ(Parse({"--disc", "d"}).options.cpu, "native");
}

TEST(CommandLine, NumbersAreReadWholeOrTheLineIsRefused) {
  struct Case {
    const char* option;
    std::vector<const char*> bad;
  };
  const Case cases[] = {
      {"--frames", {"abc", "-1", "0x10", "", "1e3", " 5", "5 ", "+5", "18446744073709551616"}},
      {"--shot-every", {"abc", "0", "", "-3:x", "1e3:x", ":x", "4294967296"}},
      {"--scale", {"two", "-2", "2.5", "2147483648"}},
      {"--internal-scale", {"x", "-1"}},
      {"--auto", {"x", "5:", ":5", "5:x", "5:-1", "-5"}},
      {"--aspect", {"16", "16:", "16:9x", "a:b", "-16:9"}},
      {"--output", {"800", "800x", "x600", "800x600x", "-1x5"}},
  };
  for (const Case& c : cases) {
    for (const char* value : c.bad) {
      EXPECT_EQ(Parse({"--disc", "d", c.option, value}).command.kind, Command::kUsage)
          << c.option << " '" << value << "'";
    }
  }
  EXPECT_EQ(Parse({"--disc", "d", "--frames", "007"}).options.frames, 7u);
  EXPECT_EQ(Parse({"--disc", "d", "--scale", "3"}).options.scale, 3);
}

TEST(CommandLine, UsageText) {
  const std::string text = UsageText("./game");
  EXPECT_EQ(text.rfind("Usage: ./game --disc GAME.cue [options]\n", 0), 0u);
  EXPECT_NE(
      text.find("\n  --stats                print razoriiled/interpreted statistics at exit\n"),
      std::string::npos);
  EXPECT_EQ(text.find("--menu"), std::string::npos) << "the test options are not listed";
  EXPECT_NE(text.find("\nNumbers are whole decimal numbers"), std::string::npos);
}

TEST(CommandLine, UsageTextKeepsALongProgramNameWhole) {
  const std::string program = "/" + std::string(3000, 'p') + "/game";
  const std::string text = UsageText(program.c_str());
  EXPECT_EQ(text.rfind("Usage: " + program + " --disc GAME.cue [options]\n", 0), 0u);
  EXPECT_NE(text.find("\n  --stats "), std::string::npos);
}

}  // namespace
}  // namespace port
