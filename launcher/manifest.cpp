// The update manifest: a line-based list of a release's version, archive and files.

#include <charconv>
#include <set>
#include <string_view>

#include "launcher/updater.h"

namespace launcher {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits a line into whitespace-separated tokens on demand; `rest` takes the remainder.
struct Fields {
  // The tokens handed out are views into this text, so they hold only while the manifest string is
  // alive. parse_manifest copies what it keeps into std::string.
  std::string_view line;
  size_t at = 0;

  void skip() {
    while (at < line.size() && is_blank(line[at])) ++at;
  }
  std::string_view token() {
    skip();
    const size_t start = at;
    while (at < line.size() && !is_blank(line[at])) ++at;
    return line.substr(start, at - start);
  }
  // The whole token has to be digits: from_chars takes no sign for an unsigned target, the end
  // check refuses "12x", and a value too big for 64 bits comes back as an error.
  bool number(uint64_t& out) {
    const std::string_view t = token();
    if (t.empty()) return false;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), out);
    return error == std::errc() && end == t.data() + t.size();
  }
  // Blanks inside or at the end of the remainder stay, so a path such as "data/my file" is read
  // whole.
  std::string_view rest() {
    skip();
    return line.substr(at);
  }
};

bool is_digest(std::string_view t) {
  if (t.size() != 64) return false;
  for (const char c : t) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool one_component(const std::string& name) {
  return update_detail::safe_path(name) && name.find('/') == std::string::npos;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

namespace update_detail {

bool safe_path(const std::string& text) {
  if (text.empty() || text.front() == '/' || text.back() == '/') return false;
  if (text.find_first_of("\\:") != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    // The last component has no slash after it, so npos is passed as the length and takes
    // everything left. "a//b" fails on its empty middle part and "a/../b" on "..".
    const std::string_view part =
        std::string_view(text).substr(start, slash == std::string::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

}  // namespace update_detail

bool Updater::parse_manifest(const std::string& text, Manifest& manifest) {
  // Clears whatever an earlier parse left. On a false return the manifest may be partly filled, so
  // callers must not use it.
  manifest = Manifest{};
  int format = 0;
  std::set<std::string, std::less<>> paths;
  size_t start = 0;
  // With `<=`, a text ending in a newline gives one last empty line, which is skipped. After it
  // `start` is past the size and the loop ends.
  while (start <= text.size()) {
    size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    std::string_view line = std::string_view(text).substr(start, stop - start);
    start = stop + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line == "razori-update 1" || line == "razori-update 2") {
      format = line.back() - '0';
      continue;
    }
    if (starts_with(line, "version ")) {
      manifest.version = std::string(line.substr(8));
      continue;
    }
    // In format 1, "archive" and "top" lines fall through to the "file " test below and fail the
    // parse.
    if (format == 2 && starts_with(line, "archive ")) {
      Fields f{line, 8};
      const std::string_view digest = f.token();
      uint64_t size = 0;
      if (!is_digest(digest) || !f.number(size)) return false;
      manifest.archive_sha256 = std::string(digest);
      manifest.archive_size = size;
      manifest.archive = std::string(f.rest());
      if (!one_component(manifest.archive)) return false;
      continue;
    }
    if (format == 2 && starts_with(line, "top ")) {
      manifest.top = std::string(line.substr(4));
      if (!one_component(manifest.top)) return false;
      continue;
    }
    if (!starts_with(line, "file ")) return false;
    Fields f{line, 5};
    Entry entry;
    const std::string_view digest = f.token();
    uint64_t unused = 0;
    if (!is_digest(digest) || !f.number(entry.size)) return false;
    // Format 1 has one more number between the size and the mode. It must be read to reach the
    // mode, but its value is dropped.
    if (format == 1 && !f.number(unused)) return false;
    const std::string_view mode = f.token();
    if (mode != "x" && mode != "-") return false;
    entry.sha256 = std::string(digest);
    entry.executable = mode == "x";
    entry.path = std::string(f.rest());
    // insert reports false for a path already listed, so a duplicate fails the whole manifest.
    if (!update_detail::safe_path(entry.path) || !paths.insert(entry.path).second) return false;
    manifest.entries.push_back(std::move(entry));
  }
  if (format == 0 || manifest.version.empty() || manifest.entries.empty()) return false;
  return format == 1 || (!manifest.archive.empty() && !manifest.top.empty());
}

}  // namespace launcher
