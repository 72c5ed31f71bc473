#pragma once
// The save-state serialiser. One Serialize(Archive&) per component both saves and loads, steered
// by `saving`, so the two orders cannot drift apart. Numbers are stored in host byte order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace quorvalin {

// Four ASCII letters, the first in the most significant byte: Tag("MACH") == 0x4D414348.
constexpr uint32_t Tag(const char (&letters)[5]) {
  return (uint32_t(uint8_t(letters[0])) << 24) | (uint32_t(uint8_t(letters[1])) << 16) |
         (uint32_t(uint8_t(letters[2])) << 8) | uint32_t(uint8_t(letters[3]));
}

struct Archive {
  std::vector<unsigned char>* buffer = nullptr;  // not owned
  size_t position = 0;                           // read position while loading
  bool saving = true;
  bool ok = true;  // any failed read or tag mismatch clears it for good

  // Saving appends n bytes; loading copies n bytes, or clears ok and leaves p untouched. A load
  // that runs out of data ends there: every later field fails in turn and keeps its value,
  // instead of being read from the bytes that were too few for this one.
  void Bytes(void* p, size_t n) {
    if (saving) {
      if (n == 0) return;
      const auto* b = static_cast<const unsigned char*>(p);
      buffer->insert(buffer->end(), b, b + n);
      return;
    }
    if (n > buffer->size() || position > buffer->size() - n) {
      ok = false;
      position = buffer->size();
      return;
    }
    if (n != 0) std::memcpy(p, buffer->data() + position, n);
    position += n;
  }

  // One scalar field of its own width.
  template <class T>
  void Scalar(T& field) {
    static_assert(std::is_trivially_copyable_v<T>);
    Bytes(&field, sizeof field);
  }

  // A length-prefixed byte vector; a load never resizes past what the buffer holds.
  template <class T>
  void Vec(std::vector<T>& v) {
    static_assert(sizeof(T) == 1);
    uint64_t n = v.size();
    if (saving) {
      Scalar(n);
      Bytes(v.data(), v.size());
      return;
    }
    Scalar(n);
    if (!ok) return;
    if (n > buffer->size() - position) {
      ok = false;
      position = buffer->size();
      return;
    }
    v.resize(n);
    Bytes(v.data(), n);
  }

  // The section tag: saving writes it, loading checks it.
  void TagStep(uint32_t tag) {
    if (saving) {
      Scalar(tag);
      return;
    }
    uint32_t value = 0;
    Bytes(&value, sizeof value);
    if (value != tag) ok = false;
  }
};

}  // namespace quorvalin
