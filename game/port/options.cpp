/*
 * Turns argv into option fields and one Command that tells main whether to run, print or stop.
 * ParseCommandLine walks the entries once from left to right and writes each accepted value
 * straight into the caller's structures, so a repeated option replaces its earlier value. Numbers
 * pass through Whole or WholePair, which refuse anything but bounded decimal digits. A refused
 * entry ends the walk with kUsage, and main then prints UsageText and exits. Options read before
 * that point stay written, so the returned kind has to be looked at first.
 */
#include "game/port/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace port {
namespace {

// A decimal number written whole: digits only (no sign, blank, base prefix or exponent) and no
// larger than `max`.
bool Whole(std::string_view text, uint64_t max, uint64_t& out) {
  // Twenty digits are enough for the largest uint64_t, so longer text is refused outright, even
  // when it is only padded with leading zeros.
  if (text.empty() || text.size() > 20) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests the limit before multiplying, so value never wraps. With max 2147483647 and value
    // 214748364, a next digit 7 gives (max - 7) / 10 = 214748364 and passes, while 8 gives
    // 214748363 and is refused. The subtraction needs max to be at least 9.
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Written only on success, so a refused number leaves the caller's variable as it was.
  out = value;
  return true;
}

// Two whole numbers separated by `separator`.
bool WholePair(std::string_view text, char separator, uint64_t max, uint64_t& a, uint64_t& b) {
  // Splits at the first separator. A second one lands in the right half, where Whole refuses it as
  // a non-digit, and so does an empty half. When only the right half is bad, `a` has already been
  // written.
  const size_t at = text.find(separator);
  return at != std::string_view::npos && Whole(text.substr(0, at), max, a) &&
         Whole(text.substr(at + 1), max, b);
}

}  // namespace

std::string UsageText(const char* program) {
  // One entry per printed line. Neighbouring literals with no comma between them join into a
  // single entry, so a comma added or lost there changes the line breaks.
  static const char* const kLines[] = {
      "  --bios BIOS.bin        start through a Saturn BIOS image instead of the native BIOS",
      "  --backup PATH          internal backup memory image (saves)",
      "  --cpu MODE             native (default) | free | razori | interp | pure",
      "                         native: quorvalin's own translation of the game code, free running",
      "                         free:   the interpreter run the same way (exact reference for "
      "native)",
      "                         razori: cycle-exact razoriiled blocks (the interpreter's handlers)",
      "                         interp: the interpreter by blocks (exact reference for razori)",
      "                         pure:   the unmodified interpreter, instruction by instruction",
      "  --dump-decode PATH     write the SH-2 opcode decode table (used by tools/razori.py) and "
      "exit",
      "  --record-blocks PATH   add every newly reached code block to this block database",
      "  --features A,B         enable optional features (--list-features lists them; -NAME: off)",
      "  --settings PATH        settings.ini with the player's feature choices",
      "  --fullscreen --scale N --mute --unthrottled",
      "  --shader FILE          draw through that RetroArch shader preset (.slangp), whatever the "
      "Display page says",
      "  --video MODE           gpu (default in a window): polygons drawn by the GPU at high "
      "resolution",
      "                         software (default headless): the original resolution, exact",
      "  --internal-scale N     gpu: draw polygons at N times the original resolution (default: to "
      "fit the window)",
      "  --widescreen           gpu: a 16:9 picture: fights show more at the sides (--aspect W:H: "
      "another shape, W/H kept within 0.5 to 2.4)",
      "  --output WxH           gpu, headless: the size of the picture (default 704x448)",
      "  --headless --frames N  run without a window for N frames",
      "  --shot-every N:PREFIX  write PREFIX<frame>.png every N frames",
      "  --hash-log PATH        write a state hash per frame",
      "  --movie PATH           replay an input movie",
      "  --record PATH          record an input movie",
      "  --auto SEED[:FROM]     random input from frame FROM on (exploration)",
      "  --dump-ram PREFIX      write work RAM (PREFIXhigh.bin, PREFIXlow.bin) and CPU registers "
      "at "
      "exit",
      "  --video-stats          print what the game asked of the video hardware, at exit",
      "  --stats                print razoriiled/interpreted statistics at exit",
  };
  std::string text = std::string("Usage: ") + program + " --disc GAME.cue [options]\n";
  for (const char* line : kLines) {
    text += line;
    text += '\n';
  }
  text += "Numbers are whole decimal numbers (--shot-every N from 1; --frames 0: no limit).\n";
  return text;
}

