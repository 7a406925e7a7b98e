// The broker program with its accept loop's failure seam open: the first
// QXSANDBOX_FAIL_ACCEPTS accepts fail as broken ones would. For the tests
// of the loop's failure count only.

#include <stdlib.h>

#include "sandbox/app/brokermain.h"

int main(int argc, char** argv) {
  const char* n = getenv("QXSANDBOX_FAIL_ACCEPTS");
  int left = n ? atoi(n) : 0;
  Sand::SetAcceptFailureHook([left]() mutable { return left-- > 0; });
  return Sand::BrokerMain(argc, argv);
}
