#pragma once
// One VDP1 command as the renderer records it from a command-list walk.

#include <cstdint>

namespace quorvalin::video {

// Word indices of a command table entry.
enum CommandWord : unsigned {
  kCmdCtrl = 0,
  kCmdLink = 1,
  kCmdPmod = 2,
  kCmdColr = 3,
  kCmdSrca = 4,
  kCmdSize = 5,
  kCmdXa = 6,
  kCmdYa = 7,
  kCmdXb = 8,
  kCmdYb = 9,
  kCmdXc = 10,
  kCmdYc = 11,
  kCmdXd = 12,
  kCmdYd = 13,
  kCmdGrda = 14,
};

struct Command {
  uint32_t address;    // in VDP1 memory
  uint16_t words[16];  // the 32-byte table entry, each word read big-endian

  unsigned Type() const { return words[kCmdCtrl] & 0xF; }
};

}  // namespace quorvalin::video
