// The fixture of the diff request tests on a fake connection: bob's
// workspace ws (root a scratch folder), the message boxes noted as
// "<kind>|<title>|<text>" and answered by clicking the button whose text
// is click (or closed), and the windows made closed after each test.
// FolderViewFixture adds a folder view of the depot's //depot/a beside the
// workspace folder.

#ifndef QX_TESTS_DESKTOP_WINDOWS_DIFF_TESTUTIL_DIFFREQUESTS_FIXTURE_H
#define QX_TESTS_DESKTOP_WINDOWS_DIFF_TESTUTIL_DIFFREQUESTS_FIXTURE_H

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "desktop/obj/client.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filestate.h"
#include "desktop/settings/platform.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/diffstandins.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_obj.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"
#include "tests/desktop/windows/diff/testutil_diffrequests.h"

class DiffRequestFixture : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    ASSERT_TRUE(root.isValid());
    quitOnClose = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    appName = Platform::ApplicationName();
    Platform::SetApplicationName("QXSandboxConfig");
    ws.reset(new DiffRequestTest::FakeWorkspace("0046Clients"));
    ASSERT_EQ(ws->init(ShellTest::Config(), false), Op::CCS_Ok);
    stash = ws->stash();
  }
  void TearDown() override {
    ws->fake()->releaseHeld();
    ws->fake()->release();
    ws->fake()->deliver();
    for (const QPointer<QWidget>& w : StandInWindows()->made) delete w.data();
    StandInWindows()->made.clear();
    StandInWindows()->folderInitFails = false;
    Flush();
    ws.reset();
    Flush();
    Platform::SetApplicationName(appName);
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
    PrefsTest::TearDown();
  }
  static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // A context with its agent, whose status says code, type and hint.
  DiffContext* Context(Obj::Diff::StatusCode code = Obj::Diff::ERROR_NONE,
                       Obj::Diff::DiffType type = Obj::Diff::UNKNOWN, const QString& hint = QString()) {
    auto* context = new DiffContext(ws.get());
    context->constructAgent();
    EXPECT_TRUE(context->agent());
    if (!context->agent()) return context;
    context->agent()->mStatus.setStatusCode(code);
    context->agent()->mStatus.setDiffType(type);
    context->agent()->mStatus.setStatusHint(hint);
    return context;
  }
  // A depot file of the workspace with its state.
  Ptr<Obj::File> File(const QString& name, quint32 have, quint32 head,
                      Op::FileOpenAction open = Op::FileAction_None, const QString& moved = QString()) {
    Ptr<Obj::File> f = stash->createFile("//depot/" + name);
    Ptr<Obj::FileState> s(new Obj::FileState);
    s->depotPath = f->path();
    s->localPath = root.filePath(name);
    s->disposition = Op::FileDisp_InDepot;
    s->haveRevision = have;
    s->headRevision = head;
    s->openAction = open;
    s->movedPath = moved;
    stash->fileManager()->setState(f->key(), s);
    return f;
  }
  // A local query of a file on disk of that type ("text", "unicode" ...).
  Ptr<Obj::DiffQuery> LocalQuery(const QString& name, const QString& type, const QByteArray& bytes = "a\n") {
    const QString path = root.filePath(name);
    EXPECT_TRUE(WriteFile(path, bytes));
    Ptr<Obj::File> file = stash->createFile(path);
    Ptr<Obj::FileState> s(new Obj::FileState);
    s->localPath = path;
    s->filetype = Op::VostrellFiletype(type);
    stash->fileManager()->setState(file->key(), s);
    Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(stash));
    q->setPath(path);
    q->setLocalPath(path);
    q->setMatchesLocal(true);
    q->setMatchesFile(true);
    return q;
  }

  // The workspace ws made valid, rooted at root, with its line-end option.
  void ValidClient(const QString& lineEnd = QString()) {
    FakeContext* c = ws->fake();
    Op::TagDict row;
    row.insert("Client", "ws");
    row.insert("Root", root.path());
    row.insert("View0", "//depot/... //ws/...");
    // A form takes a new answer only when it was updated since.
    static int updates = 0;
    row.insert("Update", QString::number(++updates));
    if (!lineEnd.isEmpty()) row.insert("LineEnd", lineEnd);
    c->script("client -o ws", FakeContext::Answer{{row}, {}});
    Op::TagDict spec;
    const char* fields[] = {"301 Client word", "302 Update date", "307 Root line", "311 View wlist",
                            "308 LineEnd select"};
    for (int i = 0; i < 5; ++i) spec.insert(QStringLiteral("Fields%1").arg(i), QString(fields[i]) + " 64 optional");
    c->script("spec -o client", FakeContext::Answer{{spec}, {}});
    Op::Operation* read = Op::Operation::Create(Op::OP_CLIENT);
    read->addArgs({"-o", "ws"});
    read->setIsTagged(true);
    c->scheduleTask(read);
    c->deliver();
    Ptr<Obj::Client> client = stash->client();
    ASSERT_TRUE(client);
    client->updateData(row);
  }

  QTemporaryDir root;
  std::unique_ptr<DiffRequestTest::FakeWorkspace> ws;
  Obj::Stash* stash = nullptr;
  QStringList boxes;
  QString click;
  // Looks at a modal window that is no message box before it is closed.
  std::function<void(QWidget*)> onOther;
  // Looks at a message box before it is noted and answered.
  std::function<void(QMessageBox*)> onBox;
  GuiTest::ModalWatch watch{[this](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) {
      if (onOther) onOther(w);
      w->close();
      return;
    }
    if (onBox) onBox(box);
    const char* kind = box->icon() == QMessageBox::Warning       ? "warning"
                       : box->icon() == QMessageBox::Information ? "information"
                       : box->icon() == QMessageBox::Question    ? "question"
                                                                 : "other";
    boxes << QStringLiteral("%1|%2|%3").arg(kind, box->windowTitle(), box->text());
    if (box->textFormat() != Qt::PlainText && kind == QLatin1String("warning")) boxes.last() += "|not plain";
    for (QAbstractButton* b : box->buttons()) {
      if (!click.isEmpty() && b->text() == click) {
        b->click();
        return;
      }
    }
    box->reject();
  }};

 private:
  bool quitOnClose = true;
  QString appName;
};

