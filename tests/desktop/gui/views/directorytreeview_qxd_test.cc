// The folder tree view against the built qxd holding //depot/a/b/f.c and
// //depot/a/g.c beside a spec depot "spec": the wizard's set-up (folders
// only, depot syntax) at "//" offers both depots and lists a depot with one
// "dirs", and a pasted path is validated on the server before it is
// selected, or named in the message when the server lacks it. One server
// for the whole test: starting it is most of the cost.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <memory>

#include "desktop/agents/directorytreemodel.h"
#include "desktop/gui/views/directorytreeview.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/workspace.h"
#include "desktop/shell/workspaceviewoptions.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/gui/testutil_workspaceqxd.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

namespace {

class DirectoryTreeViewAgainstQxdTest : public WorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    WorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(port.empty());
    QxOptions o;
    o.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    QxOptions d;
    d.input = "Depot: spec\nType: spec\nMap: spec/...\n";
    ASSERT_EQ(Qx({"depot", "-i"}, d).status, 0);
    WriteFile("ws/a/b/f.c", "f\n");
    WriteFile("ws/a/g.c", "g\n");
    ASSERT_EQ(Qx({"add", "a/b/f.c", "a/g.c"}).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "two files"}).status, 0);
    UsePrefs();
    ASSERT_TRUE(ConnectStash("alice", "ws"));
    HandStashTo(QStringLiteral("qxdtree"));
  }
  void TearDown() override {
    view.reset();
    WorkspaceOnQxdTest::TearDown();
  }
  QModelIndex At(const Ptr<Obj::Object>& object) const {
    return view->mapFromSource(view->directoryModel()->index(object, 0));
  }
  QStringList Rows(const QModelIndex& parent) const {
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(parent); ++r) out << view->model()->index(r, 0, parent).data().toString();
    out.sort();
    return out;
  }

  std::unique_ptr<Gui::DirectoryTreeView> view;
};

TEST_F(DirectoryTreeViewAgainstQxdTest, TheWizardsTreeListsTheDepotsAndPastedPathsAreValidatedFirst) {
  Obj::Stash* stash = workspace->stash();
  // As the wizard's replication page sets it up.
  view.reset(new Gui::DirectoryTreeView);
  view->init(workspace.get(), true, true);
  view->resize(300, 400);
  view->show();
  view->setAnchor("//");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Rows(view->rootIndex()) == QStringList({"depot", "spec"}); }, 20000))
      << Rows(view->rootIndex()).join(",").toStdString();
  sent.clear();
  const QModelIndex depot = At(Ptr<Obj::Object>(stash->createDirectory("//depot").get()));
  view->expand(depot);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Rows(depot) == QStringList({"a"}); }, 20000))
      << Rows(depot).join(",").toStdString();
  EXPECT_EQ(Sent("dirs"), QStringList({"dirs //depot/*"}));

  // Files shown: a pasted revision is validated bare on the server.
  view.reset(new Gui::DirectoryTreeView);
  view->initFrom(Gui::DirectoryTreeView::Initializer::ForDepotTree(*workspace));
  view->resize(300, 400);
  view->show();
  sent.clear();
  QApplication::clipboard()->setText("//depot/a/g.c#1");
  view->paste(QVariant());
  const Ptr<Obj::Object> g(stash->createFile("//depot/a/g.c").get());
  ASSERT_TRUE(QxTest::WaitUntil(
      [&] { return view->currentSelections().size() == 1 && view->currentSelections()[0] == g; }, 20000));
  EXPECT_FALSE(Sent("fstat").filter("//depot/a/g.c").isEmpty()) << sent.join("\n").toStdString();

  QStringList texts;
  GuiTest::ModalWatch watch([&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) texts << box->text();
    w->close();
  });
  QApplication::clipboard()->setText("//depot/nope");
  view->paste(QVariant());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !texts.isEmpty(); }, 20000));
  EXPECT_EQ(texts, QStringList({"The folder //depot/nope is not located within the filtered view of the tree."}));
}

}  // namespace
