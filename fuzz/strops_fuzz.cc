// Peer-supplied bytes through the unpacking operations, and peer-supplied
// message formats through the expanders and the escape decoders.
#include "support/strdict.h"
#include "support/strops.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StrBuf in;
  in.Append(reinterpret_cast<const char*>(data), size);

  // packed and r are views into in, so in must not change while the loop runs.
  StrRef packed(in.Text(), in.Length());
  StrBuf s;
  // Starts as an empty view inside in, so the range check below holds before UnpackStringA has set
  // it.
  StrRef r(in.Text(), 0);
  char chars[16];
  // The step limit ends the loop even if an operation consumes nothing.
  for (int step = 0; packed.Length() > 0 && step < 64; ++step) {
    // The selecting byte is not consumed, so the chosen operation reads it as data too: 11 & 7 is
    // 3, and UnpackString starts at that same 11.
    switch (packed.Text()[0] & 7) {
      case 0: StrOps::UnpackInt(packed); break;
      case 1: StrOps::UnpackInt64(packed); break;
      case 2: StrOps::UnpackIntA(packed); break;
      case 3: StrOps::UnpackString(packed, s); break;
      case 4: StrOps::UnpackStringA(packed, r); break;
      case 5: StrOps::UnpackChar(packed, chars, sizeof(chars)); break;
      default: packed += 1; break;
    }
    // Unpacking may move the front of packed, but its end must stay at the end of in.
    if (packed.Length() < 0 || packed.End() != in.End()) __builtin_trap();
    if (r.Length() < 0 || r.Text() < in.Text() || r.End() > in.End()) __builtin_trap();
  }

  BufferDict d;
  d.SetVar("a", "1");
  d.SetVar("empty", "");
  StrBuf o;
  StrOps::Expand(o, in, d);
  o.Clear();
  StrOps::Expand2(o, in, d);
  StrOps::StrToWild(in, o);
  StrOps::DecodeNonPrintable(in, o);
  StrOps::WildCompat(in, o);

  char* vec[32];
  StrBuf tmp;
  StrOps::Words(tmp, in.Text(), vec, 32);
  StrOps::Lines(in, vec, 32);
  return 0;
}
