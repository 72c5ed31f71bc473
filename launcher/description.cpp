/*
 * Supplies the launcher with its one game's texts, settings and disc check, tied together in the
 * table that describe() builds. check_disc goes by the file's extension, finds the image (for a
 * cue sheet, the first track it names), reads its first bytes and compares the fields of the
 * header with the known release. FileCheck starts at level 2, so a path that returns early with
 * only a message refuses the file. The check works on local data and constants alone, which lets
 * it run off the window's thread.
 */
#include "launcher/description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "launcher/targets.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

constexpr size_t kHeaderRead = 272;    // a raw sector's 16 leading bytes and the 256-byte header
constexpr size_t kCueLimit = 1 << 20;  // cue sheets are a few hundred bytes

constexpr char kNotSaturn[] = "This isn't a Sega Saturn disc.";
constexpr char kNoTracks[] = "The .cue file's tracks (.bin files) aren't next to it.";

// With an error_code, a missing file or an unreadable folder doesn't throw; status then yields a
// type that isn't regular, so the answer is false. Links are followed.
bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// Up to `limit` bytes from the start of a regular file. The file is opened without blocking, so
// that a name that turned into a pipe or a device meanwhile cannot hang the check.
bool read_start(const fs::path& path, size_t limit, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  // The type is tested on the open descriptor, so the answer holds for the very file that is read
  // below, whatever the name points to by then.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.resize(limit);
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, out.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both stop here, and the function still returns true with the
    // bytes got so far, so callers must test the size themselves.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return true;
}

// The track file named by the first line holding "FILE" and two double quotes; empty for none.
fs::path cue_track(const fs::path& cue) {
  std::string text;
  if (!read_start(cue, kCueLimit, text)) return {};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.find("FILE") == std::string::npos) continue;
    const size_t first = line.find('"');
    const size_t last = line.rfind('"');
    // With a single quote mark first and last are equal; such a line is passed over and the search
    // goes on.
    if (first == std::string::npos || last == first) continue;
    // Taking the outermost quotes keeps spaces in the name and drops what follows them, a carriage
    // return included: FILE "a b.bin" BINARY gives a b.bin. An empty name yields no regular file,
    // so check_disc refuses it.
    const fs::path name = line.substr(first + 1, last - first - 1);
    return name.is_absolute() ? name : cue.parent_path() / name;
  }
  return {};
}

}  // namespace

// Only the end is cut: a space or NUL inside stays, and a field of nothing but padding gives an
// empty string. All n bytes must be readable, as no terminator ends the scan.
std::string trimmed(const char* bytes, size_t n) {
  while (n > 0 && (bytes[n - 1] == '\0' || bytes[n - 1] == ' ')) --n;
  return std::string(bytes, n);
}

