#include "game/port/port.h"

#include <SDL3/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/features.h"
#include "game/machine/hle_bios.h"
#include "game/machine/host_readers.h"
#include "game/machine/machine.h"
#include "game/port/port_files.h"
#include "game/runtime/game.h"
#include "game/runtime/razori.h"
#include "game/sound/chip.h"
#include "game/sound/music.h"
#include "game/video/gpu.h"
#include "game/video/renderer.h"

namespace port {

namespace {

const char* const kRunAheadHelp =
    "Shows the game a frame or two further on than it is, so that what you press is seen sooner "
    "(input lag taken away). The game runs exactly as without it; it takes two or three times "
    "the processor.";
const char* const kWidescreenHelp =
    "16:9: fights show more at the sides. The launcher's switch changes with it. Needs high "
    "resolution.";
const char* const kScalingHelp =
    "Sharp: as large as fits. Whole pixels: as tall as a whole number of the Saturn's lines "
    "fits, a border round it. Smooth: with high resolution off, the Saturn's picture softened up "
    "to the size (with it on, polygons are drawn at the window's size either way).";
const char* const kShapeHelp =
    "4:3: as a television showed it (16:9 in widescreen). Square pixels: each pixel as wide as "
    "it is tall, a little wider. Fill: the whole window or screen, stretched to it.";
const char* const kShaderHelp =
    "The picture drawn through one of RetroArch's shaders, at the Saturn's own resolution. CRT: "
    "a curved television. CRT Lottes and CRT Guest: flat screens, sharp and bright. CRT Royale: "
    "the closest to a real screen's glass and the slowest. CRT Light: lines and a faint mask, "
    "for a slow computer. Scanlines: the lines alone, light, strong, as an OSSC draws them, or "
    "dark. xBRZ and ScaleFX: the pixels' edges made smooth lines and curves. Your own: the first "
    ".slangp preset in the shaders folder beside the game's settings. The picture's shape stays "
    "as set.";
const char* const kWindowSizeHelp =
    "How large the window opens, in times 240 lines (it can be made any size by dragging its "
    "edges; full screen is on the launcher's first page and F11).";

// Hexadecimal addresses separated by blanks and commas; stops at the first place where no
// number can be read (that attempt adds a 0).
std::vector<uint32_t> ReadSyncPoints(const char* text) {
  std::vector<uint32_t> points;
  if (text == nullptr) return points;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (*p == '\0') break;
    char* end = nullptr;
    const unsigned long value = std::strtoul(p, &end, 16);
    points.push_back(static_cast<uint32_t>(value));
    if (end == p) break;
    p = end;
  }
  return points;
}

}  // namespace

void RegisterPortFeatures() {
  std::vector<quorvalin::Feature> port;
  port.push_back(
      {"run_ahead", "Game", "Run-ahead", kRunAheadHelp, 0, {"Off", "1 frame", "2 frames"}});
  port.push_back({"widescreen", "Display", "Widescreen", kWidescreenHelp, 16, {}});
  port.push_back({"display_scaling",
                  "Display",
                  "Scaling",
                  kScalingHelp,
                  0,
                  {"Sharp", "Whole pixels", "Smooth"}});
  port.push_back({"display_shape",
                  "Display",
                  "Picture shape",
                  kShapeHelp,
                  0,
                  {"4:3", "Square pixels", "Fill"}});
  port.push_back(
      {"display_shader",
       "Display",
       "Shader",
       kShaderHelp,
       0,
       {"Off", "CRT", "CRT Lottes", "CRT Royale", "CRT Guest", "CRT Light", "Scanlines, light",
        "Scanlines, strong", "Scanlines, OSSC", "Scanlines, dark", "xBRZ", "ScaleFX", "Your own"}});
  port.push_back({"window_size",
                  "Display",
                  "Window size",
                  kWindowSizeHelp,
                  0,
                  {"3x", "2x", "4x", "5x", "6x"}});

  // Registered again (another start in the same process): the port's features go back in place
  // as a whole, so one that a start drawing in software took out comes back.
  std::vector<quorvalin::Feature>& list = quorvalin::TheGame().features;
  const auto ours = [&port](const quorvalin::Feature& f) {
    for (const quorvalin::Feature& p : port)
      if (std::strcmp(p.key, f.key) == 0) return true;
    return false;
  };
  const auto at = std::find_if(list.begin(), list.end(), ours) - list.begin();
  list.erase(std::remove_if(list.begin(), list.end(), ours), list.end());
  list.insert(list.begin() + std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(list.size())),
              port.begin(), port.end());
}

