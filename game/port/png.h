#pragma once
// PNG pictures of 32-bit pixels 0xAABBGGRR (red in the low byte; alpha is not written).

#include <cstdint>
#include <vector>

namespace port {

// The PNG file's bytes: RGB, 8 bits per channel, one IDAT chunk, no filtering.
std::vector<uint8_t> EncodePng(const uint32_t* pixels, unsigned width, unsigned height);

// Writes the picture to path; when the file cannot be written nothing is left behind.
void WritePng(const char* path, const uint32_t* pixels, unsigned width, unsigned height);

}  // namespace port