std::string lower(const std::string& text) {
  std::string out = text;
  // tolower is undefined for negative values other than EOF, which the bytes of UTF-8 names become
  // where char is signed; hence the cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string source_revision() { return std::string(); }

FileCheck check_disc(const std::string& path) {
  FileCheck result;
  if (path.empty() || !regular_file(path)) {
    result.message = "The file can't be opened.";
    return result;
  }
  const fs::path file = path;
  const std::string name = file.filename().string();
  const size_t dot = name.rfind('.');
  // The dot stays in the extension, so GAME.CUE gives ".cue"; a name without a dot gives an empty
  // string and ends in the last branch below.
  const std::string extension = dot == std::string::npos ? std::string() : lower(name.substr(dot));

  fs::path image;
  if (extension == ".cue") {
    image = cue_track(file);
    if (image.empty() || !regular_file(image)) {
      result.message = kNoTracks;
      return result;
    }
  } else if (extension == ".iso") {
    image = file;
  } else if (extension == ".chd" || extension == ".ccd" || extension == ".mds") {
    result.message =
        "This kind of disc image can't be read yet. Use a .cue file with its .bin files, or an "
        ".iso.";
    return result;
  } else {
    result.message = "This isn't a disc image. Choose the .cue file (or an .iso).";
    return result;
  }

  std::string start;
  if (!read_start(image, kHeaderRead, start) || start.size() < 256) {
    result.message = kNotSaturn;
    return result;
  }
  // Sixteen characters with the trailing space, the length both compares use. In a raw image the
  // header starts 16 bytes in, so all 272 bytes must have been read for it to be complete.
  static constexpr char kMagic[] = "SEGA SEGASATURN ";
  const char* header = nullptr;
  if (start.compare(0, 16, kMagic) == 0) {
    header = start.data();
  } else if (start.size() >= kHeaderRead && start.compare(16, 16, kMagic) == 0) {
    header = start.data() + 16;
  } else {
    result.message = kNotSaturn;
    return result;
  }
  // The fields have fixed widths and are padded, so they are trimmed before comparing. Ten bytes
  // from 0x20 reach 0x2A, where the version's six begin; the title ends at 96 + 112 = 208, inside
  // the 256 bytes.
  const std::string product = trimmed(header + 0x20, 10);
  const std::string version = trimmed(header + 0x2A, 6);
  const std::string title = trimmed(header + 0x60, 112);
  if (product != "T-57113G") {
    result.message = "This disc is a different game (" + title + "), not Korvane Drifthawk.";
    return result;
  }
  if (version != "V1.002") {
    result.level = 1;
    result.message = "Korvane Drifthawk, but another release (" + version +
                     ") than the known one: parts of it will run slower.";
    return result;
  }
  result.level = 0;
  result.message = "Korvane Drifthawk (Japan), verified.";
  return result;
}

bool fullscreen_by_default() {
  const auto equals = [](const char* name, const char* value) {
    // getenv gives null for an unset variable, which strcmp must not get. The whole value has to
    // match, so SteamDeck=0 doesn't count.
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
  };
  return equals("XDG_CURRENT_DESKTOP", "gamescope") || equals("SteamGamepadUI", "1") ||
         equals("SteamDeck", "1");
}

const Description* describe() {
  // Built once, even when several threads call at the same time, and not deleted, so the pointer
  // stays valid for the life of the process.
  static const Description* const description = [] {
    Description* d = new Description;
    d->subtitle = "native port";
    d->has_game_page = true;
    d->features_title = "Features";
    d->has_presets = true;
    d->pure_as = "on the Saturn";
    d->file_title = "GAME DISC";
    d->intro =
        "Choose your own copy of the game (a disc image). It stays where it is: the launcher "
        "only reads it.";
    d->no_file = "No game disc chosen. Drop its .cue file on this window or choose it.";
    d->not_set_up =
        "The game isn't set up yet. Open the launcher (without --play) once to choose your game "
        "disc.";
    d->file_kind = "Saturn disc image";
    // The same two endings check_disc accepts, here without the dot.
    d->extensions = "cue;iso";
    d->file_key = "disc";
    d->check_file = check_disc;
    // Checked on a worker thread: an image on a slow or stalled drive must not freeze the window.
    d->slow_check = true;
    d->command_line = arguments;
    d->wants_saves = true;
    d->mute_option = "--mute";
    // The last member repeats the key of the switch a row depends on. The full-screen default is
    // worked out here, so the environment counts as it was when the table was built.
    d->toggles = {
        {"fullscreen", "Full screen", "F11 switches while playing.", fullscreen_by_default(),
         nullptr},
        {"high_resolution", "High resolution",
         "Polygons drawn at the window's resolution. Off: the original's.", true, nullptr},
        {"widescreen", "Widescreen", "16:9: fights show more at the sides. Needs high resolution.",
         false, "high_resolution"},
    };
    d->buttons = port::BindingTable();
    d->help_title = "WHILE PLAYING";
    d->help = {{"Keys",
                "Esc or F1: menu (save states, cheats, training aids, quit)   F11: full screen. "
                "On a gamepad: Back (Select), alone or with Start, or a stick's click opens and "
                "closes the menu. (A button given to the game above does only that.)"}};
    return d;
  }();
  return description;
}

}  // namespace launcher