Port::Port() = default;

Port::~Port() {
  // A run that ended before Shutdown (a failed start) leaves no temporary backup behind.
  RemoveTemporaryBackup();
  if (hashFile != nullptr) std::fclose(hashFile);
  if (hooks.trace != nullptr) std::fclose(hooks.trace);
  if (audioDump != nullptr) std::fclose(audioDump);
}

void Port::RemoveTemporaryBackup() {
  if (!removeBackup) return;
  removeBackup = false;
  std::error_code error;
  std::filesystem::remove(backup, error);
  // The private folder goes with the state slots saved in it.
  if (!backupFolder.empty()) std::filesystem::remove_all(backupFolder, error);
}

bool Port::Init() {
  // 1. The machine.
  machine.reset();
  machine = std::make_unique<quorvalin::machine::Machine>();

  // 2. Features: the game's, then the port's.
  quorvalin::RegisterGame();
  RegisterPortFeatures();

  // 3. Widescreen starts as the command line says, whatever the settings file holds.
  quorvalin::LoadFeatures(settings, features + (aspect > 1.34f ? ",widescreen" : ",-widescreen"));

  // 4. The disc image.
  if (!files.Open(disc)) {
    std::fprintf(stderr, "Cannot read '%s' as a Saturn disc image: %s\n", disc.c_str(),
                 files.error.c_str());
    return false;
  }

  // 5. Readers of the disc for the CD-audio player and the runtime.
  quorvalin::music::SetDisc(quorvalin::music::Disc{
      [this](int track) { return static_cast<int>(files.AudioSectors(track)); },
      [this](int track, unsigned sector, unsigned char* out) {
        return files.ReadAudioSector(track, sector, out);
      }});
  quorvalin::music::SetSectorReader([this](unsigned sector, unsigned char* out) {
    for (const DiscImage::Track& t : files.image.tracks)
      if (t.audio && sector >= t.first && sector <= t.last)
        return files.image.ReadRaw(t, sector - t.first, out);
    return false;
  });
  quorvalin::SetDiscSectorReader([this](uint32_t sector, unsigned char* out) {
    return sector > 149 && files.ReadSector(sector - 150, out);
  });
  auto padReader = [this](int index) -> uint16_t {
    return static_cast<uint16_t>(pads[index & 1].load() & 0xFFF8);
  };
  quorvalin::SetPadReader(padReader);
  quorvalin::SetDiscFileReader([this](const std::string& name, std::vector<unsigned char>& out) {
    return files.Read(name, out);
  });

  // 6. The CD block's track list.
  machine->disc.tracks.clear();
  for (const DiscImage::Track& t : files.image.tracks) {
    quorvalin::machine::Disc::Track track;
    track.number = static_cast<uint8_t>(t.number & 0xFF);
    track.control = t.audio ? 0 : 4;
    track.first = t.first;
    track.last = t.last;
    machine->disc.tracks.push_back(track);
  }
  machine->disc.leadOut = files.image.leadOut;

  // 7. The machine's pad reader.
  machine->padReader = padReader;

  // 8.
  if (!bios.empty())
    std::fprintf(stderr, "(--bios is not used: this build has its own start-up code)\n");

  // 9. The system area and the start-up program's load address.
  quorvalin::hle::BootImage boot;
  boot.systemArea.assign(files.systemArea.begin(), files.systemArea.end());
  boot.systemArea.resize(0x8000, 0);
  const uint8_t* a = boot.systemArea.data() + 0xF0;
  boot.loadAddress = uint32_t{a[0]} << 24 | uint32_t{a[1]} << 16 | uint32_t{a[2]} << 8 | a[3];

  // 10. The start-up program.
  const char* bootFile = std::getenv("QUORVALIN_BOOT_FILE");
  const bool read = bootFile != nullptr && bootFile[0] != '\0'
                        ? files.Read(bootFile, boot.firstProgram)
                        : files.ReadFirstFile(boot.firstProgram);
  if (!read) {
    if (bootFile != nullptr && bootFile[0] != '\0')
      std::fprintf(stderr,
                   "Cannot read the start-up program '%s' (QUORVALIN_BOOT_FILE) from the disc "
                   "image '%s': %s\n",
                   bootFile, disc.c_str(),
                   files.Contains(bootFile) ? "its extent lies outside the image"
                                            : "the disc has no file of that name");
    else
      std::fprintf(stderr, "Cannot read the start-up program from the disc image '%s'\n",
                   disc.c_str());
    return false;
  }

  // The disc's fingerprint for save states: FNV-1a over the system area and the program.
  discId = 0xCBF29CE484222325ull;
  for (const std::vector<uint8_t>* part : {&boot.systemArea, &boot.firstProgram})
    for (uint8_t b : *part) discId = (discId ^ b) * 0x100000001B3ull;

  // 11. The high-level BIOS.
  quorvalin::hle::Install(*machine, std::move(boot));

  // 12. The backup image: without --backup a new private file in the temporary folder.
  if (backup.empty()) {
    if (MakeTemporaryBackup(backupFolder, backup)) {
      removeBackup = true;
    } else {
      std::fprintf(stderr, "Cannot make a temporary backup memory file: saves are not kept\n");
    }
  } else {
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(backup).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
  }
  quorvalin::hle::OpenBackup(backup);

  // 13.
  renderer = machine->renderer;

  // 14. The video path: "gpu" chooses the GPU; without --video a window draws on the GPU and a
  // headless run in software.
  const bool wantGpu = video.empty() ? !headless : video == "gpu";
  if (wantGpu) {
    // A headless GPU run needs no display: without one, SDL's offscreen driver serves.
    bool started = SDL_Init(SDL_INIT_VIDEO);
    if (!started && headless) {
      SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
      started = SDL_Init(SDL_INIT_VIDEO);
    }
    if (!started) {
      std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
      return false;
    }
    sdlStarted = true;
    device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_MSL,
                                 std::getenv("QUORVALIN_GPU_DEBUG") != nullptr, nullptr);
    gpu = new quorvalin::video::Gpu;
    if (device == nullptr || !gpu->Init(device)) {
      std::fprintf(stderr, "No GPU renderer (%s): drawing in software\n", SDL_GetError());
      gpu->Shutdown();
      delete gpu;
      gpu = nullptr;
    }
  }

  // 15. Software drawing; no menu offers widescreen then.
  if (gpu == nullptr)
    renderer->SetMode(
        quorvalin::video::Renderer::Mode::Software,
        [this](unsigned int* pixels, unsigned int width, unsigned int height) {
          std::lock_guard<std::mutex> lock(pictureMutex);
          shownPixels.assign(pixels, pixels + size_t{width} * height);
          shownWidth = width;
          shownHeight = height;
          ++shownSerial;
        },
        nullptr);
  std::vector<quorvalin::Feature>& list = quorvalin::TheGame().features;
  for (size_t i = 0; gpu == nullptr && i < list.size();) {
    if (std::strcmp(list[i].key, "widescreen") == 0)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }

  // 16. The GPU: internal scale, widescreen, interlace, floor and the frame sink.
  if (gpu != nullptr) {
    gpu->internalScale = static_cast<unsigned>(std::max(internalScale, 0));
    ApplyWidescreen(aspect > 1.34f);
    renderer->SetMode(quorvalin::video::Renderer::Mode::Gpu, nullptr, nullptr);
    renderer->bothFields = std::getenv("QUORVALIN_INTERLACE") == nullptr;
    const char* floor = std::getenv("QUORVALIN_FLOOR");
    renderer->floorLines = floor == nullptr || std::strcmp(floor, "image") != 0;
    gpuNoRead = std::getenv("QUORVALIN_GPU_NO_READ") != nullptr;
    renderer->SetFrameSink([this](const quorvalin::video::Frame& f) {
      gpu->Draw(f);
      // A window presents the GPU's picture itself.
      if (!headless || gpuNoRead) return;
      std::vector<uint32_t> pixels;
      if (!gpu->Read(pixels)) return;
      std::lock_guard<std::mutex> lock(pictureMutex);
      shownPixels.swap(pixels);
      shownWidth = gpu->pictureWidth;
      shownHeight = gpu->pictureHeight;
      ++shownSerial;
    });
  }

  // 17. Sound: CD audio in, finished samples out.
  machine->chip->cdSource = &quorvalin::music::Next;
  machine->chip->sampleSink = [this](int16_t left, int16_t right) {
    if (quorvalin::RunningAhead()) return;
    const uint64_t kPrime = 0x100000001B3ull;
    audioHash =
        ((audioHash ^ static_cast<uint16_t>(left)) * kPrime ^ static_cast<uint16_t>(right)) *
        kPrime;
    if (!audioDumpTried) {
      audioDumpTried = true;
      const char* path = std::getenv("QUORVALIN_AUDIO_DUMP");
      if (path != nullptr && path[0] != '\0') {
        // Raw samples have no format to recognise, so any file is the player's choice; a FIFO
        // nobody reads is refused instead of stalling the run.
        std::string why;
        audioDump = OpenOwnStream(
            path, 0, [](const std::vector<uint8_t>&) { return true; }, why);
        if (audioDump == nullptr)
          std::fprintf(stderr, "Cannot write the audio dump: %s\n", why.c_str());
      }
    }
    if (audioDump != nullptr) {
      const uint8_t bytes[4] = {static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8),
                                static_cast<uint8_t>(right), static_cast<uint8_t>(right >> 8)};
      std::fwrite(bytes, 1, 4, audioDump);
    }
    if (audioCallback != nullptr) audioCallback(left, right, audioUser);
  };

  // 18.
  machine->Reset(true);

  // 19. The input movie to play.
  if (!movie.empty()) {
    std::string why;
    if (!played.Load(movie, &why)) {
      std::fprintf(stderr, "Cannot read the movie '%s'\n", movie.c_str());
      if (!why.empty()) std::fprintf(stderr, "(%s)\n", why.c_str());
      return false;
    }
  }
  // A movie is recorded only over a missing or empty file or an earlier movie.
  if (!record.empty()) {
    std::string why;
    if (!Movie::MayWrite(record, why)) {
      std::fprintf(stderr, "Cannot write the movie '%s': %s; nothing is recorded\n", record.c_str(),
                   why.c_str());
      record.clear();
    }
  }

  // 20. The hash log.
  if (!hashLog.empty()) {
    // Only a missing or empty file or an earlier hash log is written over; never a FIFO.
    std::string why;
    hashFile = OpenOwnStream(hashLog, 64, IsHashLogStart, why);
    if (hashFile == nullptr) {
      std::fprintf(stderr, "Cannot write the hash log '%s': %s\n", hashLog.c_str(), why.c_str());
      hashLogFailed = true;
    }
  }
  hashNoPicture = std::getenv("QUORVALIN_HASH_NO_PICTURE") != nullptr;

  // The screenshots' folder is made like the backup image's.
  if (shotEvery != 0) {
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(shotPrefix + "0").parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, error) &&
        !std::filesystem::create_directories(parent, error))
      std::fprintf(stderr, "Cannot make the screenshot folder '%s': %s\n", parent.c_str(),
                   error.message().c_str());
  }

  // 21. The runtime, last.
  quorvalin::Options runtime;
  runtime.mode = 2;
  runtime.blockDatabase = recordBlocks;
  runtime.stats = stats;
  runtime.syncPoints = ReadSyncPoints(std::getenv("QUORVALIN_SYNC_POINTS"));
  quorvalin::Attach(*machine, runtime);
  return true;
}

