#include "client/clientprogressreport.h"

#include "client/clientprogress.h"

namespace {

// How a finished report ends the indicator: normally, or as a failure.
const int kDoneNormal = 0;
const int kDoneFailed = 2;

}  // namespace

void ClientProgressReport::DoReport(int kind) {
  if (!progress) return;
  if (changes & (ChangedDesc | ChangedUnits)) progress->Description(&description, units);
  if (changes & ChangedTotal) progress->Total(total);
  if (changes & ChangedPos) progress->Update(position);
  changes = 0;
  // A failed operation must end as a failure, as a server report does.
  if (kind == ReportDone) progress->Done(kDoneNormal);
  else if (kind == ReportFailDone) progress->Done(kDoneFailed);
}
