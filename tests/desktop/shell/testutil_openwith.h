// The open-with handler under test: a workspace whose fake connection
// answers prints by writing "text of <path>" to the print's output file
// (at once, or when the test lets the held prints go), a handler that
// notes every opening before it runs, and the records of the helper
// application, which writes the arguments it got to the records folder.

#ifndef QX_TESTS_DESKTOP_SHELL_TESTUTIL_OPENWITH_H
#define QX_TESTS_DESKTOP_SHELL_TESTUTIL_OPENWITH_H

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "desktop/obj/stash.h"
#include "desktop/shell/openwithhandler.h"
#include "desktop/shell/shellworkspace.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/fakecontext.h"

namespace OpenWithTest {

class PrintingContext : public FakeContext {
 public:
  using FakeContext::scheduleTask;
  void scheduleTask(Op::Operation* operation, bool streamsEnabled) override {
    if (!operation || operation->command() != QLatin1String("print")) {
      FakeContext::scheduleTask(operation, streamsEnabled);
      return;
    }
    prints << operation->args().last();
    if (hold) {
      held.append({operation, streamsEnabled});
      return;
    }
    answer(operation, streamsEnabled);
  }
  // Answers the held prints in order.
  void release() {
    const QList<QPair<Op::Operation*, bool>> now = held;
    held.clear();
    for (const auto& h : now) answer(h.first, h.second);
  }

  bool hold = false;
  QStringList prints;

 private:
  void answer(Op::Operation* operation, bool streamsEnabled) {
    const QStringList args = operation->args();
    const int o = args.indexOf(QStringLiteral("-o"));
    if (o >= 0 && o + 1 < args.size()) {
      QFile out(args[o + 1]);
      if (out.open(QIODevice::WriteOnly)) out.write(("text of " + args.last()).toUtf8());
    }
    FakeContext::scheduleTask(operation, streamsEnabled);
  }
  QList<QPair<Op::Operation*, bool>> held;
};

class PrintWorkspace : public Shell::Workspace {
 public:
  explicit PrintWorkspace(const QByteArray& scope) : Workspace(Shell::WorkspaceScopeName(scope), nullptr) {}
  ~PrintWorkspace() override { setStash(nullptr); }
  PrintingContext* fake() const { return context.get(); }

 protected:
  Obj::Stash* createStash() override {
    context.reset(new PrintingContext);
    return new Obj::Stash(scopeName(), context.get());
  }
  Op::CheckConnectionStatus checkConnection() override { return Op::CCS_Ok; }
  bool showError(Op::CheckConnectionStatus) override { return false; }

 private:
  std::unique_ptr<PrintingContext> context;
};

// Notes the openings, then opens as the handler does.
class NotingHandler : public Shell::OpenWithHandler {
 public:
  bool openFile(const QString& path, const QString& application) override {
    opened << QStringList{path};
    return OpenWithHandler::openFile(path, application);
  }
  bool openFiles(const QStringList& paths, const QString& application) override {
    opened << paths;
    return OpenWithHandler::openFiles(paths, application);
  }
  QList<QStringList> opened;
};

// The argument lists of the helper's starts, once count of them are in.
inline QList<QStringList> Starts(const QString& folder, int count) {
  QList<QStringList> out;
  QStringList names;
  const bool arrived = QxTest::WaitUntil([&] {
    names = QDir(folder).entryList(QDir::Files);
    for (const QString& n : names)
      if (n.endsWith(QLatin1String(".part"))) return false;
    return names.size() >= count;
  });
  if (!arrived) return out;
  for (const QString& n : names) {
    QFile f(folder + QLatin1Char('/') + n);
    if (!f.open(QIODevice::ReadOnly)) continue;
    QStringList args;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      args << line.mid(4);
    out << args;
  }
  return out;
}

inline QString Contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace OpenWithTest

#endif
