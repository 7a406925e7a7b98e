// The mapping view against the built qxd: opening //depot/main of ws1's
// view lists its subfolders with "dirs" and leaves the lines as they were.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "desktop/agents/mappingmodel.h"
#include "desktop/gui/views/mappingview.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

namespace {

// Runs the view against a live server instead of scripted answers. SetUp builds the server's state
// in a fixed order: the client, two files on disk, add, submit, and then the connection, as each
// step needs the one before. The test opens //depot, waits for main to appear in the model, opens
// that, and polls the model until both subfolders are listed.
class MappingViewAgainstQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    StashOnQxdTest::SetUp();
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    // Root is the directory the files are written to, so main/src/a.c maps to
    // //depot/main/src/a.c.
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/main/... //ws1/main/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    for (const char* f : {"main/src/a.c", "main/doc/b.txt"}) WriteFile(std::string("ws1/") + f, "x\n");
    ASSERT_EQ(Qx({"add", "main/src/a.c", "main/doc/b.txt"}, o).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "two folders"}, o).status, 0);
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
};

TEST_F(MappingViewAgainstQxdTest, OpeningAFolderListsItsSubfoldersAndKeepsTheLines) {
  Gui::MappingView view;
  view.init(stash.get(), Obj::CLIENT);
  view.setClientName("ws1");
  view.readView({"//depot/main/...\t//ws1/main/..."});
  // Taken from the view and not from the input, so the last check compares two texts formatted the
  // same way.
  const QStringList lines = view.formatView();
  ASSERT_EQ(lines.size(), 1);
  Obj::MappingModel* model = view.mappingModel();
  const auto rows = [&](const QString& path) {
    QStringList out;
    // Looked up again on each poll, because an index must not be kept while listings change the
    // model.
    const QModelIndex folder = model->dirEntry(path);
    for (int r = 0; r < model->rowCount(folder); ++r) out << model->index(r, 0, folder).data().toString();
    out.sort();
    return out;
  };
  view.expand(view.mapFromSource(model->dirEntry("//depot")));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return model->dirEntry("//depot/main").isValid(); }, 20000));
  // Drops what opening //depot recorded, so the dirs found below was recorded after this point.
  sent.clear();
  view.expand(view.mapFromSource(model->dirEntry("//depot/main")));
  EXPECT_TRUE(QxTest::WaitUntil([&] { return rows("//depot/main") == QStringList({"doc", "src"}); }, 20000))
      << rows("//depot/main").join(",").toStdString();
  ASSERT_TRUE(context->wait(20000));
  EXPECT_FALSE(Sent("dirs").isEmpty()) << sent.join("\n").toStdString();
  EXPECT_EQ(view.formatView(), lines);
}

}  // namespace
