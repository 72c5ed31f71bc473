// Software lines drawn on the caller alone and side by side on helper threads: the same
// pictures, the same counts, the same state hashes and states of the demo disc.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/machine/machine.h"
#include "game/port/port.h"
#include "tests/fixture_path.h"
#include "tests/video/scenes.h"

namespace quorvalin::video::test {
namespace {

// Helper counts compared with none; 2 does not divide 224 lines evenly.
constexpr unsigned kHelpers[] = {1, 2, 3, 7};

// What a run leaves that the helpers must not change.
struct Result {
  std::vector<std::vector<uint32_t>> pictures;
  std::vector<uint64_t> counts;

  void Count(const Renderer& r) {
    for (const Renderer::LayerStats& s : r.layerStats)
      counts.insert(counts.end(), {s.linesDrawn, s.linesUnsupported, s.linesToReference});
    counts.insert(counts.end(), {r.linesComposed, r.linesWithoutColorCalc, r.frames});
  }
};

Result RenderScene(unsigned helpers, const std::function<void(Scene&)>& build, bool sprites,
                   unsigned height) {
  Scene s;
  s.r.SetLineHelpers(helpers);
  build(s);
  if (height > 240) s.Reg(kTVMD, uint16_t(s.r.registers[0] | 0x00C0));  // interlace
  Result result;
  for (unsigned frame = 0; frame < 3; ++frame) {
    if (sprites) SpriteField(s, frame);
    result.pictures.push_back(s.Render(320, height).pixels);
    // The layer lines the renderer keeps are those of the frame's last line.
    for (const Renderer::LayerLine& l : s.r.layerLines)
      result.pictures.push_back(std::vector<uint32_t>(l.priority.begin(), l.priority.end()));
  }
  result.Count(s.r);
  return result;
}

TEST(LineHelpers, ScenesDrawTheSame) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> build;
    bool sprites;
    unsigned height;
  };
  const Case cases[] = {
      {"four cell layers", FourLayers, false, 224},
      {"rotation floor", Floor, false, 224},
      {"sprites over four layers", FourLayers, true, 224},
      {"interlaced floor", Floor, false, 448},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result alone = RenderScene(0, c.build, c.sprites, c.height);
    ASSERT_GT(alone.counts.size(), 3u);
    for (unsigned helpers : kHelpers) {
      SCOPED_TRACE(testing::Message() << helpers << " helpers");
      const Result shared = RenderScene(helpers, c.build, c.sprites, c.height);
      ASSERT_EQ(shared.pictures.size(), alone.pictures.size());
      for (size_t i = 0; i < alone.pictures.size(); ++i)
        EXPECT_TRUE(shared.pictures[i] == alone.pictures[i]) << "picture " << i;
      EXPECT_EQ(shared.counts, alone.counts);
    }
  }
}

// The demo disc headless: the state hash of every frame, the last picture, the counts and a
// state at the end.
struct DemoRun {
  std::vector<uint64_t> hashes;
  std::vector<uint32_t> picture;
  std::vector<uint8_t> state;
  Result counts;
};

DemoRun PlayDemo(unsigned helpers) {
  DemoRun run;
  port::Port game;
  game.disc = quorvalin::test::FixturePath("discs/demo.iso");
  game.headless = true;
  if (!game.Init()) return run;
  game.machine->renderer->SetLineHelpers(helpers);
  for (unsigned i = 0; i < 200; ++i) {
    game.RunFrame();
    run.hashes.push_back(game.StateHash());
  }
  run.picture = game.shownPixels;
  game.SaveStateData(run.state);
  run.counts.Count(*game.machine->renderer);
  game.Shutdown();
  return run;
}

TEST(LineHelpers, DemoDiscRunsTheSame) {
  const DemoRun alone = PlayDemo(0);
  ASSERT_EQ(alone.hashes.size(), 200u) << "the demo disc did not start";
  ASSERT_FALSE(alone.picture.empty());
  for (unsigned helpers : {3u}) {
    SCOPED_TRACE(testing::Message() << helpers << " helpers");
    const DemoRun shared = PlayDemo(helpers);
    EXPECT_EQ(shared.hashes, alone.hashes);
    EXPECT_TRUE(shared.picture == alone.picture);
    EXPECT_TRUE(shared.state == alone.state);
    EXPECT_EQ(shared.counts.counts, alone.counts.counts);
  }
}

}  // namespace
}  // namespace quorvalin::video::test
