// The SCSP's save-state section. Slots, the DSP and the timers are stored as fixed records of
// host-order fields at fixed offsets, with zero bytes between fields. A loaded position or state
// outside its range refuses the section; other loaded fields are cut to their widths, so no
// stored value can index past a table. A refused load leaves the chip as it was.
#include <cstring>
#include <vector>

#include "game/machine/state.h"
#include "game/sound/chip.h"
#include "game/sound/util.h"

namespace quorvalin::sound {

namespace {

constexpr size_t kSlotRecord = 144;
constexpr size_t kDspRecord = 2088;
constexpr size_t kTimerRecord = 24;

template <class T>
void Put(unsigned char* record, size_t at, const T& value) {
  std::memcpy(record + at, &value, sizeof value);
}

template <class T>
void Get(const unsigned char* record, size_t at, T& value) {
  std::memcpy(&value, record + at, sizeof value);
}

// A bool field; any byte other than 0 is true.
void Get(const unsigned char* record, size_t at, bool& value) { value = record[at] != 0; }

// Copies the fields of a record in both directions with one list of offsets.
struct Packer {
  unsigned char* record;
  bool saving;
  bool bad = false;  // a loaded value is out of its range

  template <class T>
  void Field(size_t at, T& value) {
    if (saving) {
      Put(record, at, value);
    } else {
      Get(record, at, value);
    }
  }
  template <class T, size_t N>
  void Array(size_t at, T (&values)[N]) {
    for (size_t k = 0; k < N; k++) Field(at + k * sizeof(T), values[k]);
  }
};

void PackSlot(Packer& p, Slot& s) {
  uint32_t index = s.index;  // a slot keeps its own number
  p.Field(0x00, index);
  p.Array(0x04, s.regs);
  p.Field(0x1C, s.SA);
  p.Field(0x20, s.LSA);
  p.Field(0x22, s.LEA);
  p.Field(0x24, s.PCM8B);
  p.Field(0x25, s.KYONB);
  p.Field(0x28, s.LPCTL);
  p.Field(0x2C, s.sampleXor);
  p.Field(0x30, s.SSCTL);
  p.Field(0x34, s.AR);
  p.Field(0x35, s.D1R);
  p.Field(0x36, s.D2R);
  p.Field(0x37, s.RR);
  p.Field(0x38, s.DL);
  p.Field(0x39, s.KRS);
  p.Field(0x3A, s.EGHOLD);
  p.Field(0x3B, s.LPSLNK);
  p.Field(0x3C, s.envBypass);
  p.Field(0x3D, s.MDL);
  p.Field(0x3E, s.MDXSL);
  p.Field(0x3F, s.MDYSL);
  p.Field(0x40, s.STWINH);
  p.Field(0x41, s.TL);
  p.Field(0x42, s.SDIR);
  p.Field(0x43, s.OCT);
  p.Field(0x44, s.pitchMultiplier);
  p.Field(0x46, s.maskEnable);
  p.Field(0x48, s.addressMask);
  p.Field(0x4C, s.LFORE);
  p.Field(0x4D, s.LFOF);
  p.Field(0x50, s.lfoInterval);
  p.Field(0x54, s.ALFOS);
  p.Field(0x55, s.PLFOS);
  p.Field(0x56, s.ALFOWS);
  p.Field(0x57, s.PLFOWS);
  p.Field(0x58, s.IMXL);
  p.Field(0x59, s.ISEL);
  p.Field(0x5A, s.DISDL);
  p.Field(0x5B, s.DIPAN);
  p.Field(0x5C, s.EFSDL);
  p.Field(0x5D, s.EFPAN);
  p.Field(0x5E, s.active);
  p.Field(0x5F, s.envState);
  p.Field(0x60, s.envLevel);
  p.Field(0x62, s.envRate);
  p.Field(0x64, s.envOutput);
  p.Field(0x66, s.attackBug);
  p.Field(0x68, s.address);
  p.Field(0x6C, s.lastPhase);
  p.Field(0x70, s.phase);
  p.Field(0x74, s.modX);
  p.Field(0x76, s.modY);
  p.Field(0x78, s.modOffset);
  p.Field(0x7C, s.reverse);
  p.Field(0x7D, s.loopReached);
  p.Field(0x80, s.lfoCounter);
  p.Field(0x84, s.lfoPosition);
  p.Field(0x85, s.ampLfo);
  p.Field(0x86, s.sample0);
  p.Field(0x88, s.sample1);
  p.Field(0x8A, s.output);
  p.Field(0x8C, s.totalLevel);
  if (p.saving) return;
  s.SA &= 0xFFFFF;
  s.LPCTL &= 3;
  s.SSCTL &= 3;
  s.AR &= 31;
  s.D1R &= 31;
  s.D2R &= 31;
  s.RR &= 31;
  s.DL &= 31;
  s.KRS &= 15;
  s.MDL &= 15;
  s.MDXSL &= 63;
  s.MDYSL &= 63;
  s.OCT &= 15;
  s.LFOF &= 31;
  s.ALFOS &= 7;
  s.PLFOS &= 7;
  s.ALFOWS &= 3;
  s.PLFOWS &= 3;
  s.IMXL &= 7;
  s.ISEL &= 15;
  s.DISDL &= 7;
  s.DIPAN &= 31;
  s.EFSDL &= 7;
  s.EFPAN &= 31;
  if (s.envState > kRelease) p.bad = true;
  if (s.envLevel > 1023) s.envLevel = 1023;
  s.envRate &= 31;
  if (s.totalLevel > 1023) s.totalLevel = 1023;
}

void PackDsp(Packer& p, Dsp& d) {
  p.Array(0x000, d.MPRO);
  p.Array(0x400, d.TEMP);
  p.Array(0x600, d.MEMS);
  p.Array(0x680, d.COEF);
  p.Array(0x700, d.MADRS);
  p.Array(0x740, d.MIXS);
  p.Array(0x7C0, d.EFREG);
  p.Array(0x7E0, d.EXTS);
  p.Field(0x7E4, d.RBP);
  p.Field(0x7E5, d.RBL);
  p.Field(0x7E6, d.step);
  p.Field(0x7E8, d.ringBase);
  p.Field(0x7EC, d.ringMask);
  p.Field(0x7F0, d.programLength);
  p.Field(0x7F4, d.INPUTS);
  p.Field(0x7F8, d.ACC);
  p.Field(0x7FC, d.FRC_REG);
  p.Field(0x800, d.Y_REG);
  p.Field(0x804, d.ADRS_REG);
  p.Field(0x806, d.MDEC_CT);
  p.Field(0x808, d.mixsBank);
  p.Field(0x80A, d.mixsFresh);
  p.Field(0x80C, d.readPending);
  p.Field(0x80D, d.readNofl);
  p.Field(0x810, d.readData);
  p.Field(0x814, d.writePending);
  p.Field(0x816, d.writeData);
  p.Field(0x818, d.memoryAddress);
  // 0x820: the sound-RAM pointer's place, stored as zeros; the running chip keeps its own.
  if (p.saving) return;
  d.idle = false;
  d.programKnown = false;
  d.RBP &= 0x7F;
  d.RBL &= 3;
  if (d.step > 127 || d.programLength > 128 || (d.mixsBank != 0 && d.mixsBank != 16)) p.bad = true;
  d.memoryAddress &= 0x7FFFF;
}

void PackTimer(Packer& p, Timer& t) {
  p.Field(0, t.prescale);
  p.Field(1, t.reload);
  p.Field(2, t.count);
  p.Field(8, t.tickMask);
  p.Field(16, t.reloadPending);
  if (!p.saving) t.prescale &= 7;
}

// One record: packed from the running fields, then (loading) read over them and unpacked. A read
// that fails leaves the record as packed, so the fields keep their values.
template <size_t N, class T>
void Record(Archive& archive, T& fields, void (*pack)(Packer&, T&)) {
  unsigned char record[N] = {};
  Packer packer{record, true};
  pack(packer, fields);
  archive.Bytes(record, N);
  if (archive.saving) return;
  packer.saving = false;
  pack(packer, fields);
  if (packer.bad) archive.ok = false;
}

}  // namespace

void Chip::Serialize(Archive& archive) {
  Settle();
  if (archive.saving) {
    SerializeFields(archive);
    return;
  }
  classesStale = true;
  quietMask = 0;  // the loaded slots owe nothing
  quietEntries = 0;
  std::vector<unsigned char> before;
  Archive keep{&before, 0, true, true};
  SerializeFields(keep);
  SerializeFields(archive);
  if (archive.ok) return;
  Archive back{&before, 0, false, true};
  SerializeFields(back);
}

void Chip::SerializeFields(Archive& archive) {
  archive.TagStep(Tag("SCSP"));
  for (Slot& slot : slots) Record<kSlotRecord>(archive, slot, PackSlot);
  Record<kDspRecord>(archive, dsp, PackDsp);
  for (uint16_t& word : stack) archive.Scalar(word);
  archive.Scalar(stackPosition);
  Flag(archive, keyExecutePending);
  Flag(archive, keyExecuteActive);
  archive.Scalar(MVOL);
  Flag(archive, DAC18B);
  Flag(archive, MEM4MB);
  archive.Scalar(MSLC);
  for (Timer& timer : timers) Record<kTimerRecord>(archive, timer, PackTimer);
  archive.Scalar(MCIEB);
  archive.Scalar(MCIPD);
  archive.Scalar(SCIEB);
  archive.Scalar(SCIPD);
  archive.Scalar(SCILV0);
  archive.Scalar(SCILV1);
  archive.Scalar(SCILV2);
  archive.Scalar(soundCpuLevel);
  Flag(archive, DEXE);
  Flag(archive, DDIR);
  Flag(archive, DGATE);
  archive.Scalar(DMEA);
  archive.Scalar(DRGA);
  archive.Scalar(DTLG);
  archive.Scalar(sampleCounter);
  archive.Scalar(noise);
  archive.Scalar(left);
  archive.Scalar(right);
  archive.Scalar(lastLeft);
  archive.Scalar(lastRight);
  archive.Bytes(cdRing, sizeof cdRing);
  archive.Scalar(cdRead);
  archive.Scalar(cdWrite);
  Flag(archive, cdRingActive);
  if (archive.saving) return;

  if (stackPosition > 63 || MSLC > 31 || cdRead >= kCdRingBytes || cdRead % 4 != 0 ||
      cdWrite >= kCdRingBytes || cdWrite % kCdSectorBytes != 0) {
    archive.ok = false;
  }
  MVOL &= 15;
  MCIEB &= 0x7FF;
  SCIEB &= 0x7FF;
  soundCpuLevel &= 7;
  DMEA &= 0xFFFFE;
  DRGA &= 0xFFE;
  DTLG &= 0xFFFE;
  noise &= 0x1FFFF;
}

}  // namespace quorvalin::sound
