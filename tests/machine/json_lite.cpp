/*
 * Turns JSON text into a tree of Value nodes by recursive descent. Parse clears the error string
 * and runs one Parser over the text; ParseValue picks a routine from the first character, and the
 * array and object routines call it again for what they contain. All routines share the cursor
 * pos_, whose position at a failure becomes the reported offset. A failure is passed straight up
 * the calls, so the first error is the one the caller sees.
 */
#include "tests/machine/json_lite.h"

namespace quorvalin::json_lite {

const Value* Value::Find(std::string_view key) const {
  if (kind != Kind::kObject) return nullptr;
  // The parser keeps duplicate names, so the scan in source order makes the first one win. The
  // result points into members and lasts only while that vector is unchanged.
  for (const Member& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

namespace {

// Holds a view of the text and a reference to the caller's error string, so both must outlive it.
class Parser {
 public:
  Parser(std::string_view text, std::string& error) : text_(text), error_(error) {}

  bool Document(Value& out) {
    SkipSpace();
    if (!ParseValue(out, 0)) return false;
    SkipSpace();
    if (pos_ != text_.size()) return Fail("unexpected data after the value");
    return true;
  }

 private:
  // Reads pos_ at the moment of the call, so callers that want another offset reported move the
  // cursor first.
  bool Fail(const char* what) {
    error_ = std::string(what) + " at offset " + std::to_string(pos_);
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }  // only when !AtEnd()

  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++pos_;
    }
  }

  bool Literal(std::string_view word) {
    // substr stops at the end of the text, so a cut-off "tru" compares unequal. Only the prefix is
    // checked here: the "x" of "truex" is refused by whoever looks at the next character.
    if (text_.substr(pos_, word.size()) != word) return Fail("invalid literal");
    pos_ += word.size();
    return true;
  }

  bool ParseValue(Value& out, int depth) {
    if (AtEnd()) return Fail("value expected");
    // The reset gives kNull and false, which is why the null and false cases below set so little.
    out = Value{};
    switch (Peek()) {
      // The outermost value has depth 0, so its bracket counts as level 1 and the 65th nested one
      // is refused.
      case '{': return ParseObject(out, depth + 1);
      case '[': return ParseArray(out, depth + 1);
      case '"': out.kind = Kind::kString; return ParseString(out.string);
      case 't': out.kind = Kind::kBool; out.boolean = true; return Literal("true");
      case 'f': out.kind = Kind::kBool; return Literal("false");
      case 'n': return Literal("null");
      default: break;
    }
    if (Peek() >= '0' && Peek() <= '9') {
      out.kind = Kind::kNumber;
      return ParseNumber(out.number);
    }
    if (Peek() == '-') return Fail("negative numbers are not supported");
    return Fail("value expected");
  }

  bool ParseNumber(uint64_t& out) {
    const size_t start = pos_;
    uint64_t v = 0;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
      const uint64_t d = static_cast<uint64_t>(Peek() - '0');
      // Tests before multiplying, as unsigned overflow would wrap silently. With v at
      // 1844674407370955161, a final 5 just fits in 64 bits and a final 6 fails.
      if (v > (UINT64_MAX - d) / 10) return Fail("number out of range");
      v = v * 10 + d;
      ++pos_;
    }
    if (pos_ - start > 1 && text_[start] == '0') {
      // Moves back so that the offset names the zero, not the end of the digits.
      pos_ = start;
      return Fail("leading zero");
    }
    if (!AtEnd() && (Peek() == '.' || Peek() == 'e' || Peek() == 'E')) {
      return Fail("only unsigned integers are supported");
    }
    out = v;
    return true;
  }

  bool Hex4(uint32_t& out) {
    // The subtraction cannot wrap, because pos_ never passes the end of the text.
    if (text_.size() - pos_ < 4) return Fail("truncated \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_];
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return Fail("invalid \\u escape");
      }
      v = (v << 4) | d;
      ++pos_;
    }
    out = v;
    return true;
  }

  static void AppendUtf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The hex digits after \u, and the low half after a high surrogate.
  bool Unicode(std::string& out) {
    uint32_t cp = 0;
    if (!Hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("unpaired low surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") return Fail("unpaired high surrogate");
      pos_ += 2;
      uint32_t low = 0;
      if (!Hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return Fail("unpaired high surrogate");
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, cp);
    return true;
  }

  bool ParseString(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (AtEnd()) return Fail("unterminated string");
      const char c = Peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in string");
      ++pos_;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (AtEnd()) return Fail("unterminated string");
      const char e = Peek();
      ++pos_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
          if (!Unicode(out)) return false;
          break;
        default:
          // Steps back onto the character after the backslash, so the error points at it.
          --pos_;
          return Fail("invalid escape");
      }
    }
  }

  bool ParseArray(Value& out, int depth) {
    // Checked before descending, which bounds the recursion however many brackets the input has.
    if (depth > kMaxDepth) return Fail("nested too deeply");
    out.kind = Kind::kArray;
    ++pos_;  // '['
    SkipSpace();
    // An empty array is accepted only here. After a comma the loop demands a value, so "[1,]"
    // fails on the bracket.
    if (!AtEnd() && Peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipSpace();
      // The element is parsed in place. The reference stays valid because nested values grow their
      // own vectors, not this one.
      out.items.emplace_back();
      if (!ParseValue(out.items.back(), depth)) return false;
      SkipSpace();
      if (AtEnd()) return Fail("unterminated array");
      if (Peek() == ']') {
        ++pos_;
        return true;
      }
      if (Peek() != ',') return Fail("',' or ']' expected");
      ++pos_;
    }
  }

  bool ParseObject(Value& out, int depth) {
    if (depth > kMaxDepth) return Fail("nested too deeply");
    out.kind = Kind::kObject;
    ++pos_;  // '{'
    SkipSpace();
    if (!AtEnd() && Peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipSpace();
      // Also reached after a comma, so "{"a":1,}" is refused here.
      if (AtEnd() || Peek() != '"') return Fail("member name expected");
      out.members.emplace_back();
      if (!ParseString(out.members.back().key)) return false;
      SkipSpace();
      if (AtEnd() || Peek() != ':') return Fail("':' expected");
      ++pos_;
      SkipSpace();
      if (!ParseValue(out.members.back().value, depth)) return false;
      SkipSpace();
      if (AtEnd()) return Fail("unterminated object");
      if (Peek() == '}') {
        ++pos_;
        return true;
      }
      if (Peek() != ',') return Fail("',' or '}' expected");
      ++pos_;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string& error_;
};

}  // namespace

bool Parse(std::string_view text, Value& out, std::string& error) {
  error.clear();
  return Parser(text, error).Document(out);
}

}  // namespace quorvalin::json_lite
