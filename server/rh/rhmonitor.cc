#include "server/rh/rhmonitor.h"

namespace {
RhMonitorFactory installed = nullptr;
}

RhMonitorFactory RhSetMonitorFactory(RhMonitorFactory factory) {
  RhMonitorFactory old = installed;
  installed = factory;
  return old;
}

RhMonitor* RhNewMonitor(DbTables* tables) { return installed ? installed(tables) : nullptr; }
