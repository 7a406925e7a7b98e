// The runner's tests: a workspace on a fake context made active through a
// window of its own, an application object with a log handler that keeps
// every line, a selection handed to the runner as a view would hand it,
// tools built in one line, and the reports of the helper program.

#ifndef QX_TESTS_DESKTOP_TOOLS_TESTUTIL_TOOLS_H
#define QX_TESTS_DESKTOP_TOOLS_TESTUTIL_TOOLS_H

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFocusEvent>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUrl>
#include <functional>
#include <memory>

#include "desktop/definitions/customtooldef.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/op/message.h"
#include "desktop/tools/qxvtools.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_bookmarks.h"

// Gives the tool tests a fixture and small helpers, and lets gtest print a QString as quoted text;
// PrintTo is global because gtest looks it up in the namespace of its argument.
// RunnerFixture::open() makes a workspace on a fake context active, select() stages a selection
// and has the runner take it, and execute() hands over a definition. The outcome is caught by
// LogCatcher, UrlCatcher and Answer(), or read by ReadReport() from the helper's file. open() has
// to come before file(), which takes its objects from the workspace's stash.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace ToolTest {

// An upper limit for waits that end as soon as their condition holds.
const int kWaitMs = 15000;

// What the desktop was asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Qt calls the handler by its slot name, so open has to stay a slot of that name. The destructor
  // takes the handler back, or Qt would go on calling a deleted object.
  UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QStringList opened;
 public slots:
  void open(const QUrl& url) { opened << url.toLocalFile(); }
};

class LogCatcher : public Shell::LogHandler {
 public:
  LogCatcher() : LogHandler(formatter) {}
  // Keeps the bare text of the record, so tests can compare whole lines without any layout.
  void write(const Op::LogDesc& record) override { lines << record.text; }
  void writeLine(const QString&, int) override {}
  QStringList lines;

 private:
  Shell::LogFormatter formatter;
};

// A model object known by its name only.
class Named : public Obj::Object {
 public:
  Named(Obj::ObjectType type, const QString& name) : Object(type, nullptr), text(name) {}
  QString name() const override { return text; }

 private:
  QString text;
};

// The caller owns the result, unless it goes into a list given to setTools(). Fields without a
// parameter are set through more, which runs last and may change the others too.
inline CustomToolDef* Tool(const QString& name, const QString& command, const QString& arguments,
                           const std::function<void(CustomToolDef&)>& more = {}) {
  auto* tool = new CustomToolDef;
  tool->name = name;
  tool->command = command;
  tool->arguments = arguments;
  if (more) more(*tool);
  return tool;
}

// The variant holds a copy, so a test may change its definition after the run has been started.
inline QVariant Carry(const CustomToolDef& tool) { return QVariant::fromValue(tool); }

// What the helper wrote with report:.
struct Report {
  QString cwd;
  QStringList args;
  QMap<QString, QString> env;  // the variables that were set
};

// Existence is enough to wait for, because the helper writes under another name and renames the
// finished file.
inline bool ReadReport(const QString& path, Report* report, int waitMs = kWaitMs) {
  if (!QxTest::WaitUntil([&] { return QFile::exists(path); }, waitMs)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  *report = Report();
  // "env QXUSER=u1" has its first "=" at index 10, so the name is the 6 characters from index 4
  // and the value is "u1". A variable reported as unset has no "=" and is left out.
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1String("cwd=")))
      report->cwd = line.mid(4);
    else if (line.startsWith(QLatin1String("arg=")))
      report->args << line.mid(4);
    else if (line.startsWith(QLatin1String("env ")) && line.contains(QLatin1Char('=')))
      report->env.insert(line.mid(4, line.indexOf(QLatin1Char('=')) - 4), line.mid(line.indexOf(QLatin1Char('=')) + 1));
  }
  return true;
}

// Notes the text of a message box, then presses its Ok.
inline std::function<void(QWidget*)> Answer(QStringList* texts) {
  // Keeps the pointer, so texts has to outlive the returned function; with null the text is not
  // noted. A dialog without an Ok button is rejected, so that it does not stay open and block the
  // test.
  return [texts](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (texts) *texts << (box ? box->text() : QStringLiteral("(not a message box)"));
    if (box && box->button(QMessageBox::Ok))
      box->button(QMessageBox::Ok)->click();
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
  };
}

