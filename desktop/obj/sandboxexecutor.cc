/*
 * Keeps the installed executor and falls back to a built-in one that finds no sandbox and starts
 * none.
 */
#include "desktop/obj/sandboxexecutor.h"

namespace Obj {

namespace {

class NoSandboxes : public SandboxExecutor {
 public:
  bool sandboxByPort(const QString&, int, SandboxRecord*) override { return false; }
  bool start(const QString&, const SandboxRecord&, QString* error) override {
    if (error) *error = QStringLiteral("No sandbox executor");
    return false;
  }
};

NoSandboxes sDefault;
SandboxExecutor* sInstalled = nullptr;

}  // namespace

SandboxExecutor* SandboxExecutor::Instance() { return sInstalled ? sInstalled : &sDefault; }

SandboxExecutor* SandboxExecutor::SetInstance(SandboxExecutor* executor) {
  // Null when the default was in place; passing that null back later restores it.
  SandboxExecutor* previous = sInstalled;
  sInstalled = executor;
  return previous;
}

}  // namespace Obj
