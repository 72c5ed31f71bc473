// Mutations of valid release lists and manifests, a bounded number of rounds with a fixed seed:
// the readers never crash, and whatever they accept reads back the same once written out again.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "launcher/json.h"
#include "launcher/updater.h"

namespace {

using launcher::Json;
using launcher::Updater;

// Only the quote and the backslash are escaped; control bytes and bytes above 0x7F go out raw,
// which works because the reader takes them raw inside a string. The text a"b becomes "a\"b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Writes a tree back with no spaces. Kind 1 is a boolean, 2 a number, 3 a string, 4 an array, 5 an
// object, and anything else comes out as null. A number goes out as the text it was read from, so
// no rounding can make two passes differ, and repeated keys stay because members are walked as a
// list.
std::string write(const Json& j) {
  switch (j.kind) {
    case 1:
      return j.boolean ? "true" : "false";
    case 2:
      return j.text;
    case 3:
      return quoted(j.text);
    case 4: {
      std::string out = "[";
      // The size passes 1 once the first item is in, so a comma goes before the second item and
      // later ones but not the first: [1,2].
      for (const Json& item : j.items) out += (out.size() > 1 ? "," : "") + write(item);
      return out + "]";
    }
    case 5: {
      std::string out = "{";
      for (const auto& [key, value] : j.members) {
        out += (out.size() > 1 ? "," : "") + quoted(key) + ":" + write(value);
      }
      return out + "}";
    }
    default:
      return "null";
  }
}

// The output is in format 2 whatever format the manifest was read from. The path ends its line, so
// a space in it, as in "bin/a b", needs no quoting.
std::string write(const Updater::Manifest& m) {
  std::string out = "razori-update 2\nversion " + m.version + "\narchive " + m.archive_sha256 +
                    " " + std::to_string(m.archive_size) + " " + m.archive + "\ntop " + m.top +
                    "\n";
  for (const Updater::Entry& e : m.entries) {
    out += "file " + e.sha256 + " " + std::to_string(e.size) + (e.executable ? " x " : " - ") +
           e.path + "\n";
  }
  return out;
}

bool same(const Updater::Manifest& a, const Updater::Manifest& b) {
  if (a.version != b.version || a.archive != b.archive || a.archive_sha256 != b.archive_sha256 ||
      a.top != b.top || a.archive_size != b.archive_size || a.entries.size() != b.entries.size()) {
    return false;
  }
  // The entry counts were compared above, so the index is in range for both lists.
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const auto &x = a.entries[i], &y = b.entries[i];
    if (x.sha256 != y.sha256 || x.path != y.path || x.size != y.size ||
        x.executable != y.executable) {
      return false;
    }
  }
  return true;
}

// Flips, inserts, deletes, repeats and splices bytes, favouring the ones the formats use.
std::string mutate(std::string s, const std::vector<std::string>& seeds, std::mt19937& rng) {
  static const std::string alphabet = "[]{}\",:\\u0123456789abcdefDdEe.-+ \t\r\n#xtrnul/";
  const int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    // The position may equal the length, so that an insertion can append. Overwriting, erasing and
    // repeating need a byte at that position and check for one first.
    const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    // About one byte in four may take any value; the rest come from the alphabet, to get past the
    // first checks of the readers more often.
    const char c = rng() % 4 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    switch (rng() % 6) {
      case 0:
        if (at < s.size()) s[at] = c;
        break;
      case 1:
        s.insert(at, 1, c);
        break;
      case 2:
        if (at < s.size()) s.erase(at, 1 + rng() % 8);
        break;
      case 3:
        if (at < s.size()) s.insert(at, s.substr(at, 1 + rng() % 16));
        break;
      case 4: {
        const std::string& other = seeds[rng() % seeds.size()];
        // A start equal to the length is allowed: substr then gives an empty string instead of
        // throwing.
        const size_t from = rng() % (other.size() + 1);
        s.insert(at, other.substr(from, rng() % 32));
        break;
      }
      default:
        // The position is never past the end, so this only cuts: at 0 the text becomes empty, at
        // the full length it stays as it was.
        s.resize(at);
        break;
    }
  }
  return s;
}

// At most this many rounds, and no longer than this (sanitized builds are slower).
constexpr int kRounds = 200000;
constexpr auto kLimit = std::chrono::seconds(2);

// The seed list must not be empty, as its size is used as a divisor. Each call starts the
// generator from the same seed, so the inputs come in the same order on every run, and the time
// limit only decides how far along that order it gets.
template <typename Check>
void fuzz(const std::vector<std::string>& seeds, Check check) {
  std::mt19937 rng(20261231);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    // The clock is read once in 1024 rounds to keep its cost out of the loop, so a run can go past
    // the limit by up to 1023 rounds.
    if (i % 1024 == 0 && std::chrono::steady_clock::now() - start > kLimit) break;
    const std::string text = mutate(seeds[rng() % seeds.size()], seeds, rng);
    check(text);
    // An ASSERT inside the check returns from the check alone, so the loop has to look for the
    // failure itself to stop at the first bad input.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(JsonFuzz, AcceptedDocumentsReadBackTheSame) {
  const std::vector<std::string> seeds = {
      R"([{"tag_name":"v0.2.0","draft":false,"prerelease":true,"html_url":"https://x/y",
          "assets":[{"name":"update-linux-x86_64.txt","browser_download_url":"https://x/z"}]}])",
      R"({"a":[1,-2.5e+3,"\u00e9\ud83d\ude00\n",null,true,{}],"b":"\\\"\/"})",
      "[[[[[[[[[[[]]]]]]]]]]]",
  };
  fuzz(seeds, [](const std::string& text) {
    Json first;
    if (!launcher::read_json(text, first)) return;
    const std::string written = write(first);
    Json second;
    ASSERT_TRUE(launcher::read_json(written, second)) << text;
    ASSERT_EQ(write(second), written) << text;
  });
}

TEST(ManifestFuzz, AcceptedManifestsReadBackTheSame) {
  const std::string d(64, 'a');
  const std::vector<std::string> seeds = {
      "razori-update 2\nversion 1.0\narchive " + d + " 123 r.tar.gz\ntop r\nfile " + d +
          " 5 x bin/a b\nfile " + d + " 0 - c\n",
      "# comment\r\nrazori-update 1\r\nversion 0.1\r\nfile " + d + " 9 1 - x/y\r\n",
  };
  fuzz(seeds, [](const std::string& text) {
    Updater::Manifest first;
    if (!Updater::parse_manifest(text, first)) return;
    // Paths are checked before the return below, so those of format 1 manifests are covered too.
    for (const Updater::Entry& e : first.entries) {
      ASSERT_TRUE(launcher::update_detail::safe_path(e.path)) << text;
    }
    // Format 1 has nothing to write back in format 2; a field ending in a carriage return
    // (a line ending "\r\r") does not survive the way back.
    if (first.archive.empty() || text.find("\r\r") != std::string::npos) return;
    Updater::Manifest second;
    ASSERT_TRUE(Updater::parse_manifest(write(first), second)) << text;
    ASSERT_TRUE(same(first, second)) << text;
  });
}

}  // namespace
