// Settings and dates arrive as text from configuration files, the
// environment and command lines: parse them and check that every row that
// a setting reached stays within its bounds and on its modulus.
#include "support/datetime.h"
#include "support/error.h"
#include "support/tunable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StrBuf in;
  in.Append(reinterpret_cast<const char*>(data), size);

  QXTunable::SelectVariant(size % 2 ? QXTunable::VariantServer : QXTunable::VariantDesktop);
  qxtunable.Set(in);
  for (QXTunable::Row* r = QXTunable::list; r->name; ++r) {
    if (!r->isSet) continue;
    if (r->value < r->minimum || r->value > r->maximum) __builtin_trap();
    if (r->value % r->modulus != 0) __builtin_trap();
  }
  QXTunable::IsNumeric(in);

  Error e;
  DateTime d;
  d.Set(in.Text(), &e);
  char buf[DateTimeBufSize];
  d.Fmt(buf);
  d.FmtTz(buf);
  d.FmtUnifiedDiff(buf);
  d.FmtElapsed(buf, DateTime(0));
  return 0;
}
