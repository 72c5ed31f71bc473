/*
 * Checks the JSON reader from both sides. Accepted texts are parsed and written back by Dump, so
 * one string comparison covers the kinds, the nesting and the order of a whole tree; refused texts
 * must return false and leave a message. A last test looks up members by name.
 */
#include "tests/machine/json_lite.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvalin::json_lite {
namespace {

// Compact re-serialisation: strings raw between quotes, members in source order.
std::string Dump(const Value& v) {
  switch (v.kind) {
    case Kind::kNull: return "null";
    case Kind::kBool: return v.boolean ? "true" : "false";
    case Kind::kNumber: return std::to_string(v.number);
    case Kind::kString: return "\"" + v.string + "\"";
    case Kind::kArray: {
      std::string s = "[";
      for (size_t i = 0; i < v.items.size(); ++i) s += (i ? "," : "") + Dump(v.items[i]);
      return s + "]";
    }
    case Kind::kObject: {
      std::string s = "{";
      for (size_t i = 0; i < v.members.size(); ++i) {
        s += (i ? ",\"" : "\"") + v.members[i].key + "\":" + Dump(v.members[i].value);
      }
      return s + "}";
    }
  }
  // Reached only if kind holds a value outside the enumeration, as each enumerator returns above.
  return "?";
}

TEST(JsonLite, ParsesValidInput) {
  const struct {
    std::string text;
    std::string dump;
  } cases[] = {
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {" \t\r\n[ 1 , 2 ]\n", "[1,2]"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[true,false,null]", "[true,false,null]"},
      {R"({"a":{"b":[[4294967295]]},"c":""})", R"({"a":{"b":[[4294967295]]},"c":""})"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\"\\/\b\f\n\r\t\""},
      {R"("\u0041\u00e9\u20AC")", "\"A\xC3\xA9\xE2\x82\xAC\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {"\"\xC3\xA9\"", "\"\xC3\xA9\""},  // raw UTF-8 passes through
      {std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'),
       std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')},
  };
  for (const auto& c : cases) {
    Value v;
    std::string error;
    // Stops at the first failing text, since a tree from a failed parse has no defined content to
    // dump.
    ASSERT_TRUE(Parse(c.text, v, error)) << c.text << ": " << error;
    EXPECT_EQ(Dump(v), c.dump) << c.text;
  }
}

TEST(JsonLite, RejectsInvalidInput) {
  const std::string cases[] = {
      "",
      "   ",
      "[",
      "[1,]",
      "[1 2]",
      "[,1]",
      "{\"a\" 1}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{1:2}",
      "{\"a\":1",
      "1 2",
      "01",
      "-1",
      "1.5",
      "1e3",
      "18446744073709551616",
      "\"abc",
      "\"abc\\",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\ud800\"",
      "\"\\ud800\\u0041\"",
      "\"\\udc00\"",
      "\"a\nb\"",
      std::string("\"a\0b\"", 5),
      "tru",
      "nul",
      "True",
      std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'),
      std::string(100000, '['),
  };
  for (const std::string& text : cases) {
    Value v;
    std::string error;
    EXPECT_FALSE(Parse(text, v, error)) << text.substr(0, 40);
    // The message is required too, not just the false result. Output is cut to 40 characters
    // because one input has 100000 brackets.
    EXPECT_FALSE(error.empty()) << text.substr(0, 40);
  }
}

TEST(JsonLite, FindsFirstMemberByName) {
  Value v;
  std::string error;
  // The name "a" appears twice, with 1 and then 3; the lookup must give 1.
  ASSERT_TRUE(Parse(R"({"a":1,"b":2,"a":3})", v, error)) << error;
  ASSERT_NE(v.Find("a"), nullptr);
  EXPECT_EQ(v.Find("a")->number, 1u);
  EXPECT_EQ(v.Find("b")->number, 2u);
  EXPECT_EQ(v.Find("c"), nullptr);
  // Looking up a name in something other than an object gives null, even when it has elements.
  Value array;
  ASSERT_TRUE(Parse("[1]", array, error));
  EXPECT_EQ(array.Find("a"), nullptr);
}

}  // namespace
}  // namespace quorvalin::json_lite
