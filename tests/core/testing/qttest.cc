/*
 * Test helpers for code that depends on Qt's event loop, the platform or the message log. Waiting
 * keeps the event loop turning, so timers and queued signals still run; the two guards change
 * process-wide state in the constructor and undo it in the destructor. Warnings go to one shared
 * list under a mutex, since a message may come from another thread.
 */
#include "tests/core/testing/qttest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutex>
#include <QTimer>

#include "core/util/platform.h"

namespace QxTest {

namespace {

QMutex capturedLock;
QStringList* captured = nullptr;

void Capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
  QMutexLocker lock(&capturedLock);
  if (captured && type == QtWarningMsg) captured->append(message);
}

}  // namespace

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!cond()) {
    // One last look after the deadline: the condition may have become true in the final slice.
    if (deadline.hasExpired()) return cond();
    // Sleeps in the event loop until an event or a short slice passes.
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

ScopedPlatformID::ScopedPlatformID(int id) { Platform::SetIDForTesting(id); }
ScopedPlatformID::~ScopedPlatformID() { Platform::ResetIDForTesting(); }

CapturedWarnings::CapturedWarnings() {
  {
    QMutexLocker lock(&capturedLock);
    captured = new QStringList;
  }
  previous = qInstallMessageHandler(&Capture);
}

CapturedWarnings::~CapturedWarnings() {
  qInstallMessageHandler(previous);
  QMutexLocker lock(&capturedLock);
  delete captured;
  captured = nullptr;
}

QStringList CapturedWarnings::messages() const {
  QMutexLocker lock(&capturedLock);
  return captured ? *captured : QStringList();
}

}  // namespace QxTest
