// Views against the built qxd: the fixture's store handed to a workspace,
// with the private settings and preferences a view reads. A test's SetUp
// prepares the server, calls UsePrefs and ConnectStash, then HandStashTo; its
// TearDown drops its own views and models before this one's.

#ifndef QX_TESTS_DESKTOP_GUI_TESTUTIL_WORKSPACEQXD_H
#define QX_TESTS_DESKTOP_GUI_TESTUTIL_WORKSPACEQXD_H

#include <QString>
#include <memory>

#include "desktop/obj/stash.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

class WorkspaceOnQxdTest : public StashOnQxdTest {
 protected:
  void UsePrefs() {
    prefs.reset(new Prefs);
    prefs->SetUp();
  }
  // The workspace of settings scope takes the store, still reachable as list.
  void HandStashTo(const QString& scope) {
    list = stash.get();
    workspace.reset(new Gui::Workspace(scope, nullptr));
    workspace->setStash(stash.release());
  }
  void TearDown() override {
    workspace.reset();
    if (context) context->shutdown(20000);
    context.reset();
    if (prefs) prefs->TearDown();
    StashOnQxdTest::TearDown();
  }

  struct Prefs : GuiTest::PrefsTest {
    void TestBody() override {}
    using GuiTest::PrefsTest::SetUp;
    using GuiTest::PrefsTest::TearDown;
  };
  std::unique_ptr<Prefs> prefs;
  Obj::Stash* list = nullptr;  // the store, once the workspace owns it
  std::unique_ptr<Gui::Workspace> workspace;
};

#endif
