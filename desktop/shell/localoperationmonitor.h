// Counts the work the client does itself (no server command) while it
// runs, so that the shell can treat the workspace as busy meanwhile. Code
// running such work calls begin and end around it. GUI thread only.

#ifndef QX_DESKTOP_SHELL_LOCALOPERATIONMONITOR_H
#define QX_DESKTOP_SHELL_LOCALOPERATIONMONITOR_H

#include <QObject>

namespace Shell {

class LocalOperationMonitor : public QObject {
  Q_OBJECT
 public:
  explicit LocalOperationMonitor(QObject* parent = nullptr) : QObject(parent) {}

  void beginLocalOperation();
  // An end without a begin is reported and leaves the count at 0: a count
  // below 0 would keep the workspace busy for good.
  void endLocalOperation();
  int localOperationCount() const { return count; }
  bool isBusy() const { return count != 0; }

 signals:
  void localOperationsBegin();
  void localOperationsEnd();

 private:
  int count = 0;
};

}  // namespace Shell

#endif
