/*
 * Parses JSON text by recursive descent into a tree of Json values. read_json points a JsonReader
 * at the text and asks for the outermost value; arrays and objects call back into the same method
 * for their contents, one level deeper. The methods share the read position and the `ok` flag,
 * which is never set back to true, so a failure deep inside ends the loops around it. What was
 * built before a failure is still returned, so `ok` has to be tested before a result is used.
 */
#include "launcher/json.h"

#include <cstring>

namespace launcher {

namespace {

// Bounds the recursion. The outermost value has depth 0, so 65 nested arrays with the innermost
// empty are accepted, while a 66th would have depth 65 and fail.
constexpr int kMaxDepth = 65;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Writes one code point as one to four bytes. 0xE9 takes the second branch: 0xC0 | 3 and 0x80 |
// 0x29 give C3 A9.
void put_utf8(std::string& out, uint32_t v) {
  if (v < 0x80) {
    out += static_cast<char>(v);
  } else if (v < 0x800) {
    out += static_cast<char>(0xC0 | (v >> 6));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    out += static_cast<char>(0xE0 | (v >> 12));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (v >> 18));
    out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A missing key or a value that isn't an object gives null instead of an error, so lookups can be
// chained without tests between them. Of duplicate keys the first wins.
const Json& Json::operator[](const char* key) const {
  static const Json none;
  if (kind != 5) return none;
  for (const auto& [name, value] : members) {
    if (name == key) return value;
  }
  return none;
}

void JsonReader::skip_space() {
  while (at < end && is_space(*at)) ++at;
}

// A miss leaves `ok` alone, so the same call can test for an empty list or demand a closing
// bracket.
bool JsonReader::take(char c) {
  skip_space();
  if (at < end && *at == c) {
    ++at;
    return true;
  }
  return false;
}

std::string JsonReader::string() {
  std::string out;
  skip_space();
  if (at >= end || *at != '"') {
    ok = false;
    return out;
  }
  ++at;
  // Four hex digits after "\u"; -1 when they are missing or not hex.
  auto unit = [&]() -> int32_t {
    // Tested before the digits are read, so a text cut short isn't read past its end.
    if (end - at < 4) return -1;
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(at[i]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    at += 4;
    return v;
  };
  while (ok) {
    if (at >= end) {
      ok = false;
      break;
    }
    const char c = *at++;
    if (c == '"') break;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at >= end) {
      ok = false;
      break;
    }
    const char e = *at++;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        const int32_t high = unit();
        if (high < 0) {
          // The break leaves only the switch; the cleared flag is what ends the loop.
          ok = false;
          break;
        }
        if (high >= 0xD800 && high <= 0xDBFF && end - at >= 2 && at[0] == '\\' && at[1] == 'u') {
          at += 2;
          // A malformed second escape gives -1, which the range test below refuses too.
          const int32_t low = unit();
          // A high surrogate must be followed by a low one when another escape follows.
          if (low < 0xDC00 || low > 0xDFFF) {
            ok = false;
            break;
          }
          // D83D followed by DE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600.
          put_utf8(out, static_cast<uint32_t>(((high - 0xD800) << 10) + (low - 0xDC00) + 0x10000));
        } else {
          put_utf8(out, static_cast<uint32_t>(high));
        }
        break;
      }
      default:
        out += e;
        break;
    }
  }
  return out;
}

Json JsonReader::value(int depth) {
  Json result;
  skip_space();
  if (!ok || depth == kMaxDepth || at >= end) {
    ok = false;
    return result;
  }
  const char c = *at;
  auto word = [&](const char* w) {
    const size_t n = std::strlen(w);
    // The length is compared first, so memcmp stays inside the text.
    if (static_cast<size_t>(end - at) >= n && std::memcmp(at, w, n) == 0) {
      at += n;
    } else {
      ok = false;
    }
  };
  if (c == '"') {
    result.kind = 3;
    result.text = string();
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    result.kind = 2;
    // Nothing is converted here. The test for a zero character below is needed because strchr also
    // finds the terminator of its list.
    const char* start = at;
    while (at < end && std::strchr("+-0123456789.eE", *at) != nullptr && *at != '\0') ++at;
    result.text.assign(start, at);
  } else if (c == 't' || c == 'f') {
    result.kind = 1;
    result.boolean = c == 't';
    word(c == 't' ? "true" : "false");
  } else if (c == 'n') {
    word("null");
  } else if (c == '[') {
    ++at;
    result.kind = 4;
    if (take(']')) return result;
    for (;;) {
      // After a comma another value is required, so "[1,]" fails at the bracket.
      result.items.push_back(value(depth + 1));
      if (!ok) break;
      skip_space();
      if (at < end && *at == ',') {
        ++at;
        continue;
      }
      break;
    }
    if (!take(']')) ok = false;
  } else if (c == '{') {
    ++at;
    result.kind = 5;
    if (take('}')) return result;
    for (;;) {
      std::string key = string();
      if (!ok) break;
      skip_space();
      if (at >= end || *at != ':') {
        ok = false;
        break;
      }
      ++at;
      Json member = value(depth + 1);
      result.members.emplace_back(std::move(key), std::move(member));
      if (!ok) break;
      skip_space();
      if (at < end && *at == ',') {
        ++at;
        continue;
      }
      break;
    }
    if (!take('}')) ok = false;
  } else {
    ok = false;
  }
  return result;
}

bool read_json(std::string_view text, Json& out) {
  JsonReader reader;
  reader.at = text.data();
  reader.end = text.data() + text.size();
  out = reader.value(0);
  reader.skip_space();
  // Anything but space after the value is an error: "1 2" stops at the 2, short of the end.
  return reader.ok && reader.at == reader.end;
}

}  // namespace launcher
