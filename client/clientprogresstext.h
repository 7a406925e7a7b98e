// ClientProgressText: the progress indicator of terminal programs. It
// writes to standard output a description, then a percentage (or a running
// count when the size is unknown) with a turning spinner, each update
// erasing the last with backspaces. Owned by its creator; one thread.

#ifndef QX_CLIENT_CLIENTPROGRESSTEXT_H
#define QX_CLIENT_CLIENTPROGRESSTEXT_H

#include <stdio.h>

#include "client/clientprogress.h"

class ClientProgressText : public ClientProgress {
 public:
  explicit ClientProgressText(int type) : ClientProgressText(type, stdout) {}
  // Writes to out instead of standard output.
  ClientProgressText(int type, FILE* out);
  ~ClientProgressText() override;

  void Description(const StrPtr* desc, int units) override;
  void Total(long total) override;
  int Update(long position) override;
  void Done(int how) override;

  // Done with this prints the failure; any other value "finishing".
  static const int DoneFailed = 2;

 private:
  int spinner;
  int first;
  long total;
  int type;
  FILE* out;
};

#endif
