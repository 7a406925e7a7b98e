/*
 * Converts file types between text such as "binary+k" and a packed word, and merges, compares and
 * classifies such words. The tables at the top drive both directions, and as lookups take the
 * first match, their order is part of the behaviour. Parsing starts from the word of a base name
 * and lets each modifier replace its own bit field; formatting finds the base again and prints the
 * fields that differ from it. Combinations that parsing refuses are repaired silently when
 * merging, from the same table.
 */
#include "server/dm/dmtfiletype.h"

#include <cstring>

#include "server/dm/dmtpool.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

struct TypeName {
  const char* name;
  int word;
};

// Parsing looks names up here; formatting takes the first that fits.
const TypeName kTypeNames[] = {
    {"text", 0x0000000},     {"binary", 0x0010003},   {"symlink", 0x0040000},
    {"unicode", 0x0080000},  {"resource", 0x0050003}, {"apple", 0x00D0003},
    {"utf16", 0x1080000},    {"ltext", 0x0000001},    {"ctext", 0x0000003},
    {"ktext", 0x0000020},    {"ttext", 0x0000002},    {"xtext", 0x0020000},
    {"cxtext", 0x0020003},   {"xltext", 0x0020001},   {"kxtext", 0x0020020},
    {"ubinary", 0x0010001},  {"tbinary", 0x0010002},  {"uxbinary", 0x0030001},
    {"xbinary", 0x0030003},  {"xunicode", 0x00A0000}, {"uresource", 0x0050001},
    {"tempobj", 0x0110081},  {"xtempobj", 0x0130081}, {"ctempobj", 0x0110083},
    {"xutf16", 0x10A0000},   {"auto", 0x1010005},     {"", 0x1000005},
};

// Applying a modifier clears mask and then sets value, so letters with the same mask replace each
// other: "+ko" ends as 0x10, "+ok" as 0x20.
struct Modifier {
  char letter;
  int mask;
  int value;
};

// A lookup by letter takes the first entry; the second "k" only lets the
// formatter print the old keyword set as "ko".
const Modifier kModifiers[] = {
    {'C', 0xF, 3},           {'D', 0xF, 0},           {'F', 0xF, 1},
    {'T', 0xF, 2},           {'X', 0xF, 8},           {'k', 0x30, 0x20},
    {'k', 0x30, 0x10},       {'o', 0x30, 0x10},       {'l', 0x40, 0x40},
    {'S', 0x80, 0x80},       {'m', 0x200000, 0x200000}, {'w', 0x100000, 0x100000},
    {'x', 0x20000, 0x20000},
};

// A word is forbidden when its bits under mask equal value. The parser reports name; the merge
// ands with keep, which removes the one offending bit.
struct Forbidden {
  int mask;
  int value;
  int keep;
  const char* name;
};

// For example 0x60000 is symlink 0x40000 plus the x bit 0x20000, and keep leaves the plain
// symlink.
const Forbidden kForbidden[] = {
    {0xF0000, 0x60000, ~0x20000, "executable symlinks"},
    {0xF0000, 0x70000, ~0x20000, "executable resource forks"},
    {0x30, 0x30, ~0x10, "both +k and +ko"},
    {0xC0020, 0xC0020, ~0x20, "RCS keyed Macintosh file"},
};

// Only these counts can be stored. 16 is code 10, while 11 has no code and is refused by the
// parser.
struct CountCode {
  int code;
  int count;
};

// Revisions kept by each count code; code 0 keeps one.
const CountCode kCounts[] = {
    {0, 1},   {1, 2},   {2, 3},    {3, 4},    {4, 5},    {5, 6},    {6, 7},    {7, 8},
    {8, 9},   {9, 10},  {10, 16},  {11, 32},  {12, 64},  {13, 128}, {14, 256}, {15, 512},
};

// Messages held, so a check can tell whether a call added one.
int Messages(const Error* e) { return e->IsEmpty() ? 0 : e->GetErrorCount(); }

const TypeName* FindName(const char* name) {
  for (const TypeName& t : kTypeNames)
    if (!std::strcmp(t.name, name)) return &t;
  return nullptr;
}

const Modifier* FindModifier(char letter) {
  for (const Modifier& m : kModifiers)
    if (m.letter == letter) return &m;
  return nullptr;
}

int CountOfCode(int code) {
  for (const CountCode& c : kCounts)
    if (c.code == code) return c.count;
  return 1;
}

// A count of 1 is left out and gives -1, so callers map it to code 0 themselves.
int CodeOfCount(int count) {
  for (const CountCode& c : kCounts)
    if (c.count == count && c.count > 1) return c.code;
  return -1;
}

}  // namespace

