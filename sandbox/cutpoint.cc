#include "sandbox/cutpoint.h"

#include <unistd.h>

#include <utility>

namespace Sand {

namespace {

CutHook& Hook() {
  static CutHook hook;
  return hook;
}

// The exempt process; its children (forked for commands) are not.
pid_t exempt = 0;

}  // namespace

void SetCutHook(CutHook hook) { Hook() = std::move(hook); }

bool AtCutPoint(CutPhase phase, const std::string& conn, const std::string& command) {
  const CutHook& hook = Hook();
  if (!hook || exempt == getpid()) return false;
  return hook(phase, conn, command);
}

void ExemptFromCutPoints() { exempt = getpid(); }

}  // namespace Sand
