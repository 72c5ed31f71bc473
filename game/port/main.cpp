// The game program's entry: the command line, then the port's run, headless or in a window.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/feature_list.h"
#include "game/port/frontend_sdl.h"
#include "game/port/options.h"
#include "game/port/port.h"
#include "game/port/signals.h"
#include "game/runtime/decode_table.h"
#include "game/runtime/game.h"
#include "game/runtime/razori.h"

namespace {

// The feature list the launcher reads, without the switches the launcher owns.
int ListFeatures() {
  quorvalin::RegisterGame();
  port::RegisterPortFeatures();
  std::vector<razori::FeatureInfo> list = quorvalin::FeatureList();
  std::vector<razori::FeatureInfo> shown;
  for (const razori::FeatureInfo& f : list)
    if ((f.flags & quorvalin::kLauncherFeature) == 0) shown.push_back(f);
  std::fputs(razori::FeatureListText(shown).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "korvane_drifthawk";
  std::unique_ptr<port::Port> game = std::make_unique<port::Port>();
  port::ScriptOptions script;
  const port::Command command = port::ParseCommandLine(argc, argv, *game, script);
  switch (command.kind) {
    case port::Command::kUsage:
      std::fputs(port::UsageText(program).c_str(), stderr);
      return 2;
    case port::Command::kListFeatures:
      return ListFeatures();
    case port::Command::kDumpDecode:
      if (quorvalin::DumpDecodeTable(command.path)) return 0;
      std::fprintf(stderr, "Cannot write the decode table '%s'\n", command.path.c_str());
      return 1;
    case port::Command::kRun:
      break;
  }
  game->menuScript = script.menuScript;
  game->resetTest = script.resetTest;

  // SIGINT, SIGTERM and SIGHUP end the run like its normal end.
  port::InstallStopSignals();
  if (!game->Init()) {
    port::ExitForStopSignal();
    return 1;
  }
  int result = 0;
  if (game->headless) {
    uint64_t count = 0;
    while (!game->quit && !port::StopRequested()) {
      game->RunFrame();
      ++count;
      if (game->frames != 0 && count >= game->frames) break;
    }
  } else {
    result = port::RunWindowed(*game);
  }
  game->Shutdown();
  // The host goes down after everything the run owes the player is written.
  if (!game->headless) port::ShutDownHost();
  // A hash log or screenshot that could not be written fails an otherwise good run.
  if (result == 0 && game->WriteFailed()) result = 1;
  game.reset();
  port::ExitForStopSignal();
  return result;
}
