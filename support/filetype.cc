// FileSys::CheckType: the type of an existing local file, guessed from its
// status and its first bytes read in the content character set.

#include <climits>
#include <cstring>
#include <memory>

#include "support/charset.h"
#include "support/charsetvalid.h"
#include "support/charstep.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/tunable.h"

namespace {

// Character-set numbers the guess tells apart.
enum {
  kCsNone = 0,
  kCsUtf8 = 1,
  kCsUtf16NoBom = 3,
  kCsUtf16Le = 13,
  kCsUtf16 = 17,
  kCsUtf8Bom = 18,
  kCsUtf32NoBom = 19,
  kCsUtf32 = 24,
};

// Starts of files whose content is already compressed (GIF, JPEG, gzip, zip,
// pack and compress).
struct Signature {
  const unsigned char* bytes;
  int length;
};
const unsigned char kGif[] = {0x47, 0x49, 0x46};
const unsigned char kJpegEE[] = {0xFF, 0xD8, 0xFF, 0xEE};
const unsigned char kJpegE0[] = {0xFF, 0xD8, 0xFF, 0xE0};
const unsigned char kJpegE1[] = {0xFF, 0xD8, 0xFF, 0xE1};
const unsigned char kGzip[] = {0x1F, 0x8B};
const unsigned char kZip[] = {0x50, 0x4B, 0x03, 0x04};
const unsigned char kPack[] = {0xFF, 0x1F};
const unsigned char kCompress[] = {0x1F, 0x9D};
const Signature kCompressed[] = {
    {kGif, 3}, {kJpegEE, 4}, {kJpegE0, 4}, {kJpegE1, 4},
    {kGzip, 2}, {kZip, 4}, {kPack, 2}, {kCompress, 2},
};

const char kPdfMagic[] = "%PDF-";


bool IsWhite(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

enum class Guess { Text, Unicode, Binary };

bool ValidUtf8(const unsigned char* b, int n) {
  CharSetUTF8Valid v;
  // A character cut off at the end of the scanned bytes (3) still counts.
  return v.Valid(reinterpret_cast<const char*>(b), n) != 0;
}

// Converts the scanned bytes of set cs to UTF-8 in one call into factor
// times their size; false when there is no converter for the set.
bool ToUtf8(int cs, const unsigned char* b, int n, int factor, StrBuf& out, int& err) {
  std::unique_ptr<CharSetCvt> cvt(
      CharSetCvt::FindCvt(static_cast<CharSetApi::CharSet>(cs), CharSetApi::UTF_8));
  if (!cvt) return false;
  cvt->ResetErr();
  // A scan size set near the int limit must not overflow the output room.
  if (n > INT_MAX / factor - 1) n = INT_MAX / factor - 1;
  out.Clear();
  char* t0 = out.Alloc(factor * n);
  char* t = t0;
  const char* s = reinterpret_cast<const char*>(b);
  cvt->Cvt(&s, s + n, &t, t0 + factor * n);
  out.SetLength(static_cast<int>(t - t0));
  err = cvt->LastErr();
  return true;
}

// Single-byte and CJK sets with high bytes: Unicode unless some character
// has no mapping.
Guess EightBitGuess(int cs, const unsigned char* b, int n) {
  StrBuf out;
  int err = 0;
  if (!ToUtf8(cs, b, n, 3, out, err)) return Guess::Text;
  return err == 1 ? Guess::Text : Guess::Unicode;
}

// UTF-16 and UTF-32 content without a mark: binary when it does not convert
// or when fewer than one character in forty is white space.
Guess WideTextGuess(int cs, const unsigned char* b, int n) {
  StrBuf out;
  int err = 0;
  if (!ToUtf8(cs, b, n, 2, out, err)) return Guess::Unicode;
  if (err == 1) return Guess::Binary;

  long long chars = 0;
  long long white = 0;
  CharStepUTF8 step(out.Text());
  for (char* p = out.Text(); p < out.End(); p = step.Next()) {
    ++chars;
    if (IsWhite(static_cast<unsigned char>(*p))) ++white;
  }
  return white * 40 < chars ? Guess::Binary : Guess::Unicode;
}

}  // namespace

FileSysType FileSys::CheckType(int scan) {
  if (scan < 0 || qxtunable.IsSet(TUN_FILESYS_BINARYSCAN))
    scan = qxtunable.Get(TUN_FILESYS_BINARYSCAN);

  int st = Stat();
  if (st & StatSymlink) return FileSymlink;
  if (!(st & StatExists)) return FileMissing;
  if (st & StatDirectory) return FileDirectory;
  if (st & StatSpecial) return FileSpecial;
  const int exec = (st & StatExecutable) ? FileModExec : 0;

  if (st & StatEmpty) {
    if (resourceForkProbe && resourceForkProbe(path)) return FileAppleBinary | exec;
    return FileEmpty;
  }

  Error e;
  Open(OpenRead, &e);
  if (e.Test()) return FileCantTell;

  // Four zero bytes beyond what was read: tests of the first four bytes see
  // zeros where the file is shorter. Only those are cleared: clearing the
  // whole scan size for every file cost more than reading it.
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(scan) + 4]);
  int n = scan > 0 ? Read(reinterpret_cast<char*>(bytes.get()), scan, &e) : 0;
  Error closeErr;
  Close(&closeErr);
  if (n <= 0 || e.Test()) return FileEmpty;
  std::memset(bytes.get() + n, 0, 4);

  const unsigned char* b = bytes.get();
  // Control bytes are 0x00-0x08, 0x0E-0x1F and 0x7F. Branch-free, so that
  // the compiler takes many bytes a step: this scan was a quarter of an
  // add's time.
  unsigned char any = 0;
  unsigned char controls = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = b[i];
    any |= c;
    controls |= static_cast<unsigned char>((c <= 0x08) | (static_cast<unsigned char>(c - 0x0E) <= 0x11) |
                                           (c == 0x7F));
  }
  const bool high = (any & 0x80) != 0;
  const bool control = controls != 0;

  const bool pdf = n >= 5 && std::memcmp(b, kPdfMagic, 5) == 0;
  const bool utf16Mark = n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
  const bool utf8Mark = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;

  Guess guess = Guess::Binary;
  if (pdf) {
    guess = Guess::Binary;
  } else if (utf16Mark && (b[2] || b[3])) {
    return FileUtf16 | exec;
  } else {
    const int cs = contentCharSet;
    if (cs == kCsNone) {
      guess = control ? Guess::Binary : Guess::Text;
    } else if (cs == kCsUtf8 || cs == kCsUtf8Bom) {
      if (control)
        guess = Guess::Binary;
      else if (!high)
        guess = Guess::Text;
      else if (utf8Mark || ValidUtf8(b, n))
        guess = Guess::Unicode;
      else
        guess = Guess::Binary;
    } else if (cs == kCsUtf16NoBom || (cs >= kCsUtf16Le && cs <= kCsUtf16)) {
      if (!control && !high)
        guess = Guess::Text;
      else if (utf8Mark)
        guess = Guess::Text;
      else if (utf16Mark || (b[0] == 0 && b[1] == 0))
        guess = Guess::Binary;
      else
        guess = WideTextGuess(cs, b, n);
    } else if (cs >= kCsUtf32NoBom && cs <= kCsUtf32) {
      if (!control && !high)
        guess = Guess::Text;
      else if (utf8Mark)
        guess = Guess::Text;
      else if ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
               (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF))
        guess = Guess::Unicode;
      else if (utf16Mark)
        guess = Guess::Binary;
      else
        guess = WideTextGuess(cs, b, n);
    } else {
      if (control)
        guess = Guess::Binary;
      else if (utf8Mark)
        guess = Guess::Text;
      else if (high)
        guess = EightBitGuess(cs, b, n);
      else
        guess = Guess::Text;
    }
  }

  if (guess == Guess::Text) return FileText | exec;
  if (guess == Guess::Unicode) return FileUnicode | exec;

  if (!exec && n > 4) {
    for (const Signature& sig : kCompressed)
      if (std::memcmp(b, sig.bytes, static_cast<size_t>(sig.length)) == 0)
        return FileBinary | FileModCompressed;
  }
  if (resourceForkProbe && resourceForkProbe(path)) return FileAppleBinary | exec;
  return FileBinary | exec;
}
