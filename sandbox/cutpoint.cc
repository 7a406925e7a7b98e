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

// The process's last request, which a file change belongs to.
struct LastRequest {
  std::string conn;
  std::string command;
};

LastRequest& Last() {
  static LastRequest last;
  return last;
}

}  // namespace

void SetCutHook(CutHook hook) { Hook() = std::move(hook); }

bool AtCutPoint(CutPhase phase, const std::string& conn, const std::string& command) {
  const CutHook& hook = Hook();
  if (!hook || exempt == getpid()) return false;
  if (phase == CutPhase::Before) Last() = LastRequest{conn, command};
  return hook(phase, conn, command, std::string());
}

void AtFileCutPoint(bool done, const char* path) {
  const CutHook& hook = Hook();
  if (!hook || exempt == getpid()) return;
  hook(done ? CutPhase::FileAfter : CutPhase::FileBefore, Last().conn, Last().command, path ? path : "");
}

void ExemptFromCutPoints() { exempt = getpid(); }

}  // namespace Sand
