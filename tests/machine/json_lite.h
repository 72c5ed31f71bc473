#pragma once
// A small JSON reader for test data: objects, arrays, unsigned decimal integers, strings with
// escapes, true, false and null. Negative and fractional numbers are rejected. No exceptions:
// Parse reports malformed input through its return value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvalin::json_lite {

enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

struct Member;

struct Value {
  Kind kind = Kind::kNull;
  bool boolean = false;
  uint64_t number = 0;
  std::string string;            // UTF-8, escapes resolved
  std::vector<Value> items;      // array elements
  std::vector<Member> members;   // object members in source order

  // First member named key, or null when this is not an object or has no such member.
  const Value* Find(std::string_view key) const;
};

struct Member {
  std::string key;
  Value value;
};

// Deepest nesting of arrays and objects accepted.
inline constexpr int kMaxDepth = 64;

// Parses one JSON text; whitespace may surround it, nothing else may follow it. On failure
// returns false and sets error to a message with the byte offset; out is then unspecified.
bool Parse(std::string_view text, Value& out, std::string& error);

}  // namespace quorvalin::json_lite
