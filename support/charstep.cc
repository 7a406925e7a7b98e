#include "support/charstep.h"

namespace {

// A two-byte character whose second byte is the terminator counts as one.
inline char* StepPair(char*& p) {
  p += p[1] ? 2 : 1;
  return p;
}

}  // namespace

char* CharStep::Next(int n) {
  for (int i = 0; i < n; ++i)
    if (!*Next()) break;
  return position;
}

int CharStep::CountChars(const char* end) {
  int n = 0;
  while (position < end) {
    Next();
    ++n;
  }
  return n;
}

CharStep* CharStep::Create(char* p, int charSet) {
  switch (charSet) {
    case 1: return new CharStepUTF8(p);
    case 4: return new CharStepShiftJis(p);
    case 5: return new CharStepEUCJP(p);
    case 27: return new CharStepCP949(p);
    case 28:
    case 29: return new CharStepCN(p);
    default: return new CharStep(p);
  }
}

char* CharStepUTF8::Next() {
  const unsigned char b = static_cast<unsigned char>(*position);
  int n = 1;
  if (b >= 0xC0 && b <= 0xDF) n = 2;
  else if (b >= 0xE0 && b <= 0xEF) n = 3;
  else if (b >= 0xF0 && b <= 0xF7) n = 4;
  else if (b >= 0xF8 && b <= 0xFB) n = 5;
  else if (b >= 0xFC && b <= 0xFD) n = 6;
  // The skipped bytes are not looked at: callers step over valid text.
  position += n;
  return position;
}

char* CharStepShiftJis::Next() {
  const unsigned char b = static_cast<unsigned char>(*position);
  if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) return StepPair(position);
  return ++position;
}

char* CharStepEUCJP::Next() {
  const unsigned char b = static_cast<unsigned char>(*position);
  if (b == 0x8F) {
    ++position;
    for (int i = 0; i < 2 && *position; ++i) ++position;
    return position;
  }
  if (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) return StepPair(position);
  return ++position;
}

char* CharStepCP949::Next() {
  const unsigned char b = static_cast<unsigned char>(*position);
  if (b >= 0x81 && b <= 0xFD && b != 0xC9) return StepPair(position);
  return ++position;
}

char* CharStepCN::Next() {
  const unsigned char b = static_cast<unsigned char>(*position);
  if (b >= 0x81 && b <= 0xFE) return StepPair(position);
  return ++position;
}
