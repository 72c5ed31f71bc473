#pragma once
// The VDP1 and VDP2 renderer. The machine owns one, forwards every register write, command-list
// walk and raster phase to it, and reads the display frame-buffer index and the colour-RAM mode.
// The port chooses its mode and sinks, writes a few settings, and copies it whole for run-ahead.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "game/video/gpu_frame.h"
#include "game/video/raster.h"
#include "game/video/regs.h"
#include "game/video/rotation.h"
#include "game/video/vdp1.h"
#include "game/video/vdp1_thread.h"

namespace quorvalin {
struct Archive;
}

namespace quorvalin::video {

struct LinePool;
struct LineCounts;

// The machine's video memories, in guest byte order; the renderer never frees them.
struct Memory {
  uint8_t* vdp1Vram;      // 512 KiB
  uint8_t* frameBuffer0;  // 256 KiB
  uint8_t* frameBuffer1;  // 256 KiB
  uint8_t* vdp2Vram;      // 512 KiB
  uint8_t* colorRam;      // 4 KiB
};

inline constexpr uint32_t kVdp1VramSize = 0x80000;
inline constexpr uint32_t kFrameBufferSize = 0x40000;
inline constexpr uint32_t kVdp2VramSize = 0x80000;
inline constexpr uint32_t kColorRamSize = 0x1000;

// A second renderer that the software path is compared against (mode 2).
class Reference {
 public:
  virtual ~Reference() = default;
  // Its picture of the frame just ended: width x height pixels, row after row.
  virtual const uint32_t* Picture() const = 0;
};

class Renderer {
 public:
  enum class Mode : uint32_t { Off = 0, Software = 1, Compare = 2, Gpu = 3 };

  // One rule of the widescreen split.
  struct WideSplit {
    uint32_t layer;  // 0 NBG0 .. 3 NBG3
    uint32_t firstRow;
    uint32_t endRow;  // excluded
    uint32_t leftWidth;
    uint32_t rightStart;
  };

  // Counters of one layer: sprite, RBG0, NBG0-NBG3.
  struct LayerStats {
    uint64_t pixelsDiffer;      // from the reference
    uint64_t linesToReference;  // left to the reference
    uint64_t linesDrawn;
    uint64_t linesUnsupported;  // drawn without something they ask for
  };

  // One layer's dots of the current line: colour word and priority (0 = no dot).
  struct LayerLine {
    std::vector<uint32_t> color;
    std::vector<uint8_t> priority;
  };

  // A normal layer's per-line scroll state (all 1/256 pixel except the table address).
  struct ScrollState {
    int32_t lineScrollX;  // line-scroll X offset
    int32_t vertical;     // vertical accumulator
    int32_t step;         // horizontal step per output pixel
    int32_t table;        // line-scroll table byte address
  };

  // A pattern name as the layers use it.
  struct PatternName {
    uint16_t character;  // 15 bits, in 32-byte units
    uint8_t palette;     // 7 bits
    uint8_t specialPriority;
    uint8_t hflip;
    uint8_t vflip;
  };

  // The pattern name last read by one layer on this line.
  struct PatternCache {
    PatternName shown;
    PatternName fetched;
    int32_t key;         // -1 = none
    uint8_t cellColumn;  // cell column of a 2x2 pattern drawn last, 255 = none
  };

  // One rotation parameter set's state of the current line.
  struct Rotation {
    int32_t xst;  // accumulated Xst, Yst and coefficient address
    int32_t yst;
    int32_t ka;
    uint8_t rereadX;
    uint8_t rereadY;
    uint8_t rereadKast;
    uint8_t lineOnly;  // the set takes no per-pixel coefficients
    std::vector<int32_t> planeX;
    std::vector<int32_t> planeY;
    std::vector<uint8_t> transparent;
    double first[2];  // texture coordinates of the line's first and last pixel
    double last[2];
  };

  // What a line's drawing reads of the state that goes on from line to line, taken when the
  // line comes.
  struct LineState {
    uint32_t line;
    uint32_t backColor;
    ScrollState scroll[4];
    int32_t rotation[2][3];  // xst, yst, ka of sets A and B
    RotationParamTable table[2];
  };

