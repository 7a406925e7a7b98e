/*
 * Translates between the store's sandbox record and the SandboxInfo that QXSandboxExecutor works
 * with; it keeps no state.
 */
#include "desktop/sandboxconfig/storesandboxexecutor.h"

#include "desktop/sandboxconfig/qxsandboxexecutor.h"

bool StoreSandboxExecutor::sandboxByPort(const QString& program, int port,
                                         Obj::SandboxRecord* out) {
  SandboxInfo info;
  SBError error;
  if (!QXSandboxExecutor::sandboxByPort(program, port, info, error)) return false;
  // A null out only asks whether the sandbox exists; on failure out stays unchanged.
  if (out) {
    out->name = info.unused;
    out->root = info.root;
    out->port = info.brokerPort;
  }
  return true;
}

bool StoreSandboxExecutor::start(const QString& program, const Obj::SandboxRecord& sandbox,
                                 QString* error) {
  SandboxInfo info;
  info.unused = sandbox.name;
  info.root = sandbox.root;
  info.brokerPort = sandbox.port;
  QString text;
  const bool running = QXSandboxExecutor::test(program, info, text);
  // The text is passed on only on failure, so a caller's error is untouched after success.
  if (!running && error) *error = text;
  return running;
}
