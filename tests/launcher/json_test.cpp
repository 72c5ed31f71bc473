/*
 * Feeds small documents to the JSON reader and checks first whether each is accepted, then what
 * the resulting tree holds. Tests that need only the verdict go through a helper that drops the
 * tree; the others look at kinds, decoded text, items and members. Most cases sit in tables beside
 * their expected result, and the input is printed when one fails.
 */
#include "launcher/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using launcher::Json;
using launcher::read_json;

bool readable(const std::string& text) {
  Json json;
  return read_json(text, json);
}

TEST(Json, DocumentsThatReadAndThatDoNot) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"", false},
      {" \t\r\n", false},
      {"[]", true},
      {"[ \n ]", true},
      {"{}", true},
      {"{ \t }", true},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"[1 2]", false},
      {"[1] x", false},
      {"[1]\n", true},
      {"\f[]", false},
      {"[\f1]", false},
      {"[tru]", false},
      {"[nul]", false},
      {"[falsey]", false},
      {"{\"a\" 1}", false},
      {"{1:2}", false},
      {"\"abc", false},
      {"\"abc\\", false},
      {"\"\\u12\"", false},
      {"\"\\u12g4\"", false},
      {"[\"a\\\"b\"]", true},
      {"[null, true, false, -1.5e3, \"x\", [], {}]", true},
      // A high surrogate followed by an escape that is no low surrogate.
      {"\"\\ud83d\\u0041\"", false},
      {"\"\\ud83d\\ud83d\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(readable(c.text), c.ok) << c.text;
}

TEST(Json, StringsDecodeEscapesToUtf8) {
  // The pair d83d de00 joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes
  // in UTF-8. An unknown escape such as \q stands for the letter itself.
  const struct {
    std::string text, decoded;
  } cases[] = {
      {"\"\\u00e9\"", "\xC3\xA9"},
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
      {"\"\\u20AC\"", "\xE2\x82\xAC"},
      {"\"\\u0041\"", "A"},
      {"\"\\q\\/\\\\\"", "q/\\"},
      {"\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
      // A high surrogate with no escape after it, and a lone low one, stand as three bytes.
      {"\"\\ud83dx\"", "\xED\xA0\xBDx"},
      {"\"\\ude00\"", "\xED\xB8\x80"},
      {"\"raw\x01\xff\"", "raw\x01\xff"},
  };
  for (const auto& c : cases) {
    Json json;
    ASSERT_TRUE(read_json(c.text, json)) << c.text;
    EXPECT_EQ(json.kind, 3);
    EXPECT_EQ(json.text, c.decoded) << c.text;
  }
}

// Numbers are neither converted nor checked for form: 1-2 is one item, and a leading zero or a
// bare minus is kept.
TEST(Json, NumbersKeepTheirText) {
  Json json;
  ASSERT_TRUE(read_json("[01, 1-2, -, 3.5E+2]", json));
  // This has to stop the test on a mismatch, because the loop below indexes four items.
  ASSERT_EQ(json.items.size(), 4u);
  const char* texts[] = {"01", "1-2", "-", "3.5E+2"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(json.items[i].kind, 2);
    EXPECT_EQ(json.items[i].text, texts[i]);
  }
}

TEST(Json, MembersInOrderAndLookupFallsBackToNull) {
  Json json;
  ASSERT_TRUE(read_json(R"({"a": true, "b": [1], "a": false, "c": null})", json));
  ASSERT_EQ(json.members.size(), 4u);
  EXPECT_TRUE(json["a"].boolean);  // the first of a repeated key
  EXPECT_EQ(json["b"].items.size(), 1u);
  // Lookups of an absent key, in an array and in a boolean all give an empty null. Their addresses
  // are kept through the loop, so the lookup must return a reference to something that outlives
  // the expression.
  for (const Json* missing : {&json["zz"], &json["b"]["x"], &json["a"]["a"]}) {
    EXPECT_EQ(missing->kind, 0);
    EXPECT_FALSE(missing->boolean);
    EXPECT_TRUE(missing->text.empty());
    EXPECT_TRUE(missing->items.empty());
    EXPECT_TRUE(missing->members.empty());
  }
}

// A value counts as a level of its own: 65 empty arrays pass, but a 1 in the innermost would be
// level 66. An object counts like an array, so one around 64 arrays is still 65.
TEST(Json, NestingStopsAtSixtyFiveLevels) {
  const auto nested = [](int depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  EXPECT_TRUE(readable(nested(65, "")));
  EXPECT_FALSE(readable(nested(65, "1")));
  EXPECT_FALSE(readable(nested(66, "")));
  // Without a depth limit, a recursive reader could run out of stack on this input.
  EXPECT_FALSE(readable(std::string(100000, '[')));
  EXPECT_TRUE(readable("{\"a\":" + nested(64, "") + "}"));
  EXPECT_FALSE(readable("{\"a\":" + nested(65, "") + "}"));
}

}  // namespace
