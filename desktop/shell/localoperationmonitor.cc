/*
 * Emits a signal only when the count leaves or returns to 0, so overlapping operations give one
 * begin and one end.
 */
#include "desktop/shell/localoperationmonitor.h"

#include <QtGlobal>

namespace Shell {

void LocalOperationMonitor::beginLocalOperation() {
  if (++count == 1) emit localOperationsBegin();
}

void LocalOperationMonitor::endLocalOperation() {
  if (count == 0) {
    qWarning("LocalOperationMonitor: a local operation ended that never began");
    return;
  }
  if (--count == 0) emit localOperationsEnd();
}

}  // namespace Shell
