// How a store reaches the sandbox broker program: which sandbox the
// program lists at a port, and starting that sandbox's broker. The
// installed default finds no sandbox; the sandbox executor takes its
// place. GUI thread only.

#ifndef QX_DESKTOP_OBJ_SANDBOXEXECUTOR_H
#define QX_DESKTOP_OBJ_SANDBOXEXECUTOR_H

#include <QString>

namespace Obj {

// One sandbox as the broker program lists it.
struct SandboxRecord {
  QString name;
  QString root;
  int port = 0;
};

class SandboxExecutor {
 public:
  virtual ~SandboxExecutor() = default;

  // The sandbox the program lists at the port, into *out.
  virtual bool sandboxByPort(const QString& program, int port, SandboxRecord* out) = 0;
  // Starts the sandbox's broker; false with *error when that failed.
  virtual bool start(const QString& program, const SandboxRecord& sandbox, QString* error) = 0;

  static SandboxExecutor* Instance();
  // The caller keeps ownership; null restores the default. Returns the
  // previous one.
  static SandboxExecutor* SetInstance(SandboxExecutor* executor);
};

}  // namespace Obj

#endif
