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
  EXPECT_FLOAT_EQ(Parse({"--disc", "d", "--widescreen", "--aspect", "21:9"}).options.aspect, 21.0f / 9.0f);
  EXPECT_FLOAT_EQ(Parse({"--disc", "d", "--aspect", "21:9", "--widescreen"}).options.aspect, 16.0f / 9.0f);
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
  const Options b = Parse({"--disc", "d", "--auto", "5:300", "--frames", "abc"}).options;
  EXPECT_EQ(b.autoFrom, 300u);
  EXPECT_EQ(b.frames, 0u);

  const Parsed last = Parse({"--disc", "a", "--disc", "b", "--menu", "10:ESC", "--reset-test", "1:2"});
  EXPECT_EQ(last.options.disc, "b");
  EXPECT_EQ(last.script.menuScript, "10:ESC");
  EXPECT_EQ(last.script.resetTest, "1:2");
  EXPECT_EQ(Parse({"--disc", "d"}).options.cpu, "native");
}

TEST(CommandLine, UsageText) {
  const std::string text = UsageText("./game");
  EXPECT_EQ(text.rfind("Usage: ./game --disc GAME.cue [options]\n", 0), 0u);
  EXPECT_NE(text.find("\n  --stats                print razoriiled/interpreted statistics at exit\n"),
            std::string::npos);
  EXPECT_EQ(text.find("--menu"), std::string::npos) << "the test options are not listed";
}

TEST(CommandLine, UsageTextKeepsALongProgramNameWhole) {
  const std::string program = "/" + std::string(3000, 'p') + "/game";
  const std::string text = UsageText(program.c_str());
  EXPECT_EQ(text.rfind("Usage: " + program + " --disc GAME.cue [options]\n", 0), 0u);
  EXPECT_NE(text.find("\n  --stats "), std::string::npos);
}

}  // namespace
}  // namespace port
