// Diff requests under test: a workspace on a fake connection that prints
// files ("text of <path>") and holds the diff commands the test names
// until it lets them go, a receiver of the contexts' final codes, a handler
// that notes the commands it is handed, a changelist agent factory that
// notes what it is given, and the stub merge tool, which
// logs its arguments and the bytes of each file it is given.

#ifndef QX_TESTS_DESKTOP_WINDOWS_DIFF_TESTUTIL_DIFFREQUESTS_H
#define QX_TESTS_DESKTOP_WINDOWS_DIFF_TESTUTIL_DIFFREQUESTS_H

#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

#include "desktop/agents/diffquery.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/windows/diff/diffwindows.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_openwith.h"

namespace DiffRequestTest {

class HoldingContext : public OpenWithTest::PrintingContext {
 public:
  using FakeContext::scheduleTask;
  void scheduleTask(Op::Operation* operation, bool streamsEnabled) override {
    if (operation && holdWords.contains(operation->command())) {
      heldOps.append({operation, streamsEnabled});
      return;
    }
    OpenWithTest::PrintingContext::scheduleTask(operation, streamsEnabled);
  }
  // Lets the held commands answer (with what their scripts say).
  void releaseHeld() {
    const QList<QPair<Op::Operation*, bool>> now = heldOps;
    heldOps.clear();
    for (const auto& h : now) FakeContext::scheduleTask(h.first, h.second);
  }

  QStringList holdWords;
  QList<QPair<Op::Operation*, bool>> heldOps;
};

class FakeWorkspace : public Shell::Workspace {
 public:
  explicit FakeWorkspace(const QByteArray& scope) : Workspace(Shell::WorkspaceScopeName(scope), nullptr) {}
  ~FakeWorkspace() override { setStash(nullptr); }
  HoldingContext* fake() const { return context.get(); }

 protected:
  Obj::Stash* createStash() override {
    context.reset(new HoldingContext);
    return new Obj::Stash(scopeName(), context.get());
  }
  Op::CheckConnectionStatus checkConnection() override { return Op::CCS_Ok; }
  bool showError(Op::CheckConnectionStatus) override { return false; }

 private:
  std::unique_ptr<HoldingContext> context;
};

class DoneReceiver : public QObject {
  Q_OBJECT
 public slots:
  void diffDone(Obj::Diff::StatusCode code) { codes << static_cast<int>(code); }

 public:
  QList<int> codes;
};

// Notes each command: its name and its objects' names.
class NotingHandler : public Gui::CommandHandler {
 public:
  explicit NotingHandler(QStringList* seen) : seen(seen) {}
  bool handle(const Gui::Command& command, Gui::Workspace*, const QVariant&) override {
    QStringList names;
    for (const Ptr<Obj::Object>& o : command.getObjects()) names << (o ? o->name() : QStringLiteral("-"));
    *seen << QString::fromLatin1(command.commandID().bytes()) + QLatin1Char(':') + names.join(QLatin1Char(','));
    return true;
  }
  QStringList* seen;
};

// Notes the changelists handed to the changelist agents instead of
// starting them, while it lives.
class RecordingChangelistAgents : public DiffChangelistAgentFactory {
 public:
  RecordingChangelistAgents() { SetInstance(this); }
  ~RecordingChangelistAgents() override { SetInstance(nullptr); }
  void start(const Ptr<Obj::Object>& changelist, const QVariant& data, Shell::Workspace* workspace,
             Obj::Stash* agency, DiffHandler* handler) override {
    started << Started{changelist, data, workspace, agency, handler};
  }
  struct Started {
    Ptr<Obj::Object> changelist;
    QVariant data;
    Shell::Workspace* workspace;
    Obj::Stash* agency;
    DiffHandler* handler;
  };
  QList<Started> started;
};

// Writes the stub merge tool into folder; it appends "arg:<argument>" per
// argument, then "bytes:<contents>" per argument that names a file, then
// "end", to folder/merge.log.
inline bool WriteMergeStub(const QString& folder) {
  QFile stub(folder + QStringLiteral("/qxmerge"));
  if (!stub.open(QIODevice::WriteOnly)) return false;
  stub.write(
      "#!/bin/sh\n"
      "log=\"$(dirname \"$0\")/merge.log\"\n"
      "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\" >> \"$log.part\"; done\n"
      "for a in \"$@\"; do if [ -f \"$a\" ]; then printf 'bytes:%s\\n' \"$(cat \"$a\")\" >> \"$log.part\"; fi; done\n"
      "printf 'end\\n' >> \"$log.part\"\n"
      "mv \"$log.part\" \"$log\"\n");
  stub.close();
  return stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The stub's log lines once it has run (bounded), else empty; the log is
// removed, so that the next start writes a new one.
inline QStringList MergeLog(const QString& folder, int ms = 20000) {
  const QString path = folder + QStringLiteral("/merge.log");
  if (!QxTest::WaitUntil([&] { return QFile::exists(path); }, ms)) return {};
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  f.close();
  QFile::remove(path);
  return lines;
}

}  // namespace DiffRequestTest

#endif
