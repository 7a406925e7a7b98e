// Bookmark menus under test: workspaces on fake contexts with a scripted
// workspace root, each made active through a window of its own, an
// application object that finds them, bookmark trees written to each
// workspace's store, and a one-line picture of a menu.

#ifndef QX_TESTS_DESKTOP_SHELL_TESTUTIL_BOOKMARKS_H
#define QX_TESTS_DESKTOP_SHELL_TESTUTIL_BOOKMARKS_H

#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "desktop/definitions/bookmarkdef.h"
#include "desktop/definitions/qxvbookmarks.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/stash.h"
#include "desktop/op/operation.h"
#include "desktop/shell/application.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspacemanager.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/fakecontext.h"

namespace BookmarkTest {

// Mark and Folder return plain heap objects. They are normally collected in one list and handed to
// save(), which deletes that list after writing it.
inline BookmarkDef* Mark(const char* name, const char* path, BookmarkDef::BookmarkType type,
                         const char* keys = "") {
  return new BookmarkDef(QString::fromUtf8(name), QString::fromUtf8(path), type, QString::fromUtf8(keys));
}

inline BookmarkFolder* Folder(const char* name, const QList<DefinitionElement*>& children) {
  auto* folder = new BookmarkFolder(QString::fromUtf8(name));
  folder->children = children;
  return folder;
}

// Entries by text ("-" a separator, "Name[...]" a submenu, "(text)" a
// disabled entry).
inline QString Shape(const QMenu* menu) {
  // The tests run in this order for each entry, so a disabled submenu is still drawn as a submenu,
  // without parentheses. A menu holding Add, a separator, a submenu Work with one entry, and a
  // disabled None reads "Add|-|Work[main]|(None)". An empty menu gives an empty string.
  QStringList parts;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator())
      parts << QStringLiteral("-");
    else if (a->menu())
      parts << a->text() + "[" + Shape(a->menu()) + "]";
    else if (!a->isEnabled())
      parts << "(" + a->text() + ")";
    else
      parts << a->text();
  }
  return parts.join(QLatin1Char('|'));
}

// The first entry with that text, depth first.
inline QAction* Entry(const QMenu* menu, const QString& text) {
  // Only leaf entries are compared: a submenu is searched but its own title never matches, so a
  // title shared with an entry finds the entry. Null when nothing matches.
  for (QAction* a : menu->actions()) {
    if (a->menu()) {
      if (QAction* found = Entry(a->menu(), text)) return found;
    } else if (a->text() == text) {
      return a;
    }
  }
  return nullptr;
}

class MarkWorkspace : public Shell::Workspace {
 public:
  explicit MarkWorkspace(const QByteArray& scope) : Workspace(Shell::WorkspaceScopeName(scope), nullptr) {}
  // The stash was built on the raw context pointer, and the context member is destroyed right
  // after this body, before the base class. The stash has to be let go while the context still
  // exists.
  ~MarkWorkspace() override { setStash(nullptr); }
  // Null until createStash() has run.
  FakeContext* fake() const { return context.get(); }

 protected:
  Obj::Stash* createStash() override {
    // The workspace keeps ownership of the context and the stash only borrows it. A second call
    // would destroy the context that the first stash uses.
    context.reset(new FakeContext);
    return new Obj::Stash(scopeName(), context.get());
  }
  Op::CheckConnectionStatus checkConnection() override { return Op::CCS_Ok; }
  bool showError(Op::CheckConnectionStatus) override { return false; }

 private:
  std::unique_ptr<FakeContext> context;
};

class MarkApplication : public Shell::Application {
 public:
  explicit MarkApplication(const QString& folder) : Application(folder, formatter) {}
  bool showWorkspace(const Op::Configuration&, bool) override { return true; }
  // The application makes no workspaces itself; open() makes them and inserts them into the
  // workspace manager.
  Shell::Workspace* createWorkspace(const Shell::WorkspaceScopeName&) override { return nullptr; }

 private:
  Shell::LogFormatter formatter;
};

