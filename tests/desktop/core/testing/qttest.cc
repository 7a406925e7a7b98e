/*
 * Implements the bounded wait, the platform override and the message capture, the last around a
 * list of live captures guarded by one mutex. Constructing a capture registers it and installs
 * Collect as Qt's message handler; a message is then appended to the captures of its type. The
 * destructor puts back the handler it found, which is why captures must end in reverse order.
 */
#include "tests/desktop/core/testing/qttest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutex>
#include <QTimer>

#include "desktop/core/util/platform.h"

namespace QxTest {

namespace {

QMutex capturedLock;
// Null while no capture lives: the first one makes the list and the last one deletes it.
QList<CapturedWarnings::Capture*>* active = nullptr;

}  // namespace

struct CapturedWarnings::Capture {
  QtMsgType type;
  QStringList messages;
};

namespace {

void Collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
  QMutexLocker lock(&capturedLock);
  // A thread may have entered the handler before it was put back and get the lock only after the
  // last capture is gone.
  if (!active) return;
  for (CapturedWarnings::Capture* c : *active)
    if (c->type == type) c->messages.append(message);
}

}  // namespace

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!cond()) {
    // Asks once more, so that a condition that came true just before the deadline still counts.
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

CapturedWarnings::CapturedWarnings(QtMsgType type) : capture(new Capture{type, QStringList()}) {
  {
    QMutexLocker lock(&capturedLock);
    if (!active) active = new QList<Capture*>;
    active->append(capture);
  }
  previous = qInstallMessageHandler(&Collect);
}

CapturedWarnings::~CapturedWarnings() {
  qInstallMessageHandler(previous);
  // Unlinking and freeing under the lock keeps Collect on another thread from appending to a freed
  // capture.
  QMutexLocker lock(&capturedLock);
  active->removeOne(capture);
  delete capture;
  if (active->isEmpty()) {
    delete active;
    active = nullptr;
  }
}

QStringList CapturedWarnings::messages() const {
  QMutexLocker lock(&capturedLock);
  return capture->messages;
}

}  // namespace QxTest
