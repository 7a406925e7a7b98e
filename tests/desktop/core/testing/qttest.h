// Helpers shared by the desktop test programs. Each program runs under one
// QCoreApplication made by the shared main (main/qttestmain.cc) before any test;
// a program that needs widgets links a main that makes a QApplication
// instead. Waits are bounded and end as soon as their condition holds.

#ifndef QX_TESTS_DESKTOP_CORE_TESTING_QTTEST_H
#define QX_TESTS_DESKTOP_CORE_TESTING_QTTEST_H

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

namespace QxTest {

// Runs the event loop until cond holds or timeoutMs pass; whether it held.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 5000);

// Makes Platform::ID() answer id while it lives.
class ScopedPlatformID {
 public:
  explicit ScopedPlatformID(int id);
  ~ScopedPlatformID();
  ScopedPlatformID(const ScopedPlatformID&) = delete;
  ScopedPlatformID& operator=(const ScopedPlatformID&) = delete;
};

// Collects the Qt warnings (or the messages of another type, such as
// QtDebugMsg) written while it lives instead of printing them. Messages of
// other threads are collected too. Captures may nest (each one collects its
// own type); they end in the reverse order.
class CapturedWarnings {
 public:
  explicit CapturedWarnings(QtMsgType type = QtWarningMsg);
  ~CapturedWarnings();
  CapturedWarnings(const CapturedWarnings&) = delete;
  CapturedWarnings& operator=(const CapturedWarnings&) = delete;

  QStringList messages() const;

  struct Capture;  // what one capture collects; the handler's business

 private:
  Capture* capture;
  QtMessageHandler previous;
};

}  // namespace QxTest

#endif
