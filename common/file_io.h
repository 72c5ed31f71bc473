#pragma once
// Reading the player's files and checking the files the program writes.
//
// Inputs are opened without blocking (a FIFO or a terminal in place of a file cannot stall the
// open), must be regular files and are read within a bound the caller gives. Outputs are
// written only over files that are the program's own: missing, empty or recognised by their
// bytes. Every failure fills an error text that names the file, the check that failed and the
// system's reason where there is one, e.g. "'/x/saves.bin' is a FIFO, not a regular file".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace razori {

enum class ReadResult {
  kOk,
  kMissing,     // no such file (or a folder on the way is missing)
  kNotRegular,  // a folder, FIFO, device or socket
  kTooLarge,    // more than the bound: `out` holds nothing
  kFailed,      // cannot be opened or read for another reason
};

// Opens `path` read-only without blocking and checks it is a regular file. Returns the
// descriptor (blocking again, close-on-exec) or -1 with `result` and `error` filled. `size`
// gets the file's length.
int OpenInputFile(const std::string& path, uint64_t& size, ReadResult& result, std::string& error);

// Reads a whole regular file of at most `limit` bytes into `out`.
ReadResult ReadInputFile(const std::string& path, size_t limit, std::vector<uint8_t>& out,
                         std::string& error);
ReadResult ReadInputFile(const std::string& path, size_t limit, std::string& out,
                         std::string& error);

// The file a write through `path` reaches: symbolic links followed to their target (a relative
// link from the link's folder), at most 40 of them.
std::string ResolveLinks(const std::string& path);

// Whether the program may replace `path` with a file of its own. True when it is missing, or a
// writable regular file (reached through any symbolic links) that is empty or whose bytes
// (at most `limit`; a larger file is not ours) `ours` accepts. `target` gets the resolved path
// to write to; `contents` (when given) the file's bytes. False with `error` filled otherwise.
using Recognise = std::function<bool(const std::vector<uint8_t>& bytes)>;
bool CheckOwnOutput(const std::string& path, size_t limit, const Recognise& ours,
                    std::string& target, std::string& error,
                    std::vector<uint8_t>* contents = nullptr);

}  // namespace razori