  // The buffers one run of lines draws with and the counts it makes; the renderer's own members
  // are one such set.
  struct LineWork {
    const LineState* state;
    LayerLine* layerLines;              // 6
    std::vector<uint8_t>* windowLines;  // 7
    std::vector<uint32_t>* spriteColor;
    std::vector<uint8_t>* spritePriorityLine;
    std::vector<uint8_t>* spriteSpecial;
    std::vector<uint8_t>* spriteMsb;
    std::vector<uint8_t>* best;
    std::vector<uint8_t>* candidates;
    PatternCache* patternCaches;  // 6
    std::vector<int32_t>* planeX[2];
    std::vector<int32_t>* planeY[2];
    std::vector<uint8_t>* transparent[2];
    LayerStats* layerStats;  // 6
    uint64_t* linesComposed;
    uint64_t* linesWithoutColorCalc;
  };

  using PictureSink =
      std::function<void(unsigned int* pixels, unsigned int width, unsigned int height)>;

  explicit Renderer(const Memory& memory);
  // A copy or a move waits for the walks of both sides first; the drawing thread stays.
  Renderer(const Renderer&) = default;
  Renderer(Renderer&&) = default;
  Renderer& operator=(const Renderer&) = default;
  Renderer& operator=(Renderer&&) = default;
  ~Renderer();

  // The port.
  void SetMode(Mode mode, PictureSink sink, Reference* reference);
  void Report() const;

  // The machine.
  void Reset(bool cold);
  void WriteVdp1Reg(unsigned offset, unsigned short value);
  void WriteVdp2Reg(unsigned offset, unsigned short value);
  void SetField(bool odd);
  void SetResolution(unsigned width, unsigned height, bool exclusive);
  void LatchDisplayMode();
  void BeginFrame();
  void RenderLine(unsigned line);
  void EndFrame();
  void EraseFramebuffer(unsigned long budget);
  void SwapFramebuffer();
  void BeginDrawing();
  void DrawCommand(unsigned address);
  void EndDrawing();
  // Returns once the last walk is drawn. The machine calls it before its bus reaches the frame
  // buffer or a state holds it; every call above that can see the drawing calls it itself.
  void FinishDrawing() const {
    if (vdp1Thread.Pending()) vdp1Thread.Finish();
    erasingBehind = false;
  }
  void Serialize(Archive& archive);
  // Software lines are drawn side by side on helper threads: RenderLine keeps the
  // line's state and the drawing waits until something could change or see what it reads or
  // writes. Every call above does this itself; the machine calls it before it writes VDP2
  // memory, the port before it copies the renderer.
  void FinishLines() {
    if (LinesPending()) DrawPendingLines();
  }
  bool LinesPending() const { return !pendingLines.empty() || linesBehind; }
  // Helper threads for the lines (0: all on the caller); by default QUORVALIN_THREADS or the
  // processors beyond the first, at most kLineHelpers.
  void SetLineHelpers(unsigned helpers);
  static constexpr unsigned kLineHelpers = 7;

  // RAMCTL CRMD as last decoded; the machine's bus lays colour RAM out by it.
  uint8_t colorRamMode() const { return vdp2.colorRamMode; }

  // Applies the first matching wide-split rule to one widened GPU layer row.
  void SplitLine(unsigned layer, unsigned row, unsigned* pixels) const;
  // Compares a GPU read-back of the VDP1 sprite picture with the frame buffer being shown.
  void CompareSprites(const unsigned short* pixels, unsigned width, unsigned height);

  // Widescreen columns added on each side of a layer row (0 in software).
  unsigned WideColumns() const;

  // VDP1 memory written since the walk thread's copy was made, in 1 KiB pages. An owner that
  // marks every write it makes sets vdp1WritesMarked; otherwise each copy is made whole.
  void MarkVdp1Written(uint32_t address) {
    const uint32_t page = (address & (kVdp1VramSize - 1)) >> kVdp1PageShift;
    vdp1Written[page >> 6] |= uint64_t{1} << (page & 63);
  }
  static constexpr unsigned kVdp1PageShift = 10;
  bool vdp1WritesMarked = false;
  uint64_t vdp1Written[(kVdp1VramSize >> kVdp1PageShift) / 64] = {};

