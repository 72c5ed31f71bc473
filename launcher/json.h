#pragma once
// A small JSON reader for release lists: a whole tree of values, numbers kept as their text,
// and one sticky error flag instead of exceptions.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher {

struct Json {
  int32_t kind = 0;  // 0 null, 1 boolean, 2 number, 3 string, 4 array, 5 object
  bool boolean = false;
  std::string text;  // a string's UTF-8 text or a number's characters as written
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // The first member named `key`, or a shared null value.
  const Json& operator[](const char* key) const;
};

struct JsonReader {
  const char* at = nullptr;
  const char* end = nullptr;
  bool ok = true;

  bool take(char c);
  std::string string();
  Json value(int depth);
  void skip_space();
};

// Reads a whole document; false when it is not valid JSON (nesting beyond 65 levels included).
bool read_json(std::string_view text, Json& out);

}  // namespace launcher
