#include "client/clientprogresstext.h"

#include <climits>

#include "support/strbuf.h"

namespace {

const char kSpinner[] = "|/-\\";
const int kSpinnerSteps = 4;
// Each form erases exactly what the previous one of its form wrote:
// "%6ld %c" is eight characters, "%3d%% %c" six.
const char kCountBackspaces[] = "\b\b\b\b\b\b\b\b";
const char kPercentBackspaces[] = "\b\b\b\b\b\b";

}  // namespace

ClientProgressText::ClientProgressText(int type, FILE* out)
    : spinner(0), first(1), total(0), type(type), out(out) {}

ClientProgressText::~ClientProgressText() = default;

void ClientProgressText::Description(const StrPtr* desc, int) {
  if (desc) fwrite(desc->Text(), 1, static_cast<size_t>(desc->Length()), out);
  fputc(' ', out);
  spinner = 0;
  first = 1;
  total = 0;
}

void ClientProgressText::Total(long t) { total = t; }

int ClientProgressText::Update(long position) {
  if (total == 0) {
    if (!first) fputs(kCountBackspaces, out);
    fprintf(out, "%6ld %c", position, kSpinner[spinner]);
  } else {
    if (!first) fputs(kPercentBackspaces, out);
    double pct = position * 100.0 / total;
    // Positions far past the total must not overflow the conversion.
    if (pct > INT_MAX) pct = INT_MAX;
    if (pct < INT_MIN) pct = INT_MIN;
    fprintf(out, "%3d%% %c", static_cast<int>(pct), kSpinner[spinner]);
  }
  first = 0;
  fflush(out);
  spinner = (spinner + 1) % kSpinnerSteps;
  return 0;
}

void ClientProgressText::Done(int how) {
  if (!first) fputc('\b', out);
  fputs(how == DoneFailed ? "failed!\n" : "finishing\n", out);
  fflush(out);
}
