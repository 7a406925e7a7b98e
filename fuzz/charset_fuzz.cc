// File and peer bytes through every code-page converter in both directions
// with a small output room, and through the AppleSingle/Double splitter in
// pieces. Converters must stay inside both buffers and report progress or
// an error on every call.
#include "support/applefork.h"
#include "support/charset.h"
#include "support/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// WillHandle declines just AppleEntryName, and the bytes of accepted entries are dropped.
class Sink : public AppleFork {
 public:
  bool WillHandle(unsigned int id) override { return id != AppleEntryName; }
  void WriteOpen(unsigned int, Error*) override {}
  void Write(const char*, int, Error*) override {}
  void WriteClose(Error*) override {}
};

// Converts s up to end in steps. Each call writes from the front of out again, so room must not
// exceed its 16 bytes, and the converted text is discarded: the pointer positions are what is
// tested.
void Drain(CharSetCvt* c, const char* s, const char* end, int room) {
  char out[16];
  while (s < end) {
    const char* before = s;
    char* t = out;
    c->ResetErr();
    c->Cvt(&s, end, &t, out + room);
    if (s < before || s > end || t < out || t > out + room) __builtin_trap();
    if (c->LastErr()) break;
    // Nothing consumed and no error means the next call would see the same input and the same
    // room, so the loop would never end.
    if (s == before) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const CharSetApi::CharSet sets[] = {CharSetApi::ISO8859_1,   CharSetApi::SHIFTJIS,
                                      CharSetApi::EUCJP,       CharSetApi::WIN_US_ANSI,
                                      CharSetApi::WIN_US_OEM,  CharSetApi::MACOS_ROMAN,
                                      CharSetApi::KOI8_R,      CharSetApi::WIN_CP_1251,
                                      CharSetApi::CP949,       CharSetApi::CP936,
                                      CharSetApi::CP950,       CharSetApi::ISO8859_5};
  const CharSetApi::CharSet cs = sets[data[0] % (sizeof sets / sizeof sets[0])];
  // Ranges from 1 to 16, the size of out in Drain: a second byte of 15 gives 16, and 16 wraps
  // round to 1.
  const int room = 1 + data[1] % 16;
  const char* s = reinterpret_cast<const char*>(data + 2);
  const char* end = reinterpret_cast<const char*>(data + size);
  std::unique_ptr<CharSetCvt> to(CharSetCvt::FindCvt(cs, CharSetApi::UTF_8));
  std::unique_ptr<CharSetCvt> from(CharSetCvt::FindCvt(CharSetApi::UTF_8, cs));
  if (!to || !from) __builtin_trap();
  Drain(to.get(), s, end, room);
  from->IgnoreBOM();
  Drain(from.get(), s, end, room);
  int len = 0;
  from->FastCvtQues(s, static_cast<int>(end - s), &len);
  to->FastCvtQues(s, static_cast<int>(end - s), &len);

  Sink sink;
  AppleForkSplit split;
  split.AddHandler(&sink);
  Error e;
  // Ten bytes with a room of 4 go in as 4, 4 and 2. The error is not tested between pieces, so
  // writing goes on after a failure.
  for (const char* p = s; p < end; p += room)
    split.Write(p, static_cast<int>(end - p < room ? end - p : room), &e);
  split.Done(&e);
  return 0;
}
