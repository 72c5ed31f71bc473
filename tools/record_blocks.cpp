// Records the block database of guest programs for the offline translator, and writes the
// decode-table file it reads.
//   quorvalin_record_blocks --dump-decode FILE
//   quorvalin_record_blocks --database FILE [--frames N] PROGRAM.bin@ADDRESS...
// Each program runs alone on a freshly reset machine, loaded at its address with the master
// starting there, for N frames (default 4); every block that ran is merged into the database.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/machine/machine.h"
#include "game/runtime/decode_table.h"
#include "game/runtime/razori.h"

namespace {

bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + got);
  std::fclose(f);
  return true;
}

bool RecordProgram(const std::string& spec, const std::string& database, int frames) {
  const size_t at = spec.rfind('@');
  if (at == std::string::npos) {
    std::fprintf(stderr, "record_blocks: %s: expected PROGRAM@ADDRESS\n", spec.c_str());
    return false;
  }
  const std::string path = spec.substr(0, at);
  const uint32_t address = static_cast<uint32_t>(std::strtoul(spec.c_str() + at + 1, nullptr, 16));
  std::vector<unsigned char> code;
  if (!ReadFile(path, code) || (address & 0xFFF00000u) != 0x06000000u ||
      (address & 0xFFFFF) + code.size() > 0x100000) {
    std::fprintf(stderr, "record_blocks: cannot load %s\n", path.c_str());
    return false;
  }
  auto machine = std::make_unique<quorvalin::machine::Machine>();
  machine->Reset(true);
  std::memcpy(machine->highRam + (address & 0xFFFFF), code.data(), code.size());
  quorvalin::machine::SH2& cpu = machine->master;
  cpu.PC = address;
  cpu.R[15] = 0x060FFF00u;
  cpu.PR = address;
  cpu.SR = 0xF0;
  quorvalin::Options options;
  options.mode = 2;
  options.blockDatabase = database;
  quorvalin::Attach(*machine, options);
  for (int i = 0; i < frames; ++i) machine->RunFrame();
  quorvalin::Finish();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string database;
  int frames = 4;
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dump-decode" && i + 1 < argc) {
      if (!quorvalin::DumpDecodeTable(argv[++i])) {
        std::fprintf(stderr, "record_blocks: cannot write %s\n", argv[i]);
        return 1;
      }
      return 0;
    }
    if (arg == "--database" && i + 1 < argc) {
      database = argv[++i];
    } else if (arg == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else {
      programs.push_back(arg);
    }
  }
  if (database.empty() || programs.empty()) {
    std::fprintf(stderr, "usage: record_blocks --dump-decode FILE | --database FILE [--frames N] PROGRAM@ADDRESS...\n");
    return 2;
  }
  for (const std::string& p : programs)
    if (!RecordProgram(p, database, frames)) return 1;
  return 0;
}
