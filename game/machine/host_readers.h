#pragma once
// Readers the port installs for the machine and the runtime: disc files by name, disc sectors by
// absolute sector number, and the Saturn pad word of a player. Each answers false (or no button)
// while none is installed.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvalin {

void SetDiscFileReader(std::function<bool(const std::string& name, std::vector<unsigned char>& out)> reader);
bool ReadDiscFile(const std::string& name, std::vector<unsigned char>& out);
void SetDiscSectorReader(std::function<bool(uint32_t sector, unsigned char* out)> reader);
bool ReadDiscSector(uint32_t sector, unsigned char* out);  // 2048 bytes of user data
void SetPadReader(std::function<uint16_t(int player)> reader);
uint16_t ReadPad(int player);

}  // namespace quorvalin