Command ParseCommandLine(int argc, char** argv, Options& o, ScriptOptions& script) {
  // The shared answer for every refused entry; its path stays empty.
  Command usage;
  usage.kind = Command::kUsage;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Flags without an argument.
    if (arg == "--fullscreen") {
      o.fullscreen = true;
      continue;
    }
    if (arg == "--mute") {
      o.mute = true;
      continue;
    }
    if (arg == "--unthrottled") {
      o.unthrottled = true;
      continue;
    }
    if (arg == "--widescreen") {
      // Shares its field with --aspect, so whichever comes later on the command line wins.
      // Port::Init turns the widescreen feature on for an aspect above 1.34.
      o.aspect = 16.0f / 9.0f;
      continue;
    }
    if (arg == "--headless") {
      o.headless = true;
      continue;
    }
    if (arg == "--video-stats") {
      o.videoStats = true;
      continue;
    }
    if (arg == "--stats") {
      o.stats = true;
      continue;
    }
    // Returns before the --disc check below, so listing features needs no disc. Entries after it
    // are not looked at.
    if (arg == "--list-features") return Command{Command::kListFeatures, {}};

    // Options with an argument take the next entry, whatever it looks like.
    static const char* const kWithArgument[] = {
        "--disc",          "--bios",           "--backup",     "--cpu",        "--dump-decode",
        "--record-blocks", "--features",       "--settings",   "--scale",      "--shader",
        "--video",         "--internal-scale", "--aspect",     "--output",     "--frames",
        "--shot-every",    "--hash-log",       "--movie",      "--record",     "--auto",
        "--dump-ram",      "--menu",           "--state-save", "--state-load", "--reset-test"};
    // A name accepted here also needs a branch in the chain below, or its value would be consumed
    // without effect. A branch whose name is not in the table is never reached.
    bool known = false;
    for (const char* name : kWithArgument) known |= arg == name;
    if (!known || i + 1 >= argc) return usage;
    // Stepping i here keeps the loop from reading the value as an option: "--movie --mute" names a
    // movie called "--mute" and mutes nothing.
    const std::string value = argv[++i];

    if (arg == "--disc")
      o.disc = value;
    else if (arg == "--bios")
      o.bios = value;
    else if (arg == "--backup")
      o.backup = value;
    else if (arg == "--cpu")
      o.cpu = value;
    else if (arg == "--dump-decode")
      return Command{Command::kDumpDecode, value};
    else if (arg == "--record-blocks")
      o.recordBlocks = value;
    else if (arg == "--features")
      o.features = value;
    else if (arg == "--settings")
      o.settings = value;
    else if (arg == "--scale" || arg == "--internal-scale") {
      uint64_t n = 0;
      // The INT32_MAX bound makes the cast to int32_t below lossless.
      if (!Whole(value, INT32_MAX, n)) return usage;
      (arg == "--scale" ? o.scale : o.internalScale) = static_cast<int32_t>(n);
    } else if (arg == "--shader")
      o.shader = value;
    else if (arg == "--video")
      o.video = value;
    else if (arg == "--aspect" || arg == "--output") {
      // A zero in either place leaves the default.
      uint64_t w = 0, h = 0;
      if (!WholePair(value, arg == "--aspect" ? ':' : 'x', UINT32_MAX, w, h)) return usage;
      if (w != 0 && h != 0) {
        // The clamp works on the quotient: 32:9 is about 3.56 and becomes 2.4, while 1:4 is 0.25
        // and becomes 0.5.
        if (arg == "--aspect") {
          // The widescreen columns grow with the shape: kept to what the layer images hold.
          o.aspect = std::clamp(static_cast<float>(w) / static_cast<float>(h), 0.5f, 2.4f);
        } else {
          o.outputWidth = static_cast<uint32_t>(w);
          o.outputHeight = static_cast<uint32_t>(h);
        }
      }
    } else if (arg == "--frames") {
      // Zero is accepted and means no limit, as main's loop tests frames for 0 before comparing.
      if (!Whole(value, UINT64_MAX, o.frames)) return usage;
    } else if (arg == "--shot-every") {
      const size_t colon = value.find(':');
      uint64_t every = 0;
      // Without a colon, substr up to npos takes the whole value. Zero is refused, since a
      // shotEvery of 0 is how the port knows that no screenshots are wanted.
      if (!Whole(std::string_view(value).substr(0, colon), UINT32_MAX, every) || every == 0)
        return usage;
      o.shotEvery = static_cast<uint32_t>(every);
      // "60:out/a" gives every 60 frames with prefix "out/a", and "60" alone gives "shot_". Later
      // colons stay in the prefix.
      o.shotPrefix = colon == std::string::npos ? "shot_" : value.substr(colon + 1);
    } else if (arg == "--hash-log")
      o.hashLog = value;
    else if (arg == "--movie")
      o.movie = value;
    else if (arg == "--record")
      o.record = value;
    else if (arg == "--auto") {
      const size_t colon = value.find(':');
      // Cleared first so that a second --auto without FROM does not keep the first one's start
      // frame. "7:600" gives seed 7 from frame 600; seed 0 parses, but InputHooks treats it as no
      // random input.
      o.autoFrom = 0;
      if (colon == std::string::npos ? !Whole(value, UINT64_MAX, o.autoSeed)
                                     : !WholePair(value, ':', UINT64_MAX, o.autoSeed, o.autoFrom))
        return usage;
    } else if (arg == "--dump-ram")
      o.dumpRam = value;
    else if (arg == "--menu")
      script.menuScript = value;
    else if (arg == "--state-save")
      o.stateSave = value;
    else if (arg == "--state-load")
      o.stateLoad = value;
    else if (arg == "--reset-test")
      script.resetTest = value;
  }
  // Checked after the walk because --disc may stand anywhere. An empty value for it counts as
  // missing.
  if (o.disc.empty()) return usage;
  return Command{};
}

}  // namespace port