  // First, so that a copy or a move waits before any member is copied.
  Vdp1Thread vdp1Thread;
  Memory memory;
  uint16_t registers[256] = {};  // VDP2 register file, index = offset / 2
  Vdp1Regs vdp1 = {};
  Vdp2Regs vdp2 = {};
  // VDP1 drawing state.
  int16_t systemClipX = 512;
  int16_t systemClipY = 256;
  int16_t userClipX1 = 0;
  int16_t userClipY1 = 0;
  int16_t userClipX2 = 512;
  int16_t userClipY2 = 256;
  int32_t localX = 0;
  int32_t localY = 0;
  // VDP1 frame buffer being shown; the other one is drawn into. The machine's bus reads it.
  uint32_t displayBuffer = 1;
  Reference* reference = nullptr;         // mode 2
  std::vector<Command> commands;          // the walk in progress
  std::vector<Command> previousCommands;  // the last walk ended
  bool drawing = false;
  uint64_t drawCount = 0;  // walks ended
  uint64_t walkSteps = 0;  // VDP1 line-walk positions stepped one at a time
  bool walkSkip = true;    // pixels away from the clip passed at once (off: tests compare)
  // Software walks are drawn on the VDP1 thread (the machine sets it; off: in place).
  bool drawBehind = false;
  uint64_t vdp1WritesWhileDrawing = 0;     // shown by the walk info; nothing counts it
  std::vector<uint8_t> ownFrameBuffer[2];  // the rasteriser's targets in mode 2
  // Mode 2: VDP1 frame buffers against the reference's.
  uint64_t framebufferFramesCompared = 0;
  uint64_t framebufferFramesDiffer = 0;
  uint64_t framebufferBytesDiffer = 0;
  bool gpu = false;
  // GPU sprite picture against the frame buffer (CompareSprites).
  uint64_t spritePixelsEither = 0;
  uint64_t spritePixelsSame = 0;
  uint64_t spritePixelsOnlyHere = 0;
  uint64_t spritePixelsOnlyReference = 0;
  uint64_t spritePixelsClose = 0;
  uint64_t spritePixelsDifferent = 0;
  uint32_t firstQuad = 0;               // of the VDP1 walk in progress
  uint64_t gpuUnsupportedCommands = 0;  // drawing modes the GPU does not do
  bool floorLines = true;               // the port clears it for the floor image
  bool bothFields = true;               // GPU interlace fills the other field's row too
  uint32_t extraColumns = 0;            // widescreen columns per side, written by the port
  std::vector<WideSplit> wideSplits;    // written by the port
  uint32_t width = 320;
  uint32_t height = 224;
  uint32_t backColor = 0;  // back-screen colour of the current line
  LayerStats layerStats[6] = {};
  uint64_t linesWithoutColorCalc = 0;
  uint64_t spritePixelsDiffer = 0;
  uint64_t spriteLinesToReference = 0;
  int32_t messagesLeft = 12;
  bool on = false;
  bool compare = false;
  bool exclusive = false;  // exclusive-monitor mode
  PictureSink pictureSink;
  std::vector<uint32_t> picture;
  uint64_t frames = 0;  // ended while on
  uint64_t framesDiffer = 0;
  uint64_t pixelsDiffer = 0;
  uint64_t linesComposed = 0;
  uint64_t linesToReference = 0;
  // Layer lines: sprite, RBG0, NBG0-NBG3 (LayerIndex order).
  LayerLine layerLines[6];
  ScrollState scroll[4];          // NBG0-NBG3
  PatternCache patternCaches[6];  // NBG0-NBG3, rotation parameters A and B
  Rotation rotations[2];          // A, B
  // Window masks (1 = hidden): RBG0, NBG0-NBG3, rotation-parameter window, sprite.
  std::vector<uint8_t> windowLines[7];
  // The sprite line, an input of composition: colour, priority, special code, MSB flag.
  std::vector<uint32_t> spriteColor;
  std::vector<uint8_t> spritePriorityLine;
  std::vector<uint8_t> spriteSpecial;
  std::vector<uint8_t> spriteMsb;
  // Composition's front-most priority and layer per pixel.
  std::vector<uint8_t> best;
  std::vector<uint8_t> candidates;
  // The state of the line in progress, and the lines whose drawing waits.
  LineState current = {};
  std::vector<LineState> pendingLines;
  bool linesBehind = false;  // lines are handed to the helpers (their counts not yet added)
  uint32_t newestLine = 0;   // of the lines that wait or are drawn behind
  // Helper threads and their buffers, shared by the renderer's copies (one thread uses them).
  std::shared_ptr<LinePool> linePool;
  // The renderer's own buffers and counts as a LineWork for `state`.
  LineWork OwnWork(const LineState& state);
  // Draws one line in software with the buffers of `work`.
  void DrawLine(LineWork& work);
  void DrawPendingLines();
  // Starts drawing the lines that wait, but the newest, behind the machine, once enough wait.
  void DrawLinesBehind();
  void AddLineCounts(const LineCounts& counts);