class BookmarkFixture : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    app.reset(new MarkApplication(root()));
    Shell::Application::dApp = app.get();
    // The global store is shared by the tests of a run, so the action is made only if it is not
    // there yet.
    if (!ActionStore::Global()->find(CMD_ADD_BOOKMARK))
      ActionStore::Global()->createAction(CMD_ADD_BOOKMARK)->setText(QStringLiteral("Add"));
  }
  void TearDown() override {
    // Teardown undoes open() from the outside in: no active window, then the registrations, then
    // the windows, the workspaces and last the application that looked them up.
    deactivate();
    for (size_t i = 0; i < spaces.size(); ++i) {
      spaces[i]->windowManager()->unregisterWindow(windows[i].get(), windows[i].get());
      // The id is rebuilt from the workspace's configuration, so this must happen before spaces is
      // cleared.
      Shell::WorkspaceManager::Instance()->removeWorkspace(Shell::WorkspaceId(spaces[i]->configuration()));
    }
    windows.clear();
    spaces.clear();
    Shell::Application::dApp = nullptr;
    app.reset();
    PrefsTest::TearDown();
  }

  // A registered workspace of its own scope whose root is root, active;
  // settings of the workspace need a scope of the settings' form.
  MarkWorkspace* open(const QString& client, const QString& rootPath, const QByteArray& scope = QByteArray()) {
    // Without a scope, client "ws" gets the scope "scope-ws".
    auto* ws = new MarkWorkspace(scope.isEmpty() ? ("scope-" + client).toUtf8() : scope);
    spaces.emplace_back(ws);
    Op::Configuration c;
    c.setPort(QStringLiteral("h:1666"));
    c.setUser(QStringLiteral("bob"));
    c.setClient(client);
    EXPECT_EQ(ws->init(c, false), Op::CCS_Ok);
    Op::TagDict row;
    row.insert("Client", client);
    row.insert("Root", rootPath);
    row.insert("View0", "//depot/... //" + client + "/...");
    // The answer is looked up by the command's text, here "client -o ws" for client "ws", so it
    // must be scripted before the read is scheduled. The fake context exists only after init().
    ws->fake()->script("client -o " + client, FakeContext::Answer{{row}, {}});
    Op::Operation* read = Op::Operation::Create(Op::OP_CLIENT);
    read->addArgs({"-o", client});
    read->setIsTagged(true);
    ws->fake()->scheduleTask(read);
    EXPECT_TRUE(ws->fake()->deliver());
    // Confirms that the read carried the root into the stash, on which the paths in the tests
    // rest.
    EXPECT_EQ(ws->stash()->rootDirectoryPath(), rootPath);
    Shell::WorkspaceManager::Instance()->insertWorkspace(Shell::WorkspaceId(c), ws);
    windows.emplace_back(new QWidget);
    ws->windowManager()->registerWindow(windows.back().get(), windows.back().get());
    activate(ws);
    return ws;
  }
  void activate(MarkWorkspace* ws) {
    // Finds the window by the workspace's position in spaces, so open() must have added to both
    // vectors before it calls this.
    for (size_t i = 0; i < spaces.size(); ++i)
      if (spaces[i].get() == ws) {
        windows[i]->show();
        QApplication::setActiveWindow(windows[i].get());
      }
    EXPECT_EQ(app->getActiveWorkspace(), ws);
  }
  QWidget* windowOf(MarkWorkspace* ws) const {
    for (size_t i = 0; i < spaces.size(); ++i)
      if (spaces[i].get() == ws) return windows[i].get();
    return nullptr;
  }
  void deactivate() {
    for (auto& w : windows) w->hide();
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(app->getActiveWorkspace(), nullptr);
  }
  // Takes the entries.
  void save(MarkWorkspace* ws, const QList<DefinitionElement*>& entries) {
    QXVBookmarks store(ws->scopeName());
    EXPECT_TRUE(store.saveBookmarks(entries));
    // Runs even when the save failed, so the caller's pointers are dead after this call in either
    // case.
    DefinitionUtil::deleteAll(entries);
  }

  QWidget host;
  std::unique_ptr<MarkApplication> app;
  // windows[i] belongs to spaces[i]; open() appends to both and nothing may remove from just one.
  std::vector<std::unique_ptr<QWidget>> windows;
  std::vector<std::unique_ptr<MarkWorkspace>> spaces;
};

}  // namespace BookmarkTest

#endif
