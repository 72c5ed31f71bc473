// VDP1 register writes and the VDP2 register file decoded into fields.
#include "game/video/regs.h"

#include <cstring>

namespace quorvalin::video {

namespace {

// VDP2 register indices (byte offset / 2).
enum Reg : unsigned {
  TVMD = 0x00 / 2,
  RAMCTL = 0x0E / 2,
  CYCA0L = 0x10 / 2,
  BGON = 0x20 / 2,
  MZCTL = 0x22 / 2,
  SFSEL = 0x24 / 2,
  SFCODE = 0x26 / 2,
  CHCTLA = 0x28 / 2,
  CHCTLB = 0x2A / 2,
  BMPNA = 0x2C / 2,
  BMPNB = 0x2E / 2,
  PNCN0 = 0x30 / 2,  // PNCN1-PNCN3 follow
  PNCR = 0x38 / 2,
  PLSZ = 0x3A / 2,
  MPOFN = 0x3C / 2,
  MPOFR = 0x3E / 2,
  MPABN0 = 0x40 / 2,  // MPCDN0, MPABN1 ... MPCDN3 follow
  MPABRA = 0x50 / 2,  // MPCDRA ... MPOPRA, then MPABRB ... MPOPRB
  SCXIN0 = 0x70 / 2,  // SCXDN0, SCYIN0, SCYDN0, ZMXIN0, ZMXDN0, ZMYIN0, ZMYDN0
  SCXIN1 = 0x80 / 2,
  SCXN2 = 0x90 / 2,  // SCYN2, SCXN3, SCYN3
  SCRCTL = 0x9A / 2,
  VCSTAU = 0x9C / 2,
  VCSTAL = 0x9E / 2,
  LSTA0U = 0xA0 / 2,  // LSTA0L, LSTA1U, LSTA1L
  LCTAU = 0xA8 / 2,
  LCTAL = 0xAA / 2,
  BKTAU = 0xAC / 2,
  BKTAL = 0xAE / 2,
  RPMD = 0xB0 / 2,
  KTCTL = 0xB4 / 2,
  KTAOF = 0xB6 / 2,
  OVPNRA = 0xB8 / 2,
  OVPNRB = 0xBA / 2,
  RPTAU = 0xBC / 2,
  RPTAL = 0xBE / 2,
  WPSX0 = 0xC0 / 2,  // WPSY0, WPEX0, WPEY0, then the same for window 1
  WCTLA = 0xD0 / 2,
  WCTLB = 0xD2 / 2,
  WCTLC = 0xD4 / 2,
  WCTLD = 0xD6 / 2,
  LWTA0U = 0xD8 / 2,  // LWTA0L, LWTA1U, LWTA1L
  SPCTL = 0xE0 / 2,
  SDCTL = 0xE2 / 2,
  CRAOFA = 0xE4 / 2,
  CRAOFB = 0xE6 / 2,
  LNCLEN = 0xE8 / 2,
  SFPRMD = 0xEA / 2,
  CCCTL = 0xEC / 2,
  PRISA = 0xF0 / 2,  // PRISB, PRISC, PRISD
  PRINA = 0xF8 / 2,
  PRINB = 0xFA / 2,
  PRIR = 0xFC / 2,
  CLOFEN = 0x110 / 2,
  CLOFSL = 0x112 / 2,
  COAR = 0x114 / 2,  // COAG, COAB, COBR, COBG, COBB
};

uint8_t Bit(unsigned value, unsigned bit) { return uint8_t((value >> bit) & 1); }
uint32_t Field(unsigned value, unsigned shift, unsigned bits) {
  return (value >> shift) & ((1u << bits) - 1);
}

// Table address registers: upper bits 0-2 and a word address in the lower register.
uint32_t WordTable(unsigned upper, unsigned lower) {
  return ((upper & 7u) << 17) | ((lower / 2u) << 2);
}

// One byte of a WCTLx register.
WindowSet DecodeWindowSet(unsigned byte) {
  WindowSet w;
  w.w0Area = Bit(byte, 0);
  w.w0Enable = Bit(byte, 1);
  w.w1Area = Bit(byte, 2);
  w.w1Enable = Bit(byte, 3);
  w.spriteArea = Bit(byte, 4);
  w.spriteEnable = Bit(byte, 5);
  w.logic = Bit(byte, 7);
  return w;
}

// 9-bit two's complement colour offset.
int16_t Offset9(unsigned value) {
  const int v = int(value & 0x1FF);
  return int16_t(v & 0x100 ? v - 0x200 : v);
}

uint8_t ColorCount(unsigned code) { return uint8_t(code > 4 ? 4 : code); }

}  // namespace

// VDP1 registers:
//   0x00 TVMR  bit 3 VBE, bit 2 HDTV, bit 1 rotation frame buffer, bit 0 8-bit frame buffer
//   0x02 FBCR  bit 4 EOS, bit 3 DIE, bit 2 DIL, bit 1 FCM, bit 0 FCT
//   0x06 EWDR  erase/write data
//   0x08 EWLR  bits 9-14 left X / 8, bits 0-8 top Y
//   0x0A EWRR  bits 9-15 right X / 8, bits 0-8 bottom Y
// PTMR (0x04) and the rest change nothing here.
void Vdp1Regs::Write(unsigned offset, unsigned short value) {
  switch (offset & 0x1E) {
    case 0x00: {
      vbe = Bit(value, 3);
      hdtv = Bit(value, 2);
      rotation = Bit(value, 1);
      eightBit = Bit(value, 0);
      const unsigned mode = value & 7u;
      width = kSizesH[mode];
      height = kSizesV[mode];
      eraseShift = kEraseShifts[mode];
      break;
    }
    case 0x02:
      fct = Bit(value, 0);
      fcm = Bit(value, 1);
      dil = Bit(value, 2);
      die = Bit(value, 3);
      eos = Bit(value, 4);
      break;
    case 0x06:
      eraseData = value;
      break;
    case 0x08:
      eraseX1 = uint16_t(((value >> 9) & 0x3F) * 8);
      eraseY1 = uint16_t(value & 0x1FF);
      break;
    case 0x0A:
      eraseX3 = uint16_t((value >> 6) & 0x3F8);
      eraseY3 = uint16_t(value & 0x1FF);
      break;
    default:
      break;
  }
}

void Vdp1Regs::Clear() {
  std::memset(this, 0, sizeof *this);
  width = kSizesH[0];
  height = kSizesV[0];
  eraseShift = kEraseShifts[0];
}

void Vdp2Regs::Decode(const unsigned short* r) {
  // TVMD: bit 15 DISP, bit 8 BDCLMD, bits 6-7 LSMD, bits 4-5 VRESO, bits 0-2 HRESO.
  const unsigned tvmd = r[TVMD];
  displayOn = Bit(tvmd, 15);
  borderColorMode = Bit(tvmd, 8);
  lsmd = uint8_t(Field(tvmd, 6, 2));
  vreso = uint8_t(Field(tvmd, 4, 2));
  hreso = uint8_t(Field(tvmd, 0, 3));

  // RAMCTL: bit 15 CRKTE, bits 12-13 CRMD, bit 9 VRBMD, bit 8 VRAMD, bits 0-7 RDBS of A0, A1,
  // B0, B1 (two bits each; code 1 = coefficient table).
  const unsigned ramctl = r[RAMCTL];
  colorRamMode = uint8_t(Field(ramctl, 12, 2));
  crkte = Bit(ramctl, 15);
  vramd = Bit(ramctl, 8);
  vrbmd = Bit(ramctl, 9);
  for (unsigned b = 0; b < 4; ++b) rdbs[b] = uint8_t(Field(ramctl, 2 * b, 2));
  coefTableInUse = uint8_t(crkte || rdbs[kBankA0] == 1 || (vramd && rdbs[kBankA1] == 1) ||
                           rdbs[kBankB0] == 1 || (vrbmd && rdbs[kBankB1] == 1));

  // BGON: bits 0-5 N0ON-N3ON, R0ON, R1ON; bits 8-12 N0TPON-N3TPON, R0TPON.
  const unsigned bgon = r[BGON];
  n0on = Bit(bgon, 0);
  n1on = Bit(bgon, 1);
  n2on = Bit(bgon, 2);
  n3on = Bit(bgon, 3);
  r0on = Bit(bgon, 4);
  r1on = Bit(bgon, 5);

  const unsigned mzctl = r[MZCTL];
  const unsigned sfsel = r[SFSEL];
  const unsigned chctla = r[CHCTLA];
  const unsigned chctlb = r[CHCTLB];
  const unsigned bmpna = r[BMPNA];
  const unsigned bmpnb = r[BMPNB];
  const unsigned plsz = r[PLSZ];
  const unsigned mpofn = r[MPOFN];
  const unsigned mpofr = r[MPOFR];
  const unsigned scrctl = r[SCRCTL];
  const unsigned sdctl = r[SDCTL];
  const unsigned craofa = r[CRAOFA];
  const unsigned craofb = r[CRAOFB];
  const unsigned lnclen = r[LNCLEN];
  const unsigned sfprmd = r[SFPRMD];
  const unsigned ccctl = r[CCCTL];

  // Settings that every layer has; bit n of the per-layer registers: NBG0-NBG3 = 0-3, RBG0 = 4.
  auto common = [&](Vdp2Layer& l, unsigned n, unsigned pncn) {
    l.transparencyOn = uint8_t(!Bit(bgon, 8 + n));
    l.lineColorInsert = Bit(lnclen, n);
    l.mosaic = Bit(mzctl, n);
    l.colorCalc = Bit(ccctl, n);
    l.shadow = Bit(sdctl, n);
    l.specialPriorityMode = uint8_t(Field(sfprmd, 2 * n, 2));
    l.specialFunctionSelect = Bit(sfsel, n);
    // PNCNx / PNCR: bit 15 PNB (one-word names), bit 14 CNSM, bit 9 SPR, bits 5-7 palette,
    // bits 0-4 character number supplement.
    l.supplementCharacter = Field(pncn, 0, 5);
    l.supplementPalette = (pncn >> 1) & 0x70;
    l.spr = Bit(pncn, 9);
    l.cnsm = Bit(pncn, 14);
    l.twoWord = uint8_t(!Bit(pncn, 15));
  };

  // NBG0-NBG3.
  for (unsigned n = 0; n < 4; ++n) {
    Vdp2Layer& l = nbg[n];
    common(l, n, r[PNCN0 + n]);
    // PRINA bits 0-2 N0, 8-10 N1; PRINB the same for N2, N3.
    l.priority = uint8_t(Field(r[n < 2 ? PRINA : PRINB], (n & 1) * 8, 3));
    // PLSZ bits 2n, 2n + 1: plane width and height.
    l.planeSizeH = Bit(plsz, 2 * n);
    l.planeSizeV = Bit(plsz, 2 * n + 1);
    // CRAOFA: 3 bits per layer at 4n.
    l.colorRamOffset = Field(craofa, 4 * n, 3) << 8;
    const unsigned mapOffset = Field(mpofn, 4 * n, 3);
    l.bitmapBase = mapOffset << 17;
    // WCTLA: NBG0 low byte, NBG1 high byte; WCTLB: NBG2, NBG3.
    l.window = DecodeWindowSet(r[n < 2 ? WCTLA : WCTLB] >> ((n & 1) * 8));
  }

  // CHCTLA: NBG0 bits 0 CHSZ, 1 BMEN, 2-3 BMSZ, 4-6 CHCN; NBG1 bits 8 CHSZ, 9 BMEN, 10-11 BMSZ,
  // 12-13 CHCN. CHCTLB: NBG2 bit 0 CHSZ, 1 CHCN; NBG3 bit 4 CHSZ, 5 CHCN; RBG0 bit 8 CHSZ,
  // 9 BMEN, 10 BMSZ, 12-14 CHCN.
  {
    Vdp2Layer& l = nbg[0];
    l.charSize = Bit(chctla, 0);
    l.bitmap = Bit(chctla, 1);
    l.bitmapWidth = kBitmapW[Field(chctla, 2, 2)];
    l.bitmapHeight = kBitmapH[Field(chctla, 2, 2)];
    l.colorCount = ColorCount(Field(chctla, 4, 3));
  }
  {
    Vdp2Layer& l = nbg[1];
    l.charSize = Bit(chctla, 8);
    l.bitmap = Bit(chctla, 9);
    l.bitmapWidth = kBitmapW[Field(chctla, 10, 2)];
    l.bitmapHeight = kBitmapH[Field(chctla, 10, 2)];
    l.colorCount = uint8_t(Field(chctla, 12, 2));
  }
  nbg[2].charSize = Bit(chctlb, 0);
  nbg[2].bitmap = 0;
  nbg[2].colorCount = Bit(chctlb, 1);
  nbg[2].bitmapWidth = nbg[2].bitmapHeight = 0;
  nbg[3].charSize = Bit(chctlb, 4);
  nbg[3].bitmap = 0;
  nbg[3].colorCount = Bit(chctlb, 5);
  nbg[3].bitmapWidth = nbg[3].bitmapHeight = 0;

  // BMPNA: NBG0 bits 0-2 palette, bit 5 special priority; NBG1 bits 8-10, bit 13.
  nbg[0].bitmapPalette = Field(bmpna, 0, 3) << 8;
  nbg[0].bitmapPriority = Bit(bmpna, 5);
  nbg[1].bitmapPalette = Field(bmpna, 8, 3) << 8;
  nbg[1].bitmapPriority = Bit(bmpna, 13);
  nbg[2].bitmapPalette = nbg[3].bitmapPalette = 0;
  nbg[2].bitmapPriority = nbg[3].bitmapPriority = 0;

  // Scroll and zoom. NBG0/NBG1: SCXIN, SCXDN, SCYIN, SCYDN, ZMXIN, ZMXDN, ZMYIN, ZMYDN, the
  // fraction in the upper byte of each xxDN. NBG2/NBG3: SCXN, SCYN integers, zoom 1.0.
  for (unsigned n = 0; n < 2; ++n) {
    const unsigned short* s = r + (n == 0 ? SCXIN0 : SCXIN1);
    Vdp2Layer& l = nbg[n];
    l.scrollX = int32_t(((unsigned(s[0]) << 8) | (s[1] >> 8)) & 0x7FFFF);
    l.scrollY = int32_t(((unsigned(s[2]) << 8) | (s[3] >> 8)) & 0x7FFFF);
    l.zoomX = int32_t(((unsigned(s[4]) << 8) | (s[5] >> 8)) & 0x7FF);
    l.zoomY = int32_t(((unsigned(s[6]) << 8) | (s[7] >> 8)) & 0x7FF);
  }
  for (unsigned n = 2; n < 4; ++n) {
    const unsigned short* s = r + SCXN2 + (n - 2) * 2;
    Vdp2Layer& l = nbg[n];
    l.scrollX = int32_t((s[0] & 0x7FFu) << 8);
    l.scrollY = int32_t((s[1] & 0x7FFu) << 8);
    l.zoomX = 0x100;
    l.zoomY = 0x100;
  }

  // Planes: MPABNn bits 0-5 A, 8-13 B; MPCDNn C, D; MPOFN adds bits 6-8.
  for (unsigned n = 0; n < 4; ++n) {
    Vdp2Layer& l = nbg[n];
    const unsigned mapOffset = Field(mpofn, 4 * n, 3);
    const unsigned ab = r[MPABN0 + 2 * n];
    const unsigned cd = r[MPABN0 + 2 * n + 1];
    const unsigned raw[4] = {ab & 0x3F, (ab >> 8) & 0x3F, cd & 0x3F, (cd >> 8) & 0x3F};
    const uint32_t planeSize = l.planeSizeH | (l.planeSizeV << 1);
    for (unsigned p = 0; p < 4; ++p) {
      l.planeNumbers[p] = uint16_t(raw[p] | (mapOffset << 6));
      l.planeAddresses[p] = PlaneAddress(l.planeNumbers[p], l.charSize, l.twoWord, planeSize);
    }
  }

  // SCRCTL: NBG0 bits 0 VCSC, 1 LSCX, 2 LSCY, 3 LZMX, 4-5 LSS; NBG1 the same from bit 8.
  for (unsigned n = 0; n < 4; ++n) {
    Vdp2Layer& l = nbg[n];
    if (n < 2) {
      const unsigned s = scrctl >> (8 * n);
      l.verticalCellScroll = Bit(s, 0);
      l.lineScrollX = Bit(s, 1);
      l.lineScrollY = Bit(s, 2);
      l.lineZoom = Bit(s, 3);
      l.lineScrollInterval = uint8_t(Field(s, 4, 2));
      l.lineScrollTable = WordTable(r[LSTA0U + 2 * n], r[LSTA0U + 2 * n + 1]);
    } else {
      l.verticalCellScroll = l.lineScrollX = l.lineScrollY = l.lineZoom = 0;
      l.lineScrollInterval = 0;
      l.lineScrollTable = 0;
    }
  }

  // RBG0.
  {
    Vdp2Layer& l = rbg0;
    common(l, 4, r[PNCR]);
    l.priority = uint8_t(Field(r[PRIR], 0, 3));
    l.charSize = Bit(chctlb, 8);
    l.bitmap = Bit(chctlb, 9);
    l.bitmapWidth = kBitmapW[Bit(chctlb, 10)];
    l.bitmapHeight = kBitmapH[Bit(chctlb, 10)];
    l.colorCount = ColorCount(Field(chctlb, 12, 3));
    l.colorRamOffset = Field(craofb, 0, 3) << 8;
    l.bitmapPalette = Field(bmpnb, 0, 3) << 8;
    l.bitmapPriority = Bit(bmpnb, 5);
    l.bitmapBase = Field(mpofr, 0, 3) << 17;
    l.window = DecodeWindowSet(r[WCTLC]);
    // Plane, scroll and line-scroll settings of RBG0 live in the rotation parameter sets.
    l.planeSizeH = l.planeSizeV = 0;
    l.scrollX = l.scrollY = l.zoomX = l.zoomY = 0;
    for (unsigned p = 0; p < 4; ++p) {
      l.planeNumbers[p] = 0;
      l.planeAddresses[p] = 0;
    }
    l.verticalCellScroll = l.lineScrollX = l.lineScrollY = l.lineZoom = 0;
    l.lineScrollInterval = 0;
    l.lineScrollTable = 0;
  }

  // Rotation parameters A (low fields) and B.
  //   KTCTL  bit 0 enable, bit 1 word size, bits 2-3 mode, bit 4 line colour; B from bit 8
  //   KTAOF  bits 0-2 A, 8-10 B: coefficient address offset
  //   PLSZ   bits 8-9 A plane size, 10-11 A over mode; 12-13 B plane size, 14-15 B over mode
  //   MPOFR  bits 0-2 A, 4-6 B: map offset
  //   MPABRA ... MPOPRA, MPABRB ... MPOPRB: two 6-bit plane numbers per register
  for (unsigned s = 0; s < 2; ++s) {
    Vdp2Rotation& p = rotation[s];
    const unsigned kt = r[KTCTL] >> (8 * s);
    p.coefEnable = Bit(kt, 0);
    p.coefWordSize = Bit(kt, 1);
    p.coefMode = uint8_t(Field(kt, 2, 2));
    p.coefLineColor = Bit(kt, 4);
    p.coefOffset = (Field(r[KTAOF], 8 * s, 3) << 26) & 0x1C000000u;
    p.overPattern = r[s == 0 ? OVPNRA : OVPNRB];
    p.overMode = uint8_t(Field(plsz, 10 + 4 * s, 2));
    p.planeSize = uint8_t(Field(plsz, 8 + 4 * s, 2));
    const unsigned mapOffset = Field(mpofr, 4 * s, 3);
    p.mapOffset = mapOffset << 17;
    for (unsigned i = 0; i < 16; ++i) {
      const unsigned word = r[MPABRA + 8 * s + i / 2];
      p.planeNumbers[i] = uint16_t(((word >> (8 * (i & 1))) & 0x3F) | (mapOffset << 6));
    }
    for (unsigned i = 0; i < 16; ++i) {
      rotationPlanes[0][s][i] =
          PlaneAddress(p.planeNumbers[i], rbg0.charSize, rbg0.twoWord, p.planeSize);
      rotationPlanes[1][s][i] =
          PlaneAddress(p.planeNumbers[i], nbg[0].charSize, nbg[0].twoWord, p.planeSize);
    }
  }
  rotationTable = WordTable(r[RPTAU], r[RPTAL]);
  rpmd = uint8_t(Field(r[RPMD], 0, 2));
  rotationWindow = DecodeWindowSet(r[WCTLD] & 0xFF);

  // Windows: WPSXn, WPSYn, WPEXn, WPEYn raw; LWTAnU bit 15 line window, table address.
  for (unsigned w = 0; w < 2; ++w) {
    Vdp2Window& win = window[w];
    win.startX = r[WPSX0 + 4 * w];
    win.startY = r[WPSX0 + 4 * w + 1];
    win.endX = r[WPSX0 + 4 * w + 2];
    win.endY = r[WPSX0 + 4 * w + 3];
    win.lineWindow = Bit(r[LWTA0U + 2 * w], 15);
    win.lineTable = WordTable(r[LWTA0U + 2 * w], r[LWTA0U + 2 * w + 1]);
  }

  // Sprite: SPCTL bits 0-3 type, 4 SPWINEN, 5 SPCLMD; CRAOFB bits 4-6 colour RAM offset;
  // PRISA-PRISD bits 0-2 and 8-10: priorities of priority numbers 0-7.
  const unsigned spctl = r[SPCTL];
  spriteType = uint8_t(Field(spctl, 0, 4));
  spwinen = Bit(spctl, 4);
  spclmd = Bit(spctl, 5);
  spriteColorCalc = Bit(ccctl, 6);
  spriteColorRamOffset = Field(craofb, 4, 3) << 8;
  for (unsigned i = 0; i < 8; ++i) {
    spritePriority[i] = uint8_t(Field(r[PRISA + i / 2], (i & 1) * 8, 3));
  }
  spriteWindow = DecodeWindowSet(r[WCTLC] >> 8);

  // Line colour screen: LCTAU bit 15 per line, bits 0-2 and LCTAL the word address.
  lineColorTable = ((r[LCTAU] & 7u) << 17) | (unsigned(r[LCTAL]) * 2);
  lineColorPerLine = Bit(r[LCTAU], 15);
  lineColorCalc = Bit(ccctl, 5);
  // Back screen: BKTAU bit 15 per line, bits 0-2 and BKTAL the word address; SDCTL bit 5.
  backTable = ((r[BKTAU] & 7u) << 17) | (unsigned(r[BKTAL]) * 2);
  backPerLine = Bit(r[BKTAU], 15);
  backColorCalc = 0;
  backShadow = Bit(sdctl, 5);

  // CLOFEN / CLOFSL: bit 0-3 NBG0-NBG3, 4 RBG0, 5 back, 6 sprite.
  static constexpr unsigned kOffsetBits[7] = {6, 4, 0, 1, 2, 3, 5};
  for (unsigned i = 0; i < 7; ++i) {
    colorOffsetEnable[i] = Bit(r[CLOFEN], kOffsetBits[i]);
    colorOffsetSelect[i] = Bit(r[CLOFSL], kOffsetBits[i]);
  }
  for (unsigned o = 0; o < 2; ++o) {
    ColorOffset& c = colorOffset[o];
    c.red = Offset9(r[COAR + 3 * o]);
    c.green = Offset9(r[COAR + 3 * o + 1]);
    c.blue = Offset9(r[COAR + 3 * o + 2]);
    c.any = uint8_t(c.red != 0 || c.green != 0 || c.blue != 0);
  }

  // SFCODE: code A in the low byte, code B in the high byte.
  for (unsigned c = 0; c < 2; ++c) {
    for (unsigned i = 0; i < 8; ++i) specialCode[c][i] = Bit(r[SFCODE], i + 8 * c);
  }
  // MZCTL bits 8-11 and 12-15: mosaic size - 1.
  mosaicWidth = Field(mzctl, 8, 4) + 1;
  mosaicHeight = Field(mzctl, 12, 4) + 1;
  verticalCellScrollTable = WordTable(r[VCSTAU], r[VCSTAL]);

  // Shown layers. With RBG0 and RBG1 both on, the NBG0 slot stands for RBG1 and the other NBGs
  // have no VRAM time left.
  shown[kLayerSprite] = 1;
  if (r0on && r1on) {
    shown[kLayerRbg0] = 1;
    shown[kLayerNbg0] = 1;
    shown[kLayerNbg1] = shown[kLayerNbg2] = shown[kLayerNbg3] = 0;
  } else {
    const unsigned n0colors = nbg[0].colorCount;
    shown[kLayerRbg0] = r0on;
    shown[kLayerNbg0] = uint8_t(n0on || r1on);
    shown[kLayerNbg1] = uint8_t(n1on && n0colors < 2);
    shown[kLayerNbg2] = uint8_t(n2on && n0colors != 4);
    shown[kLayerNbg3] = uint8_t(n3on && !Bit(chctla, 13) && n0colors != 4);
  }

  AccessCycle(r);
}

namespace {

// Character reads a pattern needs, by colour count.
constexpr unsigned kNeeded[5] = {1, 2, 4, 4, 8};
// Slots (bit n = Tn) in which a character read may follow a pattern-name read in slot s.
constexpr uint8_t kInTime[2][8] = {
    {247, 239, 207, 143, 15, 14, 12, 8},  // normal resolution
    {7, 14, 13, 11, 7, 14, 12, 8},        // high resolution
};

unsigned LowestSlot(unsigned mask) {
  for (unsigned s = 0; s < 8; ++s) {
    if (mask & (1u << s)) return s;
  }
  return 8;
}

unsigned Count(unsigned mask) {
  unsigned n = 0;
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

}  // namespace

// CYCA0L, CYCA0U, CYCA1L, CYCA1U, CYCB0L, CYCB0U, CYCB1L, CYCB1U (0x10-0x1E): eight 4-bit codes
// per bank, T0 in the top nibble of the L register. Codes 0-3 pattern-name reads of NBG0-NBG3,
// 4-7 character reads of NBG0-NBG3, the rest other uses.
void Vdp2Regs::AccessCycle(const unsigned short* r) {
  const bool high = (hreso & 6) != 0;
  const unsigned slots = high ? 4 : 8;
  const bool counted[4] = {true, vramd != 0, true, vrbmd != 0};

  // Per layer and bank: the slots of its pattern-name reads and of its character reads.
  unsigned nameSlots[4][4] = {};
  unsigned charSlots[4][4] = {};
  for (unsigned b = 0; b < 4; ++b) {
    if (!counted[b]) continue;
    const unsigned pattern = (unsigned(r[CYCA0L + 2 * b]) << 16) | r[CYCA0L + 2 * b + 1];
    for (unsigned s = 0; s < slots; ++s) {
      const unsigned code = (pattern >> (28 - 4 * s)) & 0xF;
      if (code < 4)
        nameSlots[code][b] |= 1u << s;
      else if (code < 8)
        charSlots[code - 4][b] |= 1u << s;
    }
  }

  for (unsigned n = 0; n < 4; ++n) {
    Vdp2Layer& l = nbg[n];
    for (unsigned b = 0; b < 4; ++b) {
      l.patternNameRead[b] = uint8_t(nameSlots[n][b] != 0);
      l.characterRead[b] = uint8_t(charSlots[n][b] != 0);
      l.late[b] = 0;
      l.displacement[b] = 0;
    }

    if (l.bitmap) {
      // A bitmap read split over banks at high resolution: a bank whose first read comes after
      // the first bank's starts one character (8 dots) later.
      if (high) {
        unsigned first = 8;
        bool seen[4] = {};
        for (unsigned b = 0; b < 4; ++b) {
          const unsigned slot = LowestSlot(charSlots[n][b]);
          if (slot == 8) continue;
          if (first == 8) {
            first = slot;
            seen[b] = true;
          } else if (slot > first && !seen[b]) {
            l.displacement[b] = 8;
            seen[b] = true;
          }
        }
      }
    } else {
      // Cell layers: the character reads must follow the first pattern-name read in time;
      // when too few do, the pattern names arrive one pattern late.
      unsigned firstName = 8;
      for (unsigned b = 0; b < 4; ++b) {
        const unsigned slot = LowestSlot(nameSlots[n][b]);
        if (slot < firstName) firstName = slot;
      }
      if (firstName < 8) {
        const unsigned allowed = kInTime[high ? 1 : 0][firstName] & ((1u << slots) - 1);
        unsigned inTime = 0;
        bool outside = false;
        for (unsigned b = 0; b < 4; ++b) {
          inTime += Count(charSlots[n][b] & allowed);
          if (charSlots[n][b] & ~allowed) outside = true;
        }
        if (outside && inTime < kNeeded[l.colorCount]) {
          for (unsigned b = 0; b < 4; ++b) l.late[b] = 1;
        }
      }
    }

    // An unsplit VRAM half is one bank for its whole 256 KiB: A1 and B1 read as A0 and B0.
    for (unsigned b = kBankA1; b <= kBankB1; b += 2) {
      if (counted[b]) continue;
      l.patternNameRead[b] = l.patternNameRead[b - 1];
      l.characterRead[b] = l.characterRead[b - 1];
      l.late[b] = l.late[b - 1];
      l.displacement[b] = l.displacement[b - 1];
    }
  }
}

}  // namespace quorvalin::video
