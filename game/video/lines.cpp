// Software lines in batches: the line's own drawing with a set of buffers, a batch split into
// runs of lines drawn side by side, and batches drawn behind the machine while it goes on.
#include "game/video/lines.h"

#include <algorithm>

namespace quorvalin::video {

namespace {

// A widened line: 704 pixels and 256 widescreen columns on each side.
constexpr size_t kLineMax = 1216;
constexpr unsigned kPartsPerThread = 4;
// Lines that wait before a batch of them is drawn behind the machine; towards the frame's last
// line the batches are shorter, so that little is left to draw when the frame ends.
constexpr size_t kBehindLines = 32;
constexpr size_t kTailLines = 8;

// Draws `lines` split into short runs, so that a helper that starts late leaves its share to
// the others; with `own` the last run draws with the renderer's own buffers, so that they
// hold the last line after. The counts go to `total`.
void DrawBatch(Renderer& r, LinePool& pool, const std::vector<Renderer::LineState>& lines,
               bool own, LineCounts& total) {
  const unsigned count = unsigned(lines.size());
  const unsigned width = pool.threads.Width();
  const unsigned parts = width == 1 ? 1 : std::min(count, width * kPartsPerThread);
  std::vector<LineCounts> counts(parts);
  pool.threads.Run(parts, [&](unsigned part) {
    const unsigned begin = unsigned(uint64_t(count) * part / parts);
    const unsigned end = unsigned(uint64_t(count) * (part + 1) / parts);
    if (begin == end) return;
    const bool mine = own && part + 1 == parts;
    LineBuffers* taken = mine ? nullptr : &pool.Take();
    Renderer::LineWork work = mine ? r.OwnWork(lines[begin]) : taken->Work(lines[begin]);
    LineCounts& c = counts[part];
    work.layerStats = c.layerStats;
    work.linesComposed = &c.linesComposed;
    work.linesWithoutColorCalc = &c.linesWithoutColorCalc;
    for (unsigned i = begin; i < end; ++i) {
      work.state = &lines[i];
      r.DrawLine(work);
    }
    if (taken) pool.Give(*taken);
  });
  for (const LineCounts& c : counts) total.Add(c);
}

}  // namespace

namespace {

// A batch's counts added to a run's or the renderer's, which name them alike.
template <typename Counts>
void AddCounts(Counts& to, const LineCounts& c) {
  for (unsigned i = 0; i < 6; ++i) {
    to.layerStats[i].pixelsDiffer += c.layerStats[i].pixelsDiffer;
    to.layerStats[i].linesToReference += c.layerStats[i].linesToReference;
    to.layerStats[i].linesDrawn += c.layerStats[i].linesDrawn;
    to.layerStats[i].linesUnsupported += c.layerStats[i].linesUnsupported;
  }
  to.linesComposed += c.linesComposed;
  to.linesWithoutColorCalc += c.linesWithoutColorCalc;
}

}  // namespace

void LineCounts::Add(const LineCounts& c) { AddCounts(*this, c); }

void Renderer::AddLineCounts(const LineCounts& c) { AddCounts(*this, c); }

LineBuffers::LineBuffers() {
  for (Renderer::LayerLine& l : layerLines) {
    l.color.assign(kLineMax, 0);
    l.priority.assign(kLineMax, 0);
  }
  for (std::vector<uint8_t>& w : windowLines) w.assign(kLineMax, 0);
}

LinePool::LinePool(unsigned helpers) : threads(helpers), buffers(threads.Width()) {
  for (LineBuffers& b : buffers) unused.push_back(&b);
}

LineBuffers& LinePool::Take() {
  std::lock_guard<std::mutex> hold(lock);
  LineBuffers* b = unused.back();
  unused.pop_back();
  return *b;
}

void LinePool::Give(LineBuffers& b) {
  std::lock_guard<std::mutex> hold(lock);
  unused.push_back(&b);
}

Renderer::LineWork LineBuffers::Work(const Renderer::LineState& state) {
  return Renderer::LineWork{&state,
                            layerLines,
                            windowLines,
                            &spriteColor,
                            &spritePriorityLine,
                            &spriteSpecial,
                            &spriteMsb,
                            &best,
                            &candidates,
                            patternCaches,
                            {&planeX[0], &planeX[1]},
                            {&planeY[0], &planeY[1]},
                            {&transparent[0], &transparent[1]},
                            nullptr,
                            nullptr,
                            nullptr};
}

Renderer::LineWork Renderer::OwnWork(const LineState& state) {
  return LineWork{&state,
                  layerLines,
                  windowLines,
                  &spriteColor,
                  &spritePriorityLine,
                  &spriteSpecial,
                  &spriteMsb,
                  &best,
                  &candidates,
                  patternCaches,
                  {&rotations[0].planeX, &rotations[1].planeX},
                  {&rotations[0].planeY, &rotations[1].planeY},
                  {&rotations[0].transparent, &rotations[1].transparent},
                  layerStats,
                  &linesComposed,
                  &linesWithoutColorCalc};
}

void Renderer::DrawLine(LineWork& work) {
  if (vdp2.latchedDisplayOn) {
    for (unsigned i = 0; i < 6; ++i) {
      PatternCache& c = work.patternCaches[i];
      c = PatternCache{};
      c.key = -1;
      c.cellColumn = 255;
    }
  }
  ComposeLine(work, work.state->line);
}

void Renderer::SetLineHelpers(unsigned helpers) {
  FinishLines();
  linePool = std::make_shared<LinePool>(helpers);
}

void Renderer::DrawPendingLines() {
  if (!linePool) linePool = std::make_shared<LinePool>(WorkPool::DefaultHelpers(kLineHelpers));
  LinePool& pool = *linePool;
  LineCounts counts;
  if (linesBehind) {
    pool.behind.Wait();
    counts.Add(pool.behindCounts);
    linesBehind = false;
  }
  if (!pendingLines.empty()) DrawBatch(*this, pool, pendingLines, true, counts);
  pendingLines.clear();
  AddLineCounts(counts);
}

void Renderer::DrawLinesBehind() {
  const size_t waiting = pendingLines.size();
  if (waiting == 0) return;
  // The lines of a field: half the picture's rows in interlace, where a line is two rows.
  const bool rowPairs = (vdp2.lsmd == 2 || vdp2.lsmd == 3) && !exclusive;
  const unsigned fieldLines = rowPairs ? height / 2 : height;
  const unsigned line = pendingLines.back().line;
  const unsigned left = line + 1 < fieldLines ? fieldLines - 1 - line : 0;
  if (left != 0 &&
      (waiting <= 1 || (waiting <= kBehindLines && (left > kBehindLines || waiting <= kTailLines))))
    return;
  if (!linePool) linePool = std::make_shared<LinePool>(WorkPool::DefaultHelpers(kLineHelpers));
  LinePool& pool = *linePool;
  if (pool.threads.Width() == 1) return;  // no helpers: everything on the caller
  if (!linesBehind) pool.behindCounts = LineCounts{};  // no job runs
  // Every line but the newest, which stays for the renderer's own buffers; after the field's
  // last line the newest too, drawn behind with them (the machine's thread leaves them alone
  // until the lines are finished). A job that runs takes the lines when its batch is drawn.
  const bool all = left == 0;
  const auto end = all ? pendingLines.end() : pendingLines.end() - 1;
  bool start;
  {
    std::lock_guard<std::mutex> hold(pool.behindLock);
    pool.behindQueue.insert(pool.behindQueue.end(), pendingLines.begin(), end);
    pool.behindOwn = all;
    start = !pool.behindRunning;
    pool.behindRunning = true;
  }
  pendingLines.erase(pendingLines.begin(), end);
  linesBehind = true;
  if (!start) return;
  pool.behind.Start([this, &pool] {
    for (;;) {
      bool own;
      {
        std::lock_guard<std::mutex> hold(pool.behindLock);
        if (pool.behindQueue.empty()) {
          pool.behindRunning = false;
          return;
        }
        pool.behindLines.swap(pool.behindQueue);
        pool.behindQueue.clear();
        own = pool.behindOwn;
        pool.behindOwn = false;
      }
      DrawBatch(*this, pool, pool.behindLines, own, pool.behindCounts);
    }
  });
}

}  // namespace quorvalin::video