// local is the workspace folder; the view, with the rows it took, goes
// after each test.
class FolderViewFixture : public DiffRequestFixture {
 protected:
  void SetUp() override {
    DiffRequestFixture::SetUp();
    local = QDir::cleanPath(root.path());
  }
  void TearDown() override {
    delete view;
    view = nullptr;
    DiffRequestFixture::TearDown();
  }

  // A folder query of the depot or the workspace.
  Ptr<Obj::DiffQuery> Query(bool isLocal, const QString& path, const Op::FileSpecLimit& limit = Op::FileSpecLimit()) {
    Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(stash));
    q->setPath(path);
    if (isLocal) q->setLocalPath(path);
    else q->setDepotPath(path);
    q->setMatchesLocal(isLocal);
    q->setMatchesDirectory(true);
    q->mLimit = limit;
    return q;
  }
  // top under tree: "//depot/a/..." in pane 0, "<local>/..." in pane 1.
  void AddTop() {
    top = tree->findTopLevel(0, "//depot/a/...", 1, local + "/...", true, true, true, false);
    top->setBaseName(0, "//depot/a/");
    top->setBaseName(1, local + "/");
  }
  // A row at rel in the given panes (0, 1 or -1 for both).
  FolderRow* Add(const QString& rel, bool folder = false, int pane = -1) {
    FolderRow* r = nullptr;
    if (pane != 1) r = tree->findCreateRow("//depot/a/" + rel, 0, true, true, folder, false);
    if (pane != 0) r = tree->findCreateRow(local + "/" + rel, 1, true, true, folder, false);
    EXPECT_TRUE(r);
    return r;
  }

  QString local;
  FolderView* view = nullptr;
  FolderRow* tree = nullptr;
  FolderRow* top = nullptr;
};

#endif
