#pragma once
// Replaces a file as a whole: the bytes go to a new, uniquely named file in the same folder,
// are flushed to disk and renamed over the old file. A reader sees the old file or the new one,
// never half of either; on failure the old file stays and no temporary file is left behind.

#include <cstddef>
#include <string>

namespace razori {

bool ReplaceFile(const std::string& path, const void* data, size_t size);

}  // namespace razori
