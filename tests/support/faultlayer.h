// For the tests that need the fault layer (support/iofault.h) or the
// tables' fault and crash points (server/db/dbcrashpoint.h): only debug
// builds have them, and in another build such a test is skipped, saying
// why, instead of failing.

#ifndef QX_TESTS_SUPPORT_FAULTLAYER_H
#define QX_TESTS_SUPPORT_FAULTLAYER_H

#include <gtest/gtest.h>

#include "support/iofault.h"

// A statement that ends the test (or its fixture's SetUp) as skipped.
#define QX_SKIP_WITHOUT_FAULT_LAYER()                                       \
  if (IoFaultBuiltIn()) {                                                   \
  } else                                                                    \
    GTEST_SKIP() << "needs the fault layer, which only the test (debug) build has"

#endif
