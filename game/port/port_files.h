#pragma once
// Outputs the port writes over time or by name, checked to be its own before they are written.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_io.h"

namespace port {

// Recognisers for razori::CheckOwnOutput: a PNG file; the start of a hash log.
bool IsPng(const std::vector<uint8_t>& bytes);
bool IsHashLogStart(const std::vector<uint8_t>& bytes);

// Opens `path` for writing from its start (through symbolic links) when it is missing, empty, a
// regular file whose first `peek` bytes `ours` accepts, a device or a pipe somebody reads;
// otherwise null with `error` naming the file and the reason. Never waits for a FIFO's reader.
FILE* OpenOwnStream(const std::string& path, size_t peek, const razori::Recognise& ours,
                    std::string& error);

}  // namespace port
