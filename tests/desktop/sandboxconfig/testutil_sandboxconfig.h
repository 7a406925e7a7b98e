// Helpers of the sandbox executor's tests: a broker program folder holding
// the stand-in broker as "qxsandbox", told by files what to print, how to
// exit or how long to sleep, and keeping a log of its runs.

#ifndef QX_TESTS_DESKTOP_SANDBOXCONFIG_TESTUTIL_SANDBOXCONFIG_H
#define QX_TESTS_DESKTOP_SANDBOXCONFIG_TESTUTIL_SANDBOXCONFIG_H

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>
#include <string>

#include "desktop/sandboxconfig/qxsandboxexecutor.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline std::string Str(const QString& s) { return s.toStdString(); }
inline void PrintTo(const SandboxInfo& s, std::ostream* os) {
  *os << "{" << s.root.toStdString() << ", " << s.brokerPort << ", " << s.qxdPort << "}";
}

class StubBroker {
 public:
  StubBroker() { link(QStringLiteral(STUB_BROKER_PROGRAM), program()); }

  QString folder() const { return bin.path(); }
  QString program() const { return bin.filePath(QStringLiteral("qxsandbox")); }

  void prints(const QByteArray& out, const QByteArray& err = QByteArray()) {
    write(QStringLiteral("stdout"), out);
    write(QStringLiteral("stderr"), err);
  }
  void exits(int code) { write(QStringLiteral("exit"), QByteArray::number(code)); }
  void sleeps(int seconds) { write(QStringLiteral("sleep"), QByteArray::number(seconds)); }
  // For the runs whose first argument is mode alone.
  void sleepsOn(const QString& mode, int seconds) {
    write("sleep-" + mode, QByteArray::number(seconds));
  }
  void failsOn(const QString& mode, int code, const QByteArray& out) {
    write("exit-" + mode, QByteArray::number(code));
    write("stdout-" + mode, out);
  }

  // One line per run: its arguments.
  QStringList runs() const { return lines(QStringLiteral("log")); }
  // Whether a process of every run has ended.
  bool allEnded() const {
    for (const QString& pid : lines(QStringLiteral("pids")))
      if (kill(pid.toInt(), 0) == 0) return false;
    return true;
  }

 private:
  static void link(const QString& target, const QString& at) {
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
  }
  void write(const QString& name, const QByteArray& bytes) {
    QFile f(bin.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QStringList lines(const QString& name) const {
    QFile f(bin.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir bin;
};

// Shortened waits while it lives.
class ScopedLimits {
 public:
  explicit ScopedLimits(const QXSandboxExecutor::Limits& l) : saved(QXSandboxExecutor::limits()) {
    QXSandboxExecutor::SetLimitsForTesting(l);
  }
  ~ScopedLimits() { QXSandboxExecutor::SetLimitsForTesting(saved); }

 private:
  QXSandboxExecutor::Limits saved;
};

inline QByteArray TestData(const char* name) {
  QFile f(QStringLiteral(SANDBOXCONFIG_TEST_DATA "/") + QLatin1String(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#endif
