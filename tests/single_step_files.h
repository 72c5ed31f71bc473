#pragma once
// What the single-instruction CPU suites share: finding the case folder, listing its
// *.jsonl.gz files and reading one whole.

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvalin::test {

// The folder named by the environment variable, else the build's default ("" when the build
// found none).
inline std::string CaseFolder(const char* variable, const char* fallback) {
  const char* env = std::getenv(variable);
  return env != nullptr && *env != '\0' ? env : fallback;
}

// The *.jsonl.gz files of the folder, sorted; false with an error text when it cannot be listed.
inline bool ListCaseFiles(const std::string& folder, std::vector<std::filesystem::path>& files,
                          std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = "single-step case folder " + folder + " does not exist";
    return false;
  }
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    constexpr std::string_view kSuffix = ".jsonl.gz";
    if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) files.push_back(it->path());
  }
  if (ec) {
    error = "cannot list " + folder + ": " + ec.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  return true;
}

// The whole decompressed file; a truncated stream is an error.
inline bool ReadGzip(const std::string& path, std::string& out, std::string& error) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot open";
    return false;
  }
  std::vector<char> buf(1 << 16);
  for (;;) {
    const int n = gzread(f, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      int code = 0;
      error = gzerror(f, &code);
      gzclose(f);
      return false;
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  // A truncated stream ends without an error from gzread; gzclose reports it.
  const int rc = gzclose(f);
  if (rc != Z_OK) {
    error = rc == Z_BUF_ERROR ? "truncated gzip stream" : "gzip error " + std::to_string(rc);
    return false;
  }
  return true;
}

// Calls fn(line, lineNumber) for every line of the text that is not blank.
template <class Fn>
void ForEachCaseLine(const std::string& text, Fn fn) {
  size_t lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++lineNumber;
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) fn(line, lineNumber);
  }
}

}  // namespace quorvalin::test
