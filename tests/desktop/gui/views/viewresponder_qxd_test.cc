// The view responder against the built qxd: copying the row of a workspace
// in a list of the server's workspaces fetches that workspace's spec and
// puts it on the clipboard whole.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSortFilterProxyModel>
#include <memory>

#include "desktop/gui/views/viewresponder.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/gui/views/testutil_responder.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

namespace {

class ViewResponderAgainstQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    StashOnQxdTest::SetUp();
    for (const char* name : {"ws1", "ws2"}) {
      QxOptions o;
      o.input = std::string("Client: ") + name + "\nOwner: alice\nRoot: " + Path(name) +
                "\nDescription:\n\tcopied whole\nView:\n\t//depot/... //" + name + "/...\n";
      ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    }
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
  int SpecFetchesLogged() {
    const std::string log = ReadFile("qxd.log");
    int n = 0;
    for (size_t at = log.find("user-client -o ws1"); at != std::string::npos;
         at = log.find("user-client -o ws1", at + 1))
      ++n;
    return n;
  }
};

TEST_F(ViewResponderAgainstQxdTest, CopyingAWorkspaceRowCopiesItsSpec) {
  ASSERT_EQ(QxdMode({"-c", "set server=2"}).status, 0);
  Obj::Stash* store = stash.get();
  Gui::Workspace workspace(QStringLiteral("views"), nullptr);
  workspace.setStash(stash.release());
  {
    Obj::SpecListModel model(store, Obj::CLIENT);
    model.setRootItem(new ResponderTest::NameNode(store));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    ResponderTest::View view;
    view.setModel(&proxy);
    view.responder->init(&workspace);
    view.responder->setModel();
    model.connectToList();
    const auto ws1Row = [&] {
      for (int r = 0; r < proxy.rowCount(); ++r) {
        const QModelIndex i = proxy.index(r, 0);
        Ptr<Obj::Object> o = Gui::RowObject(i);
        if (o && o->name() == "ws1") return i;
      }
      return QModelIndex();
    };
    ASSERT_TRUE(QxTest::WaitUntil([&] { return ws1Row().isValid(); }, 20000)) << proxy.rowCount();
    ASSERT_TRUE(context->wait(20000));
    const int before = SpecFetchesLogged();

    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("old"));
    view.setCurrentIndex(ws1Row());
    view.responder->copy();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return clipboard->text() != "old"; }, 20000)) << ReadFile("qxd.log");
    const QString text = clipboard->text();
    EXPECT_TRUE(text.startsWith("Client: ws1\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("copied whole")) << text.toStdString();
    EXPECT_TRUE(text.contains("//depot/... //ws1/...")) << text.toStdString();
    EXPECT_EQ(SpecFetchesLogged() - before, 1) << ReadFile("qxd.log");
    ASSERT_TRUE(context->wait(20000));
  }
}

}  // namespace
