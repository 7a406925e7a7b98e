// Helpers of the operations engine's tests: a record of what an operation
// announced, an error prompter that counts its calls, tasks whose command
// waits at a gate on its worker thread, and errors made from catalogue
// messages, and the process's CPU time.

#ifndef QX_TESTS_DESKTOP_OP_TESTUTIL_OP_H
#define QX_TESTS_DESKTOP_OP_TESTUTIL_OP_H

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <utility>
#include <vector>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>

#include "desktop/core/util/debuglog.h"
#include "desktop/op/context.h"
#include "desktop/op/errorprompter.h"
#include "desktop/op/filesystem.h"
#include "desktop/op/scheduler.h"
#include "desktop/op/operation.h"
#include "desktop/op/task.h"
#include "support/error.h"
#include "support/strdict.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/support/scratch_dir.h"

// The CPU time of this process, all its threads, in milliseconds.
inline qint64 ProcessCpuMs() {
  struct rusage used;
  getrusage(RUSAGE_SELF, &used);
  return (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000LL +
         (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1000;
}

// Texts in test failures as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The signals of one operation as lines: "start", "message:<text>",
// "text:<text>", "tagged:<k>=<v>,...", "progress:<c>/<t>", "done",
// "doneSent", "finished".
class SignalLog : public QObject {
 public:
  explicit SignalLog(Op::Operation* op) {
    connect(op, &Op::Operation::start, this, [this](const Op::Operation&) { lines << "start"; });
    connect(op, &Op::Operation::message, this, [this](const Op::Operation&, const Op::Message& m) {
      lines << "message:" + m.formatted().trimmed();
      messages << m;
    });
    connect(op, &Op::Operation::text, this,
            [this](const Op::Operation&, const QString& t) { lines << "text:" + t; });
    connect(op, &Op::Operation::binary, this,
            [this](const Op::Operation&, const QByteArray& b) { lines << "binary:" + QString::fromLatin1(b.toHex()); });
    connect(op, &Op::Operation::taggedData, this, [this](const Op::Operation&, const Op::TagDict& d) {
      QStringList fields;
      for (auto it = d.begin(); it != d.end(); ++it) fields << it.key() + "=" + it.value();
      fields.sort();
      lines << "tagged:" + fields.join(",");
    });
    connect(op, &Op::Operation::progress, this, [this](const Op::Operation&, int c, int t) {
      lines << QString("progress:%1/%2").arg(c).arg(t);
    });
    connect(op, &Op::Operation::done, this, [this](const Op::Operation&) { lines << "done"; });
    connect(op, &Op::Operation::finished, this, [this](const Op::Operation&) { lines << "finished"; });
    if (auto* task = qobject_cast<Op::Task*>(op))
      connect(task, &Op::Task::doneSent, this, [this](Op::Task*) { lines << "doneSent"; });
  }

  bool has(const QString& line) const { return lines.contains(line); }

  QStringList lines;
  QList<Op::Message> messages;
};

class CountingPrompter : public Op::ErrorPrompter {
 public:
  bool promptLoginPassword(const Op::Configuration&, const Op::Message&) override { return false; }
  bool promptOldAndNewPassword(const Op::Configuration&, const Op::Message&) override {
    return false;
  }
  QString newPassword() override { return QString(); }
  QString oldPassword() override { return QString(); }
  bool promptFingerprint(const Op::Configuration&, const Op::Message&) override { return false; }
  bool promptUnhandledError(const Op::Operation&, const Op::Message& m) override {
    shown << m.formatted().trimmed();
    return answer;
  }

  QStringList shown;
  bool answer = false;
};

// Lets the commands of GatedTasks through one at a time, or all.
class Gate {
 public:
  void open(int n = 1) { passes.release(n); }
  // Waits (bounded) at the gate; false when nobody opened it in time.
  bool pass() {
    ++waiting;
    const bool ok = passes.tryAcquire(1, 20000);
    --waiting;
    return ok;
  }
  std::atomic<int> waiting{0};

 private:
  QSemaphore passes;
};

// A task whose command stops at the gate when its first output arrives.
class GatedTask : public Op::Task {
 public:
  GatedTask(Op::OperationType type, Gate* gate) : Op::Task(type), gate(gate) {}

  void OutputInfo(char level, const char* data) override {
    if (!passed) passed = gate->pass();
    Op::Task::OutputInfo(level, data);
  }

 private:
  Gate* gate;
  bool passed = false;
};

// The engine's debug lines of the named categories at their levels, while
// it lives.
class DebugCapture {
 public:
  explicit DebugCapture(std::vector<std::pair<const char*, int>> levels) : levels(std::move(levels)) {
    path = dir.filePath("debug.log");
    DebugLog::SetPrefixFormat("");
    DebugLog::SetOutputFile(path);
    for (const auto& l : this->levels) DebugLog::GetCategory(l.first)->setLevel(l.second);
    DebugLog::Enable(true);
  }
  ~DebugCapture() {
    DebugLog::Enable(false);
    for (const auto& l : levels) DebugLog::GetCategory(l.first)->setLevel(0);
    DebugLog::SetOutputFile("-");
  }
  QStringList lines() const {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

 private:
  std::vector<std::pair<const char*, int>> levels;
  QTemporaryDir dir;
  QString path;
};

inline Error MakeError(const ErrorId& id, const char* arg = nullptr) {
  Error e;
  Error& set = e.Set(id);
  if (arg) set << arg;
  return e;
}

// An error as the variables of the "client-Message" that carries it.
inline ScriptedPeer::Vars ErrorVars(const Error& err) {
  StrBufDict d;
  err.Marshall1(d);
  ScriptedPeer::Vars v;
  StrRef var, val;
  for (int i = 0; d.GetVar(i, var, val); i++)
    v.push_back({std::string(var.Text(), var.Length()), std::string(val.Text(), val.Length())});
  return v;
}

// A context over a scripted peer that the test sets up and starts.
class PeerContextTest : public ClientEnvTest {
 protected:
  void Connect(ScriptedPeer& peer, const QString& client = "ws") {
    peer.Start();
    Op::Configuration c;
    c.setPort(QString::fromStdString(peer.Port()));
    c.setUser("bob");
    c.setClient(client);
    context.setConfiguration(c);
    // A failed login of an earlier case is over.
    context.workConnected();
  }
  // Ends the context's link so that the peer can finish (its destructor
  // also stops it when nothing ever connected).
  void Finish() {
    context.wait(20000);
    context.scheduler()->connectionPool()->flushConnections();
  }
  // The commands the peer was asked for, with their arguments.
  static QStringList Commands(ScriptedPeer& peer) {
    QStringList out;
    for (const auto& m : peer.Received()) {
      if (m.func.compare(0, 5, "user-") != 0) continue;
      QString line = QString::fromStdString(m.func.substr(5));
      for (const auto& a : m.args) line += " " + QString::fromStdString(a);
      out << line;
    }
    return out;
  }

  Op::Context context;
};

inline std::string Str(const QString& s) { return s.toStdString(); }

// The engine's private temporary folder, made under a runtime folder of
// this test process the first time it is asked for. The engine keeps the
// name for the process: when an earlier test removed the folder it was
// made in, it is made again (0700).
inline QString PrivateTmpFolder() {
  static QTemporaryDir runtime;
  static const bool set =
      setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1) == 0;
  (void)set;
  const QString folder = Op::FileSystem::TmpDirName();
  if (!folder.isEmpty() && !QFileInfo(folder).isDir() && QDir().mkpath(folder))
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
  return folder;
}

// The names in a folder tree, relative to it, sorted.
inline QStringList TreeOf(const QString& folder) {
  QStringList names;
  for (QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
       it.hasNext();)
    names << it.next().mid(folder.size() + 1);
  names.sort();
  return names;
}

// Sets the machine's time zone (a POSIX TZ value) while it lives.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  // Destroyed last: the zone is read again once TZ is back.
  struct Reread {
    ~Reread() { tzset(); }
  } reread;
  EnvGuard keep{{"TZ"}};
};

#endif
