#include "sandbox/cutpoint.h"

#include <utility>

namespace Sand {

namespace {

CutHook& Hook() {
  static CutHook hook;
  return hook;
}

bool exempt = false;

}  // namespace

void SetCutHook(CutHook hook) { Hook() = std::move(hook); }

bool AtCutPoint(CutPhase phase, const std::string& conn, const std::string& command) {
  const CutHook& hook = Hook();
  if (!hook || exempt) return false;
  return hook(phase, conn, command);
}

void ExemptFromCutPoints() { exempt = true; }

}  // namespace Sand
