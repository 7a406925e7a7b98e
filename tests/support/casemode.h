// The process-wide case mode (StrPtr::caseUse) set for one scope of a test
// and put back after it. One thread.

#ifndef QX_TESTS_SUPPORT_CASEMODE_H
#define QX_TESTS_SUPPORT_CASEMODE_H

#include "support/strbuf.h"

class CaseMode {
 public:
  explicit CaseMode(int mode) : saved(StrPtr::caseUse) { StrPtr::caseUse = mode; }
  ~CaseMode() { StrPtr::caseUse = saved; }
  CaseMode(const CaseMode&) = delete;
  CaseMode& operator=(const CaseMode&) = delete;

 private:
  int saved;
};

#endif
