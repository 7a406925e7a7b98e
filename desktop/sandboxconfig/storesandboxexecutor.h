// The sandbox executor as the object store asks for it: the store finds
// the sandbox behind a "localhost:" connection and makes sure it runs
// before it is used. The program installs one with
// Obj::SandboxExecutor::SetInstance and keeps it. GUI thread only.

#ifndef QX_DESKTOP_SANDBOXCONFIG_STORESANDBOXEXECUTOR_H
#define QX_DESKTOP_SANDBOXCONFIG_STORESANDBOXEXECUTOR_H

#include "desktop/obj/sandboxexecutor.h"

class StoreSandboxExecutor : public Obj::SandboxExecutor {
 public:
  bool sandboxByPort(const QString& program, int port, Obj::SandboxRecord* out) override;
  // True when the sandbox started or ran already.
  bool start(const QString& program, const Obj::SandboxRecord& sandbox, QString* error) override;
};

#endif
