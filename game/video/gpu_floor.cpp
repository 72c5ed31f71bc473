// GPU mode: RBG0 lines handed to the GPU as the two ends of a textured line (floor lines).
#include "game/video/renderer.h"

namespace quorvalin::video {

// Turns an RBG0 line into eight floats for the GPU, or returns false with the row untouched when
// the layer uses something this path does not take. FloorSettings fills in the settings shared by
// the whole frame, and its reduced fields rely on the cases refused here, such as more than 256
// colours.
bool Renderer::FloorLine(float* line) {
  const Vdp2Regs& v = vdp2;
  const Vdp2Layer& l = v.rbg0;
  const Vdp2Rotation& a = v.rotation[0];
  const bool modeOk =
      v.rpmd == 0 || (v.rpmd == 3 && !v.rotationWindow.w0Enable && !v.rotationWindow.w1Enable);
  if (!modeOk || !rotations[0].lineOnly || v.r1on || l.bitmap || l.mosaic || l.lineColorInsert)
    return false;
  if (l.window.w0Enable || l.window.w1Enable || l.window.spriteEnable) return false;
  if (l.colorCount > 1 || l.specialPriorityMode == 2 || a.overMode == 1) return false;
  for (unsigned b = 0; b < 4; ++b)
    if (l.late[b] || l.displacement[b]) return false;

  const Rotation& r = rotations[0];
  const double w = double(GpuLineWidth());
  // Moves each end outwards by the same share of the line. With a width of 321 and 32 extra
  // columns k is 0.1, so ends at 0 and 320 become -32 and 352. A width of 1 would divide by zero.
  const double k = w > 1 ? double(WideColumns() > 0 ? extraColumns : 0) / (w - 1) : 0.0;
  const double dx = (r.last[0] - r.first[0]) * k;
  const double dy = (r.last[1] - r.first[1]) * k;
  line[0] = float(r.first[0] - dx);
  line[1] = float(r.first[1] - dy);
  line[2] = float(r.last[0] + dx);
  line[3] = float(r.last[1] + dy);
  line[4] = 1.0f;
  if (a.coefEnable) {
    const unsigned first = WideColumns() > 0 ? extraColumns : 0;
    // A single flag, taken at the first column after the extra ones, decides for the whole line.
    if (first < r.transparent.size() && r.transparent[first]) line[4] = 0.0f;
  }
  line[5] = line[6] = line[7] = 0.0f;
  return true;
}

void Renderer::FloorSettings(Frame& frame) const {
  const Vdp2Layer& l = vdp2.rbg0;
  const Vdp2Rotation& a = vdp2.rotation[0];
  video::FloorSettings& s = frame.floor;
  s.fourCell = uint8_t(l.charSize != 0);
  s.twoWord = l.twoWord;
  s.twelveBit = l.cnsm;
  s.colors256 = uint8_t(l.colorCount == 1);
  s.transparent = l.transparencyOn;
  s.specialMode1 = uint8_t(l.specialPriorityMode == 1);
  s.spr = l.spr;
  // Squeezes the mode into the two bits Draw packs it in: 0 stays 0, 3 becomes 2, the rest 1.
  s.overMode = uint8_t(a.overMode == 0 ? 0 : a.overMode == 3 ? 2 : 1);
  s.planeH = uint8_t(a.planeSize & 1);
  s.planeV = uint8_t((a.planeSize >> 1) & 1);
  s.priority = l.priority;
  // The rotation layer reads every bank in software too: the floor does the same.
  s.banks = 0xFF;
  s.colorRamOffset = l.colorRamOffset;
  s.supplementCharacter = l.supplementCharacter;
  s.supplementPalette = l.supplementPalette;
  for (unsigned i = 0; i < 16; ++i) frame.floorPlanes[i] = vdp2.rotationPlanes[0][0][i];
}

}  // namespace quorvalin::video
