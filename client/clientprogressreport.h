// ClientProgressReport: a ProgressReport that shows its changes through a
// ClientProgress, such as a file send's progress through the indicator the
// ClientUser made. Neither owns the other; the creator deletes both.
// One thread.

#ifndef QX_CLIENT_CLIENTPROGRESSREPORT_H
#define QX_CLIENT_CLIENTPROGRESSREPORT_H

#include "support/progress.h"

class ClientProgress;

class ClientProgressReport : public ProgressReport {
 public:
  explicit ClientProgressReport(ClientProgress* progress) : progress(progress) {}

  void DoReport(int kind) override;

 private:
  ClientProgress* progress;
};

#endif