class RunnerFixture : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    forgetAtEnd(QLatin1String(CUSTOMTOOLMODULE));
    app.reset(new BookmarkTest::MarkApplication(root()));
    Shell::Application::dApp = app.get();
    app->addLogHandler(&logs);
    tools = QXVTools::Instance();
    // The runner is one shared instance, so tools left by an earlier test are cleared before this
    // one starts.
    tools->setTools({});
    // The runner asks for the selection by a signal that carries the vector to fill. Without a
    // receiver object the connection is direct, so the lambda adds its objects before the emit
    // returns.
    selectionFeed = QObject::connect(tools, &QXVTools::getCurrentSelection,
                                     [this](Obj::ObjectVector* objects) { *objects += selection; });
  }
  void TearDown() override {
    // The lambda holds this, and the runner outlives the fixture, so the connection must not
    // remain.
    QObject::disconnect(selectionFeed);
    // A helper in hold or wait would not end by itself while its input stays open, so whatever is
    // left is killed and waited for.
    for (QProcess* process : tools->findChildren<QProcess*>()) {
      process->kill();
      process->waitForFinished(kWaitMs);
    }
    // Carries out pending deleteLater() calls now, while the workspace and the application still
    // exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tools->setTools({});
    selection.clear();
    tools->GetSelectedObjects();
    if (ws) {
      window->hide();
      QApplication::setActiveWindow(nullptr);
      ws->windowManager()->unregisterWindow(window.get(), window.get());
      Shell::WorkspaceManager::Instance()->removeWorkspace(Shell::WorkspaceId(ws->configuration()));
    }
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("ToolsConsole")) delete w;
    window.reset();
    ws.reset();
    view.reset();
    model.reset();
    app->removeLogHandler(&logs);
    Shell::Application::dApp = nullptr;
    app.reset();
    PrefsTest::TearDown();
  }

  // The workspace c1 of u1 at 127.0.0.1:1666 rooted at rootPath, active.
  void open(const QString& rootPath, const QString& charset = QString()) {
    ws.reset(new BookmarkTest::MarkWorkspace("scope-tools"));
    Op::Configuration c;
    c.setPort(QStringLiteral("127.0.0.1:1666"));
    c.setUser(QStringLiteral("u1"));
    c.setClient(QStringLiteral("c1"));
    if (!charset.isEmpty()) c.setCharset(charset);
    ASSERT_EQ(ws->init(c, false), Op::CCS_Ok);
    Op::TagDict row;
    row.insert("Client", "c1");
    row.insert("Root", rootPath);
    row.insert("View0", "//depot/... //c1/...");
    // The fake answers by command line, so this text has to match the operation and arguments
    // scheduled below. The answer is in place before deliver() hands it over, and the stash then
    // knows the root.
    ws->fake()->script("client -o c1", FakeContext::Answer{{row}, {}});
    Op::Operation* read = Op::Operation::Create(Op::OP_CLIENT);
    read->addArgs({"-o", "c1"});
    read->setIsTagged(true);
    ws->fake()->scheduleTask(read);
    ASSERT_TRUE(ws->fake()->deliver());
    ASSERT_EQ(ws->stash()->rootDirectoryPath(), rootPath);
    Shell::WorkspaceManager::Instance()->insertWorkspace(Shell::WorkspaceId(c), ws.get());
    window.reset(new QWidget);
    ws->windowManager()->registerWindow(window.get(), window.get());
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_EQ(app->getActiveWorkspace(), ws.get());
  }

  // A message box takes the activation with it when it closes.
  void activate() {
    if (!window) return;
    window->show();
    QApplication::setActiveWindow(window.get());
  }
  void execute(const CustomToolDef& tool) {
    activate();
    tools->executeTool(Carry(tool));
  }

  // A valid file of the workspace (opened when open is set).
  Ptr<Obj::Object> file(const QString& localPath, bool opened = false) {
    Ptr<Obj::File> f = ws->stash()->createFile(localPath);
    f->state()->localPath = localPath;
    // Only the file name is kept: /tmp/x/a.txt becomes //depot/a.txt. Two files of the same name
    // in different folders would share a depot path.
    f->state()->depotPath = QStringLiteral("//depot/") + QFileInfo(localPath).fileName();
    if (opened) f->state()->openAction = Op::FileAction_Edit;
    f->markValid(true);
    return Ptr<Obj::Object>(f.get());
  }

  // The objects become the selection of a view of that name (none: no
  // view has had the focus), and the runner takes its snapshot.
  void select(const QList<Ptr<Obj::Object>>& objects, const QString& viewName = QString()) {
    selection.clear();
    // The view goes before the model it shows, and the items are dropped together with the old
    // rows that point to them.
    view.reset();
    items.clear();
    model.reset(new QStandardItemModel);
    // Tests for null, not for empty: "" would still make a view, one without a name.
    if (!viewName.isNull()) {
      view.reset(new QTreeView);
      view->setObjectName(viewName);
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
      view->setModel(model.get());
      for (const Ptr<Obj::Object>& object : objects) {
        items.emplace_back(new Obj::ObjectTreeItem);
        items.back()->setObject(object);
        auto* row = new QStandardItem(object->name());
        // The row holds a plain pointer; items owns the object and has to keep it as long as the
        // row is in use.
        row->setData(QVariant::fromValue(items.back().get()), Qt::UserRole + 1);
        model->appendRow(row);
      }
      view->selectAll();
      // The event is passed straight to the application's filter, so the view counts as focused
      // without being shown.
      QFocusEvent focus(QEvent::FocusIn);
      app->eventFilter(view.get(), &focus);
    } else {
      // A nameless view takes the focus and is gone at the end of the block, so no earlier view
      // remains the focused one. The objects then reach the runner through its signal instead.
      QTreeView none;
      QFocusEvent focus(QEvent::FocusIn);
      app->eventFilter(&none, &focus);
      for (const Ptr<Obj::Object>& object : objects) selection << object;
    }
    activate();
    tools->GetSelectedObjects();
  }

  // Waits until no process of the runner runs.
  bool allEnded() {
    return QxTest::WaitUntil(
        [this] {
          // A finished process that is not yet deleted counts as ended, and with no processes at
          // all the answer is true at once.
          for (QProcess* p : tools->findChildren<QProcess*>())
            if (p->state() != QProcess::NotRunning) return false;
          return true;
        },
        kWaitMs);
  }

  std::unique_ptr<BookmarkTest::MarkApplication> app;
  std::unique_ptr<BookmarkTest::MarkWorkspace> ws;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<QStandardItemModel> model;
  std::unique_ptr<QTreeView> view;
  std::vector<std::unique_ptr<Obj::ObjectTreeItem>> items;
  LogCatcher logs;
  QXVTools* tools = nullptr;
  Obj::ObjectVector selection;
  QMetaObject::Connection selectionFeed;
};

}  // namespace ToolTest

#endif