void Port::RunFrame() {
  // 1-2. The QUORVALIN_PEEK watch; movie playback, random input and movie recording.
  InputHooks();
  // 3. The menu script.
  MenuScript();
  // 4-5. The reset-point test, the --state-load and --state-save entries.
  ScriptHooks();
  // 6. The GPU's widescreen follows the feature.
  if (gpu != nullptr && quorvalin::FeatureOn("widescreen") != widescreen)
    ApplyWidescreen(!widescreen);

  // 7.
  machine->RunFrame();
  ++frame;

  // 8. The game's per-frame hook.
  if (quorvalin::TheGame().onFrame != nullptr) quorvalin::TheGame().onFrame();

  // 9.
  UpdateHud();
  // 10. QUORVALIN_RAM_TRACE and QUORVALIN_COUNT_FROM_FRAME.
  AfterFrameHooks();

  // 11. Screenshots.
  if (shotEvery != 0 && frame % shotEvery == 0) {
    // The whole prefix, however long: a name cut short would land on another file.
    char number[24];
    std::snprintf(number, sizeof number, "%06llu.png", static_cast<unsigned long long>(frame));
    SaveShot(shotPrefix + number);
  }

  // 12. The hash log, flushed line by line so that it outlasts a crash.
  if (hashFile != nullptr) {
    std::fprintf(hashFile, "%llu %016llx\n", static_cast<unsigned long long>(frame),
                 static_cast<unsigned long long>(StateHash()));
    std::fflush(hashFile);
  }

  // 13.
  RunAhead();
}