// type is untouched when the base name is unknown, but may be half-built after a bad modifier, so
// callers have to check e before using it.
void DmtScanFileType(int& type, const StrPtr& text, Error* e) {
  StrBuf name(text);
  char* plus = std::strchr(name.Text(), '+');
  const char* mods = "";
  if (plus) {
    *plus = 0;
    mods = plus + 1;
  }

  const TypeName* t = FindName(name.Text());
  if (!t) {
    e->Set(MsgDm::BadType) << text;
    return;
  }
  type = t->word;

  int storageSeen = 0;
  for (const char* p = mods; *p; ++p) {
    const Modifier* m = FindModifier(*p);
    if (!m) {
      e->Set(MsgDm::BadTypeMod) << text;
      return;
    }
    // One storage letter at most: "text+CF" is refused. The storage implied by the base name does
    // not count, so "binary+F" is fine and gives 0x10001, the word of ubinary.
    if (m->mask == kFtStorageMask && storageSeen++) {
      e->Set(MsgDm::BadStorageCombo) << text;
      return;
    }
    if (m->letter == 'S') {
      const char* digits = p + 1;
      const char* end = digits;
      long long n = 0;
      while (*end >= '0' && *end <= '9') {
        // Growth stops from 100000 on, so the value keeps to six digits and the cast to int below
        // cannot overflow.
        if (n < 100000) n = n * 10 + (*end - '0');
        ++end;
      }
      // A bare "S" or "S0" leaves the count code as it was and only sets the flag of the modifier.
      if (n != 0) {
        int code = n == 1 ? 0 : CodeOfCount(static_cast<int>(n));
        if (code < 0) {
          e->Set(MsgDm::BadVersionCount) << StrRef(digits, static_cast<int>(end - digits));
          return;
        }
        // A later count replaces an earlier one rather than mixing codes.
        type = (type & ~kFtCountMask) | (code << kFtCountShift);
      }
      // Leaves p on the last digit, or on the "S" itself when there are none, since the loop then
      // advances by one.
      p = end - 1;
    }
    type = (type & ~m->mask) | m->value;
  }

  // Tested once all modifiers are in, because base and modifier clash only together: "symlink+x"
  // gives 0x40000 | 0x20000 = 0x60000.
  for (const Forbidden& f : kForbidden) {
    if ((type & f.mask) == f.value) {
      e->Set(MsgDm::BadTypeCombo) << f.name << text;
      return;
    }
  }
}

void DmtScanFileTypeNoAuto(int& type, const StrPtr& text, Error* e) {
  int before = Messages(e);
  DmtScanFileType(type, text, e);
  // Comparing counts keeps a second message from being added after a failed parse, even if e held
  // messages before the call.
  if (Messages(e) == before && (type & kFtBaseMask) == kFtAuto) e->Set(MsgDm::BadTypeAuto);
}

// For places that need a complete type: refuses words with the partial base as well as the
// automatic one.
void DmtScanFileTypeFull(int& type, const StrPtr& text, Error* e) {
  int before = Messages(e);
  DmtScanFileType(type, text, e);
  if (Messages(e) != before) return;
  if ((type & kFtBaseMask) == kFtPartial)
    e->Set(MsgDm::BadTypePartial);
  else if ((type & kFtBaseMask) == kFtAuto)
    e->Set(MsgDm::BadTypeAuto);
}

// 0x10001 prints as "ubinary", or as "binary+F" when decompose is set.
const StrPtr& DmtFmtFileType(const int* type, int decompose) {
  int t = *type;
  if (t == kFtUnset) return DmtStrRef("unset");

  // Table names carry no count code, so a word with one goes straight to base plus modifiers.
  if (!decompose && !(t & kFtCountMask)) {
    for (const TypeName& n : kTypeNames)
      if (n.word == t) return DmtStrRef(n.name);
  }

  const TypeName* name = nullptr;
  for (const TypeName& n : kTypeNames) {
    // The first entry with the same base wins, which is why the plain names have to stand before
    // their variants in the table.
    if ((n.word & kFtBaseMask) == (t & kFtBaseMask)) {
      name = &n;
      break;
    }
  }
  if (!name) return DmtStrRef("unset");

  char* out = DmtCharBuf();
  char* p = out;
  std::strcpy(p, name->name);
  p += std::strlen(p);
  bool first = true;
  for (const Modifier& m : kModifiers) {
    int mine = t & m.mask;
    // Skips a field the base name already implies, then any entry whose value is not the one set.
    // For 0x10023 the storage 3 is part of "binary", so only "k" is added.
    if (mine == (name->word & m.mask) || mine != m.value) continue;
    if (first) *p++ = '+';
    first = false;
    *p++ = m.letter;
    if (m.letter == 'S') {
      int count = CountOfCode((t & kFtCountMask) >> kFtCountShift);
      // A count of one prints as a bare "S", which parses back to the same code.
      if (count > 1) {
        char digits[12];
        char* d = StrPtr::Itoa(count, digits + sizeof digits);
        std::strcpy(p, d);
        p += std::strlen(d);
      }
    }
  }
  *p = 0;
  return DmtStrRef(out);
}

