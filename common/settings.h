#pragma once
// The settings file shared by the game program and the launcher (settings.ini, launcher.ini):
// an INI text held as its lines, so that whatever is not changed is written back byte for byte.
//
// Line rules, on the line trimmed of " \t\r" at both ends:
//   section line  "[name]" (at least two characters); the name is trimmed again
//   key line      not empty, not starting with '#' or ';', holding '='; key and value are the
//                 trimmed texts before and after the first '='
//   anything else is kept and ignored
// Key lines above the first section line belong to the section "". A section may appear several
// times; the first line of a key in file order is the one read and replaced. Names and keys are
// compared byte for byte.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace razori {

class Ini {
 public:
  explicit Ini(std::filesystem::path file);

  // Replaces `lines` with the file's lines, one trailing carriage return dropped from each. A
  // missing file gives no lines. A file that exists but cannot be read in full (unreadable, a
  // folder, a pipe or device, a read error) also gives no lines, and `save` then refuses to
  // replace it.
  void load();

  // Writes `lines`, each ended by a line feed, through a temporary file in the same folder that
  // is renamed over the file; a symbolic link is followed, and an existing file's permissions
  // are kept. Missing parent folders are created. On any failure the old file stays as it was,
  // no temporary file is left behind and the result is false.
  bool save() const;

  // The trimmed value of the first key line `key` in `section`; "" when there is none.
  std::string get(const std::string& section, const std::string& key) const;

  // The keys of `section` with their line numbers (from 1), in file order.
  std::vector<std::pair<std::string, size_t>> keys(const std::string& section) const;

  // Rewrites the first line of the key as key=value, or inserts that line after the last line
  // of the section, or after its last section line, or appends the section at the end of the
  // file (after an empty line when the file's last line is not empty). Memory only.
  void set(const std::string& section, const std::string& key, const std::string& value);

  std::filesystem::path path;      // given at construction
  std::vector<std::string> lines;  // each without its line end

 private:
  bool keepFile_ = false;  // the last load found a file it could not read
};

}  // namespace razori
