// The scene builder of the picture tests.
#include "tests/video/scene.h"

#include <algorithm>

namespace quorvalin::video::test {

// The frame callback copies the renderer's pixels into this Scene, so `frame` outlives the buffer
// passed in, and Render reads it from there.
Scene::Scene() : r(mem.View()) {
  r.SetMode(
      Renderer::Mode::Software,
      [this](unsigned* pixels, unsigned w, unsigned h) {
        frameWidth = w;
        frameHeight = h;
        frame.assign(pixels, pixels + size_t(w) * h);
      },
      nullptr);
  r.Reset(true);
  // Zeroing must come before the writes below, which it would otherwise wipe.
  for (unsigned a = 0; a < 512; a += 2) r.WriteVdp2Reg(a, 0);
  r.SetResolution(320, 224, false);
  r.SetField(true);
  Reg(kTVMD, 0x8000);
  // Zoom 1.0 on NBG0 and NBG1, as games set it.
  Reg(kZMXIN0, 1);
  Reg(kZMYIN0, 1);
  Reg(kZMXIN1, 1);
  Reg(kZMYIN1, 1);
}

void Scene::Vram32(uint32_t address, uint32_t value) {
  Vram16(address, uint16_t(value >> 16));
  Vram16(address + 2, uint16_t(value));
}

void Scene::Cram16(unsigned index, uint16_t value) {
  // The mask wraps at 4 KiB: index 2047 is byte 0xFFE, 2048 is byte 0 again.
  Put16(mem.colorRam, (index * 2) & 0xFFE, value);
}

void Scene::Cram32(unsigned index, uint32_t value) {
  // The two halves lie 0x800 apart: index 1 writes bytes 0x002 and 0x802.
  Put16(mem.colorRam, (index * 2) & 0x7FE, uint16_t(value >> 16));
  Put16(mem.colorRam, 0x800 + ((index * 2) & 0x7FE), uint16_t(value));
}

void Scene::Draw(std::initializer_list<Cmd> commands, bool show) {
  uint32_t address = 0x10000;
  r.BeginDrawing();
  for (const Cmd& c : commands) {
    for (unsigned i = 0; i < 16; ++i) Put16(mem.vdp1Vram, address + 2 * i, c.w[i]);
    r.DrawCommand(address);
    address += 32;
  }
  r.EndDrawing();
  if (show) r.SwapFramebuffer();
}

void Scene::ClearDrawBuffer(uint16_t value) {
  // The buffer not on display; after a Draw that swaps, it is no longer the one just drawn.
  std::vector<uint8_t>& fb = mem.frameBuffer[(r.displayBuffer ^ 1) & 1];
  for (uint32_t a = 0; a < kFrameBufferSize; a += 2) Put16(fb, a, value);
}

uint16_t Scene::Drawn(int x, int y) const {
  const std::vector<uint8_t>& fb = mem.frameBuffer[(r.displayBuffer ^ 1) & 1];
  // At a width of 512, (3, 2) is byte 2054.
  return Get16(fb, uint32_t((y * int(r.vdp1.width) + x) * 2) & (kFrameBufferSize - 2));
}

void Scene::OpenAllBanks() {
  // T0-T3 pattern names of NBG0-NBG3, T4-T7 their characters, in all four banks.
  for (unsigned b = 0; b < 4; ++b) {
    // Each bank's register pair is 4 bytes on, so b = 2 reaches kCYCB0L.
    Reg(kCYCA0L + 4 * b, 0x0123);
    Reg(kCYCA0U + 4 * b, 0x4567);
  }
  // Only bits 8 and 9 change; `registers` is indexed by word, hence the halved offset.
  Reg(kRAMCTL, uint16_t((r.registers[kRAMCTL / 2] & ~0x0300u) | 0x0300));
}

quorvalin::test::Picture Scene::Render(unsigned width, unsigned height, bool exclusive) {
  r.SetResolution(width, height, exclusive);
  r.LatchDisplayMode();
  r.BeginFrame();
  const bool doubled = (r.vdp2.lsmd & 2) && !exclusive;
  // With lsmd bit 1 set, a height of 448 takes 224 RenderLine calls.
  const unsigned lines = doubled ? height / 2 : height;
  for (unsigned line = 0; line < lines; ++line) r.RenderLine(line);
  r.EndFrame();
  // Sized by what the callback delivered, not by the arguments, so the copy fits.
  quorvalin::test::Picture p{int(frameWidth), int(frameHeight)};
  std::copy(frame.begin(), frame.end(), p.pixels.begin());
  return p;
}

// Word ignores bit 15, so 0x801F and 0x001F look alike here; compare Drawn to tell them apart.
quorvalin::test::Picture Scene::DrawnPicture(int width, int height) const {
  quorvalin::test::Picture p{width, height};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.at(x, y) = Word(Drawn(x, y));
  return p;
}

}  // namespace quorvalin::video::test