  // Colour RAM entry `index` as a colour word (bit 31 = MSB), by the colour-RAM mode. Reads
  // the converted table, which RefreshColors brings up to date before a line no other waits for.
  uint32_t ColorRamLookup(uint32_t index) const {
    return colorTable[index & (colorTableMode == 1 ? 2047u : 1023u)];
  }
  void RefreshColors();
  // Colour RAM converted to colour words, and the colour RAM and mode it was made from.
  std::vector<uint32_t> colorTable = std::vector<uint32_t>(2048, 0);
  std::vector<uint8_t> colorRamCopy = std::vector<uint8_t>(4096, 0);
  uint8_t colorTableMode = 255;
  // The GPU colour table: 2048 entries, alpha 0xFF.
  void Colors(uint32_t* out) const;

  // Normal layers.
  void LayersBeginFrame();
  void LayersBeforeLine();
  void LayersPrepareLine(unsigned line);
  bool NormalLine(unsigned layer, int rowOffset);
  bool NormalLine(LineWork& work, unsigned layer, int rowOffset);
  void BitmapLine(const Vdp2Layer& layer, unsigned w, uint32_t rowIndex, uint32_t columnMask,
                  int32_t xFixed, int32_t step, const uint8_t* mask, LayerLine& out) const;
  // One dot of a layer at `address`: false when transparent, else its colour and priority.
  bool LayerDot(const Vdp2Layer& layer, uint32_t address, unsigned column, bool readable,
                uint32_t paletteBase, uint8_t special, uint32_t& colour, uint8_t& priority) const;
  // The same for a colour count known at compile time.
  template <unsigned CC>
  bool LayerDotOf(const Vdp2Layer& layer, uint32_t address, unsigned column, bool readable,
                  uint32_t paletteBase, uint8_t special, uint32_t& colour, uint8_t& priority) const;
  void LayersFinishLine();

  // A pattern name word (one or two words) as a layer's settings decode it.
  static PatternName DecodePatternName(const Vdp2Layer& layer, uint32_t data);

  // Rotation background.
  // The accumulated start values of the line (on the machine's thread), then the per-pixel
  // plane coordinates from them.
  void RotationStep(unsigned line);
  void RotationPlanes(LineWork& work);
  bool RotationLine();
  bool RotationLine(LineWork& work);
  RotationParamTable ReadRotationTable(unsigned set) const;
  // The same, decoded again only when the table's bytes or address differ from the last read.
  const RotationParamTable& CachedRotationTable(unsigned set);
  struct RotationTableCache {
    uint32_t address = UINT32_MAX;  // none
    uint8_t bytes[0x60] = {};
    RotationParamTable table = {};
  };
  RotationTableCache rotationTableCache[2];
  // One coefficient at coefficient address `ka`; false when no coefficient table holds it.
  bool Coefficient(const Vdp2Rotation& params, uint32_t ka, int32_t& value,
                   bool& transparent) const;

  // Windows.
  void WindowLine(unsigned line, const WindowSet& set, uint8_t* mask, bool threeWay);
  void WindowLine(unsigned line, const WindowSet& set, uint8_t* mask, bool threeWay,
                  const std::vector<uint8_t>& msb) const;
  void WindowLines(unsigned line);
  void WindowLines(LineWork& work, unsigned line);
  void SpriteWindowLine(unsigned line);
  void SpriteWindowLine(LineWork& work, unsigned line);
  void WidenWindow(std::vector<uint8_t>& mask) const;

  // Composition.
  void SpriteLine(LineWork& work, unsigned line);
  void ComposeLine(LineWork& work, unsigned line);

