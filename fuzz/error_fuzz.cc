// Peer-supplied error wire forms: the first byte picks the form, the rest is
// what a peer sent. Whatever it holds, the error must stay within the input
// and remain usable (format, copy, snap, marshal again).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/error.h"
#include "support/strdict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // An exact-size copy, so reading past the end is caught.
  std::vector<char> in(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size);
  StrRef wire(in.data(), static_cast<int>(in.size()));

  Error e;
  StrBufDict dict;
  switch (data[0] % 3) {
    case 0:
      e.UnMarshall0(wire);
      break;
    case 1: {
      // Form 1: NUL-separated pairs of "codeN" values and texts.
      const char* p = in.data();
      const char* end = p + in.size();
      for (int i = 0; p < end && i < 16; ++i) {
        const char* nul = static_cast<const char*>(std::memchr(p, 0, end - p));
        const char* codeEnd = nul ? nul : end;
        dict.SetVar(StrVarName("code", i), StrRef(p, static_cast<int>(codeEnd - p)));
        p = nul ? nul + 1 : end;
        nul = static_cast<const char*>(std::memchr(p, 0, end - p));
        const char* fmtEnd = nul ? nul : end;
        dict.SetVar(StrVarName("fmt", i), StrRef(p, static_cast<int>(fmtEnd - p)));
        p = nul ? nul + 1 : end;
      }
      e.UnMarshall1(dict);
      break;
    }
    default:
      e.UnMarshall2(wire);
      break;
  }
  if (e.GetErrorCount() > Error::MaxMessages) __builtin_trap();

  e << "extra";
  StrBuf text;
  e.Fmt(text, Error::FmtCode | Error::FmtNewline);
  Error copy(e);
  copy.Snap();
  StrBuf w0, w2;
  copy.Marshall0(w0);
  copy.Marshall2(w2);
  StrBufDict d1;
  copy.Marshall1(d1);

  Error back;
  if (!back.UnMarshall2(w2)) __builtin_trap();
  if (!back.UnMarshall0(w0)) __builtin_trap();
  return 0;
}
