// Static discovery and the block database for the offline translator: one line per block, the
// guest address and the code bytes in hexadecimal, merged into the file at exit.

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/replace_file.h"
#include "game/machine/sh2_decode.h"
#include "game/runtime/razori_internal.h"

namespace quorvalin {

using machine::Op;

namespace {

// ReadRecords accepts a non-empty file only when it begins with exactly these bytes, so changing
// the text makes existing databases refused. The leading '#' keeps the line itself from being read
// as a record.
constexpr char kHeader[] = "# quorvalin block database: address, code bytes\n";
// A block of 48 instructions needs 9 characters of address and 192 digits, 201 in all.
constexpr size_t kMaxLine = 511;  // longer lines are outside the format

uint32_t BigEndian16(const unsigned char* p) { return (uint32_t{p[0]} << 8) | p[1]; }

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Always nine characters, which WriteBlockDatabase relies on to split a key. The fixed width also
// makes the text order of a record set its address order.
std::string Address(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X ", address);
  return text;
}

constexpr size_t kMaxDatabase = size_t{256} << 20;

// Reads the records of an existing database; a missing or empty file reads as empty. False
// (with the reason on standard error) for a file that is not a block database: it is never
// rewritten.
bool ReadRecords(const std::string& path, std::set<std::string>& records) {
  const razori::Recognise isDatabase = [](const std::vector<uint8_t>& bytes) {
    const size_t n = sizeof kHeader - 1;
    return bytes.size() >= n && std::memcmp(bytes.data(), kHeader, n) == 0;
  };
  std::string target;
  std::string error;
  std::vector<uint8_t> bytes;
  if (!razori::CheckOwnOutput(path, kMaxDatabase, isDatabase, target, error, &bytes)) {
    std::fprintf(stderr,
                 "quorvalin: block database %s; it is left as it is and the blocks of "
                 "this run are not recorded\n",
                 error.c_str());
    return false;
  }
  std::string line;
  bool tooLong = false;
  size_t dropped = 0;
  const auto endLine = [&] {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // A line of 512 characters without a CR passes the check in the loop below and is caught here.
    if (tooLong || line.size() > kMaxLine)
      ++dropped;
    else if (!line.empty() && line[0] != '#')
      records.insert(line);
    line.clear();
    tooLong = false;
  };
  for (const uint8_t byte : bytes) {
    const char c = static_cast<char>(byte);
    if (c == '\n') {
      endLine();
    } else if (!tooLong) {
      line.push_back(c);
      // The rest of an overlong line is skipped up to its newline, so memory stays bounded; the
      // flag has to remember it because the text is already gone.
      if (line.size() > kMaxLine + 1) {  // room for a trailing CR
        tooLong = true;
        line.clear();
      }
    }
  }
  // The last line may lack its newline.
  if (!line.empty() || tooLong) endLine();
  if (dropped != 0)
    std::fprintf(stderr, "quorvalin: block database %s: %zu lines too long, dropped\n",
                 path.c_str(), dropped);
  return true;
}

}  // namespace

std::string HexBytes(const unsigned char* bytes, unsigned long count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(2 * count, '0');
  for (unsigned long i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

bool WriteFileReplacing(const std::string& path, const void* data, size_t size) {
  const bool ok = razori::ReplaceFile(path, data, size);
  if (!ok) std::fprintf(stderr, "quorvalin: cannot write %s\n", path.c_str());
  return ok;
}

// Follows code from an offset without running it: each block taken from the stack is scanned,
// recorded in rt.explored, and its known branch targets and successor are pushed in turn.
void Explore(Runtime& rt, Region& region, unsigned int offset) {
  if (&region != &rt.regions[kHighRam]) return;
  // Signed 64-bit offsets let a branch target before or beyond the region be pushed unchecked; the
  // range test after the pop rejects it.
  std::vector<int64_t> stack{int64_t{offset}};
  while (!stack.empty()) {
    const int64_t a = stack.back();
    stack.pop_back();
    if (a <= 0x1FFF || a + 2 > region.size || (a & 1) != 0) continue;
    const unsigned char* code = region.host + a;
    uint64_t mask = 0;
    const uint32_t n = ScanBlock(code, region.size - static_cast<uint32_t>(a), mask,
                                 region.base + static_cast<uint32_t>(a), rt.syncPoints);
    if (n == 0) continue;
    // Three or more identical instructions count as filler, not code.
    bool filled = n >= 3;
    for (uint32_t i = 1; i < n && filled; ++i)
      filled = BigEndian16(code + 2 * i) == BigEndian16(code);
    if (filled) continue;
    if (n != 48 && ((mask >> (n - 1)) & 1) == 0) continue;
    // The key is the address text followed by the raw code bytes. A key already present ends this
    // path, which is what stops loops; different code at the same address is explored again.
    std::string key = Address(region.base + static_cast<uint32_t>(a));
    key.append(reinterpret_cast<const char*>(code), 2 * n);
    if (!rt.explored.insert(std::move(key)).second) continue;

    // The last unconditional transfer in the block decides this; conditional branches leave it
    // alone.
    bool fallsThrough = true;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t op = BigEndian16(code + 2 * i);
      // Displacements count from the instruction's address plus 4. For example 0xAFFE has
      // displacement -2, so its target is p - 4, the instruction itself.
      const int64_t p = a + 4 + 2 * int64_t{i};
      const auto disp8 = static_cast<int8_t>(op & 0xFF);
      const int32_t disp12 = (op & 0x800) != 0 ? static_cast<int32_t>(op & 0xFFF) - 0x1000
                                               : static_cast<int32_t>(op & 0xFFF);
      switch (static_cast<Op>(machine::g_opKinds[op])) {
        case machine::kBf:
        case machine::kBfS:
        case machine::kBt:
        case machine::kBtS:
          stack.push_back(p + 2 * int64_t{disp8});
          break;
        case machine::kBra:
          stack.push_back(p + 2 * int64_t{disp12});
          fallsThrough = false;
          break;
        case machine::kBsr:
          stack.push_back(p + 2 * int64_t{disp12});
          fallsThrough = true;
          break;
        case machine::kBraf:
        case machine::kRte:
        case machine::kRts:
          fallsThrough = false;
          break;
        case machine::kBsrf:
          fallsThrough = true;
          break;
        case machine::kJmp:
        case machine::kJsr: {
          const uint32_t reg = op & 0x0F00;
          // Searches backwards for the nearest instruction with the same register field. Only a
          // PC-relative long load yields a target; any other match ends the search without one.
          for (uint32_t j = i; j-- > 0;) {
            const uint32_t load = BigEndian16(code + 2 * j);
            if ((load & 0x0F00) != reg) continue;
            if ((load & 0xF000) == 0xD000) {
              // The literal lies at m + 4. A load at 0x2006 with displacement 3 gives m = 0x2010
              // and reads the word at 0x2014.
              const int64_t m = ((a + 2 * int64_t{j}) & ~int64_t{3}) + 4 * int64_t{load & 0xFF};
              if (m + 8 <= region.size) {
                const uint32_t v = BigEndian32(region.host + m + 4);
                // Only even addresses with the required high bits pass; 0x06012344 and 0x26012344
                // both give offset 0x12344.
                if ((v & 0xC6000001u) == 0x06000000u) stack.push_back(v & 0xFFFFF);
              }
            }
            break;
          }
          fallsThrough = static_cast<Op>(machine::g_opKinds[op]) == machine::kJsr;
          break;
        }
        default:
          break;
      }
    }
    if (fallsThrough) stack.push_back(a + 2 * int64_t{n});
  }
}

// Merges the file's records with the blocks that ran and those Explore found, then rewrites the
// whole file. Comment lines and dropped lines are not carried over.
void WriteBlockDatabase(Runtime& rt) {
  const std::string& path = rt.blockDatabase;
  std::set<std::string> records;
  if (!ReadRecords(path, records)) return;
  const size_t read = records.size();

  for (const Region& region : rt.regions) {
    for (size_t slot = 0; slot < region.chains.size(); ++slot) {
      for (const Entry* e = region.chains[slot]; e != nullptr; e = e->next) {
        if (e->singleStep || e->runs == 0 || e->instruction != 0 || e->functionRow != nullptr ||
            e->lift != nullptr)
          continue;
        // A slot stands for two bytes, so slot 0x1000 is offset 0x2000. Entries chained in one
        // slot with different code give separate records.
        records.insert(Address(region.base + static_cast<uint32_t>(2 * slot)) +
                       HexBytes(e->code, e->length));
      }
    }
  }

  // Counted after the executed blocks are in the set, so a block that also ran is not counted
  // here.
  size_t discovered = 0;
  for (const std::string& found : rt.explored) {
    const auto* raw = reinterpret_cast<const unsigned char*>(found.data()) + 9;
    if (records.insert(found.substr(0, 9) + HexBytes(raw, found.size() - 9)).second) ++discovered;
  }
  if (discovered != 0)
    std::fprintf(stderr, "quorvalin: static discovery added %zu blocks that did not run\n",
                 discovered);

  std::string text = kHeader;
  for (const std::string& record : records) {
    text += record;
    text += '\n';
  }
  if (!WriteFileReplacing(path, text.data(), text.size())) return;
  std::fprintf(stderr, "quorvalin: block database %s: %zu blocks (%zu new)\n", path.c_str(),
               records.size(), records.size() - read);
}

}  // namespace quorvalin