// An applied type that is complete replaces current, while a partial one only adjusts it. An unset
// applied type changes nothing.
void DmtMergeFileType(int& current, const int* applied, int replaceCount) {
  int a = *applied;
  if (a == kFtUnset) return;

  if (current == kFtUnset || (a & kFtBaseMask) != kFtPartial) {
    int previous = current;
    current = a;
    // The automatic base is stored as partial, keeping its modifiers, so that a later complete
    // type can still replace the whole.
    if ((a & kFtBaseMask) == kFtAuto) current = (a & ~kFtBaseMask) | kFtPartial;
    // The kept count replaces the applied one; or-ing two codes would make a
    // third count nobody asked for.
    if (!replaceCount && previous != kFtUnset && (previous & kFtCountMask))
      current = (current & ~(kFtCountMask | kFtLimited)) |
                (previous & (kFtCountMask | kFtLimited));
    return;
  }

  // Storage is a code, not a set of flags, so it is replaced as a whole, and only if the partial
  // type names one.
  if ((a & kFtStorageMask) != kFtStorageNone)
    current = (current & ~kFtStorageMask) | (a & kFtStorageMask);
  // Or-ing can add modifiers but not remove them. With 0x10 in current and 0x20 applied the result
  // is 0x30, which the loop below lowers to 0x20.
  current |= a & 0x7200F0;
  // The count is a code as well and is overwritten rather than or-ed.
  if (a & kFtLimited) current = (current & ~kFtCountMask) | (a & kFtCountMask);
  for (const Forbidden& f : kForbidden)
    if ((current & f.mask) == f.value) current &= f.keep;
}

// Returns kFtUnset when the two sides cannot be reconciled. Without a base type they have to be
// equal.
int DmtMergeFileTypes3(const int* base, const int* theirs, const int* yours) {
  int b = *base, t = *theirs, y = *yours;
  if (b == kFtUnset) return t == y ? t : kFtUnset;

  static const int kFields[] = {kFtStorageMask, kFtBaseMask, kFtCountMask};
  // These fields are codes, and mixing the bits of two would yield a third. Storage 0 in base, 3
  // in theirs and 1 in yours is a conflict; with 0 in yours the result is 3.
  for (int f : kFields) {
    int bf = b & f, tf = t & f, yf = y & f;
    if (bf != tf && bf != yf && tf != yf) return kFtUnset;
  }
  // A bit changed by either side takes the changed value.
  return (t & y) | (~b & (t | y));
}

// A word without a count code gives 1, whether or not the type limits its revisions.
int DmtFileTypeStoredRevs(const int* type) {
  return CountOfCode((*type & kFtCountMask) >> kFtCountShift);
}

// Binary files qualify only if the tunable is on and they are stored as deltas.
int DmtFileTypeDiffsAsText(const int* type) {
  if (!(*type & kFtBinary)) return 1;
  return qxtunable.Get(TUN_DIFF_BINARY_RCS) && (*type & kFtStorageMask) == kFtStorageDelta;
}

// Compares bases only, ignoring storage and modifiers. Text, unicode and binary are compatible
// with one another; any other base only with itself.
int DmtFileTypesCompatible(const int* a, const int* b) {
  int ba = *a & kFtBaseMask, bb = *b & kFtBaseMask;
  if (ba == bb) return 1;
  if (ba == kFtText || ba == kFtUnicode)
    return bb == kFtText || bb == kFtUnicode || bb == kFtBinary;
  if (ba == kFtBinary) return bb == kFtText || bb == kFtUnicode;
  return 0;
}

// Builds a three-character code: the base, the line-end choice of the client and one flag of the
// type.
const StrPtr& DmtFmtClientFileType(const int* type, const unsigned* domainOptions,
                                   int binaryAsText, int deltaBinaryAsText) {
  // Base bits a client reads as text with unix line ends, and as a
  // Macintosh data fork.
  const int kClientUnixText = 0x90000;
  const int kClientAppleData = 0xC0000;

  unsigned lineEnd = *domainOptions & 0x710;
  int t = *type;
  int base = t & kFtBaseMask;
  // Swaps the base bits and leaves storage and modifiers alone. The tests below use base, taken
  // beforehand, so an earlier swap does not affect them.
  auto rebase = [&t](int b) { t = (t & ~kFtBaseMask) | b; };

  if (base == kFtText && lineEnd == 0x10) rebase(kClientUnixText);
  if (binaryAsText) {
    if (base == kFtBinary)
      rebase(kClientUnixText);
    else if (base == kFtApple)
      rebase(kClientAppleData);
  } else if (deltaBinaryAsText && (t & (kFtBaseMask | kFtStorageMask)) == kFtBinary) {
    rebase(kClientUnixText);
  }

  char* out = DmtCharBuf();
  int nibble = (t >> 16) & 0xF;
  // Bases with the high bit get letters from "G" on, so they cannot collide with the hex digits:
  // nibble 8 gives "8" without it and "O" with it.
  out[0] = (t & kFtHighBase) ? static_cast<char>('G' + nibble) : "0123456789ABCDEF"[nibble];
  // Values outside the list, including combinations such as 0x210, fall back to "0".
  switch (lineEnd) {
    case 0x10: out[1] = '1'; break;
    case 0x200: out[1] = '2'; break;
    case 0x300: out[1] = '3'; break;
    case 0x400: out[1] = '4'; break;
    default: out[1] = '0'; break;
  }
  out[2] = (t & kFtFlag22) ? '1' : '0';
  out[3] = 0;
  return DmtStrRef(out);
}