void Port::Shutdown() {
  // 1. Hardware command counts.
  if (stats && machine) {
    std::string line = "hardware: SMPC commands:";
    char item[40];
    for (int i = 0; i < 256; ++i) {
      if (machine->smpcCommands[i] == 0) continue;
      std::snprintf(item, sizeof item, " %02X x%llu", i,
                    static_cast<unsigned long long>(machine->smpcCommands[i]));
      line += item;
    }
    line += "; CD drive commands:";
    for (int i = 0; i < 256; ++i) {
      if (machine->cdCommands[i] == 0) continue;
      std::snprintf(item, sizeof item, " %02X x%llu", i,
                    static_cast<unsigned long long>(machine->cdCommands[i]));
      line += item;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
  }

  // 2. The renderer's report.
  if (renderer != nullptr) renderer->Report();

  // 3. The GPU back end, the device and SDL.
  if (gpu != nullptr) {
    gpu->Shutdown();
    delete gpu;
    gpu = nullptr;
  }
  if (device != nullptr) {
    SDL_DestroyGPUDevice(device);
    device = nullptr;
  }
  if (sdlStarted) {
    SDL_Quit();
    sdlStarted = false;
  }

  // 4. Runtime statistics and the block database.
  quorvalin::Finish();

  // 5.
  RemoveTemporaryBackup();

  // 6.
  if (!dumpRam.empty()) DumpRam();

  // 7. The recorded movie, through a temporary file.
  if (!record.empty() && !recorded.Save(record))
    std::fprintf(stderr, "Cannot write the movie '%s'\n", record.c_str());

  // 8. The hash log; a write that failed on the way is reported here.
  if (hashFile != nullptr) {
    const bool failed = std::ferror(hashFile) != 0;
    const bool closed = std::fclose(hashFile) == 0;
    hashFile = nullptr;
    if (failed || !closed) {
      std::fprintf(stderr, "Cannot write the hash log '%s'\n", hashLog.c_str());
      hashLogFailed = true;
    }
  }
  if (shotFailures > 1)
    std::fprintf(stderr, "%llu screenshots could not be written\n",
                 static_cast<unsigned long long>(shotFailures));
  if (audioDump != nullptr) {
    std::fclose(audioDump);
    audioDump = nullptr;
  }
}

bool Port::MenuPicture(std::vector<uint32_t>& pixels, unsigned& width, unsigned& height) {
  if (gpu != nullptr) {
    if (!gpu->Read(pixels)) return false;
    width = gpu->pictureWidth;
    height = gpu->pictureHeight;
    return true;
  }
  std::lock_guard<std::mutex> lock(pictureMutex);
  pixels = shownPixels;
  width = shownWidth;
  height = shownHeight;
  return width != 0 && height != 0;
}

void Port::ApplyWidescreen(bool on) {
  widescreen = on;
  if (gpu == nullptr || renderer == nullptr) return;
  const float a = aspect > 1.34f ? aspect : 16.0f / 9.0f;
  uint32_t extra = 0;
  // At most 128 columns a side: a 704-dot line then holds 256 a side, all the layer rows keep.
  if (on)
    extra = std::min(static_cast<uint32_t>((a * 352.0f * 0.75f - 352.0f) * 0.5f + 0.5f), 128u);
  const uint32_t half = 176 + extra;
  quorvalin::SetPictureAspect(on ? (2.0f * float(half)) / 352.0f * 4.0f / 3.0f : 4.0f / 3.0f);
  gpu->pictureAspect =
      extra != 0 ? (2.0f * float(extra) + 352.0f) / 352.0f * 4.0f / 3.0f : 4.0f / 3.0f;
  gpu->SetOutputSize(outputWidth != 0 ? outputWidth : 4 * half, outputHeight);
  renderer->extraColumns = extra;
}

}  // namespace port
