#pragma once
// Where the build puts the fixtures assembled from tests/fixtures.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorvalin::test {

inline std::string FixturePath(const std::string& relative) {
  return std::string(QUORVALIN_FIXTURE_DIR) + "/" + relative;
}

// The whole file, or an empty vector when it cannot be read.
inline std::vector<uint8_t> ReadFixture(const std::string& relative) {
  std::ifstream in(FixturePath(relative), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace quorvalin::test