  // VDP1 software rasteriser.
  void RasterCommand(const Command& command);

  // GPU mode (gpu_record.cpp, gpu_quads.cpp, gpu_floor.cpp): the frame record and its buffers.
  using FrameSink = std::function<void(const Frame& frame)>;
  void SetFrameSink(FrameSink sink);
  void GpuLine(unsigned line);
  void GpuRow(unsigned row, unsigned line, bool other);
  void GpuEndFrame();
  // A state was loaded: the lists empty, both sprite textures cleared with the next frame.
  void GpuStateLoaded();
  unsigned GpuLayerWidth() const;
  unsigned GpuLineWidth() const;  // the line width, halved above 352
  bool FloorLine(float* line);
  void FloorSettings(Frame& frame) const;
  void Vdp1Command(const Command& command);
  float Vdp1AddQuad(const Command& command, const float corners[4][2], uint16_t kind,
                    const uint16_t* gouraud);
  void Vdp1AddLine(const Command& command, const float start[2], const float end[2],
                   uint16_t gouraudStart, uint16_t gouraudEnd);
  void Vdp1FinishQuad(Quad& quad, const Command& command, uint16_t kind, const uint16_t* gouraud);
  void Vdp1BeginDraw();
  void Vdp1EndDraw();
  void Vdp1Swap();
  void Vdp1Erase();
  void WidenQuad(Quad& quad) const;
  FrameSink frameSink;
  Frame gpuFrame;
  std::vector<uint32_t> gpuLayers[5];  // RBG0, NBG0-NBG3
  std::vector<uint8_t> gpuWindow;
  std::vector<uint32_t> gpuBack;
  std::vector<uint32_t> gpuColors;
  std::vector<float> gpuFloor;
  std::vector<uint8_t> gpuVdp2;
  std::vector<std::vector<uint8_t>> snapshotPool;  // VDP1 snapshot buffers for reuse

 private:
  // Grows the picture to hold width x height pixels; it never shrinks.
  void GrowPicture();
  // Draws the commands of vdp1Thread on its thread.
  void DrawWalk();
  // What the rasteriser reads: VDP1 memory (the machine's or the walk's copy) and the VDP1
  // registers as the walk began.
  const uint8_t* rasterVram = nullptr;
  Vdp1Regs drawRegs = {};
  bool drawingBehind = false;  // the walk in progress is drawn on the thread when it ends
  // Frame buffer `index & 1` as the software rasteriser's target.
  uint8_t* RasterTarget(unsigned index);
  // Erases the display frame buffer with the latched erase values; count 0 = no limit.
  void RasterErase(unsigned long count);
  // An erase as the registers give it, to be done now or on the walk thread.
  struct EraseArea {
    uint8_t* target;
    unsigned x0, x1, y0, y1;  // words x0 to x1 (not included), lines y0 to y1
    uint16_t data;
    unsigned shift;  // a line is 1 << shift words
    uint64_t words;  // most words erased
    void Fill() const;
  };
  EraseArea EraseOf(unsigned long count);
  // The display frame buffer is being erased on the walk thread: the lines wait for it.
  mutable bool erasingBehind = false;

  // What a textured span needs.
  struct Texture {
    uint32_t base;   // byte address in VDP1 memory
    uint32_t width;  // texels
    uint16_t color;  // CMDCOLR
    uint16_t mode;   // CMDPMOD
    int row;
  };
  bool RasterLineOutside(int x1, int y1, int x2, int y2) const;
  template <typename Pixel>
  bool RasterWalk(CoordS32 start, CoordS32 end, bool extraPixel, bool clipOutside, Pixel&& pixel);
  bool RasterLine(CoordS32 start, CoordS32 end, const Command& command, uint16_t colour,
                  Color555 gouraudStart, Color555 gouraudEnd, bool extraPixel);
  bool RasterTexturedLine(CoordS32 start, CoordS32 end, const Command& command,
                          const Texture& texture, Color555 gouraudStart, Color555 gouraudEnd);
  void RasterQuad(const Command& command, CoordS32 a, CoordS32 b, CoordS32 c, CoordS32 d,
                  bool textured);
  void PrintWalkInfo() const;
  void PrintWalk() const;
  void ComparePicture();
  void CompareFramebuffer();
};

}  // namespace quorvalin::video
