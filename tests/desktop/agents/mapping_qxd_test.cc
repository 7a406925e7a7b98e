// The mapping model, the workspace's map entry table and the stream branch
// view agent against the built qxd, with ws1 viewing //depot/main but not
// //depot/main/old: expanding a folder lists its subfolders with "dirs" and
// leaves the view text as it was, "where" gives one include and one exclude
// line, and //streams/dev against //streams/main gives the server's view
// lines in order. ctest runs each test in a process of its own, so the
// three checks share one server in one test.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <sstream>

#include "desktop/agents/mapentrytable.h"
#include "desktop/agents/mappingmodel.h"
#include "desktop/agents/streambranchviewagent.h"
#include "desktop/obj/client.h"
#include "desktop/op/configuration.h"
#include "desktop/op/formhandler.h"
#include "tests/desktop/agents/testutil_mapping.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

using Obj::ViewEntry;
using Obj::Testing::FolderEntry;

namespace {

// Sets up one server with a classic depot and two streams, filled by a workspace that sees the
// whole depot. The stash connects as ws1, whose view is narrower, so the tests can tell what the
// view hides from what is not there.
class MappingOnQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    // The seed workspace maps all of //depot, since files under old and other must be added too
    // and ws1 has no included line for them.
    Input({"client", "-i"}, "Client: seed\nOwner: alice\nRoot: " + Path("seed") + "\nView:\n\t//depot/... //seed/...\n");
    for (const char* f : {"seed/main/a/f.c", "seed/main/b/f.c", "seed/main/old/x/f.c", "seed/other/g.c"})
      WriteFile(f, "text\n");
    Ok({"add", "main/a/f.c", "main/b/f.c", "main/old/x/f.c", "other/g.c"});
    // The submit has to come before the tests list folders, as files that are merely opened for
    // add are not yet in the depot.
    Ok({"submit", "-d", "seed"});
    // The exclusion stands after the line it cuts into. Later view lines override earlier ones, so
    // in the other order old would be mapped again.
    Input({"client", "-i"}, "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") +
                                "\nView:\n\t//depot/main/... //ws1/main/...\n\t-//depot/main/old/... //ws1/main/old/...\n");
    Input({"depot", "-i"}, "Depot: streams\nType: stream\nMap: streams/...\n");
    Input({"stream", "-i"}, "Stream: //streams/main\nOwner: alice\nName: main\nParent: none\nType: mainline\n"
                            "Paths:\n\tshare ...\n");
    // The parent stream must exist before this one, and the streams depot before both. The
    // different path types give the branch view more than one kind of line, and the import brings
    // in a path from //depot.
    Input({"stream", "-i"}, "Stream: //streams/dev\nOwner: alice\nName: dev\nParent: //streams/main\n"
                            "Type: development\nPaths:\n\tshare ...\n\tisolate tmp/...\n\texclude junk/...\n"
                            "\timport lib/... //depot/other/...\n");
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
  // Runs a command that reads its form from standard input. It returns void because the fatal
  // assertion needs that.
  void Input(const std::vector<std::string>& command, const std::string& form) {
    QxOptions o;
    o.client = "seed";
    o.dir = "seed";
    o.input = form;
    o.streams = true;
    QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  void Ok(const std::vector<std::string>& command) {
    QxOptions o;
    o.client = "seed";
    o.dir = "seed";
    QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  // The view lines of a spec the server printed.
  static QStringList ViewOf(const std::string& spec) {
    QStringList out;
    std::istringstream in(spec);
    std::string line;
    bool inView = false;
    while (std::getline(in, line)) {
      // Tests for a line that starts with the field name. Indented lines before it, such as those
      // of a description, are skipped because inView is still false.
      if (line.rfind("View:", 0) == 0) {
        inView = true;
        continue;
      }
      // Takes off the one leading tab and keeps the rest as it is. The first line without a tab,
      // an empty one included, ends the view.
      if (inView && !line.empty() && line[0] == '\t') {
        out << QString::fromStdString(line.substr(1));
      } else if (inView) {
        inView = false;
      }
    }
    return out;
  }
  // Comparing word lists instead of whole lines keeps differences in spacing between the two sides
  // from counting as a change to the view.
  static QList<QStringList> Words(const QStringList& lines) {
    QList<QStringList> out;
    for (const QString& l : lines) out << Op::FormHandler::SplitWords(l);
    return out;
  }
};

TEST_F(MappingOnQxdTest, TheViewsTreeItsTableAndAStreamsBranchView) {
  Ptr<Obj::Client> ws1 = stash->client();
  ASSERT_TRUE(ws1);
  // The client's form has to be fetched before its View field can be read.
  ASSERT_TRUE(Refresh(ws1.get()));
  const QStringList view = ws1->value("View").toStringList();
  ASSERT_EQ(view.size(), 2);

  {
    Obj::MappingModel model(stash.get(), Obj::ShowDirs);
    Obj::Testing::SetUpMappingModel(model, stash.get(), Obj::CLIENT, "ws1");
    model.readView(view);
    QSignalSpy done(model.agent(), &Obj::DirectoryListAgent::done);
    model.refreshItem(model.dirEntry("//depot/main"));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !done.isEmpty(); }, 20000));
    // One command for one level: the pattern ends in *, so the folder x below old is not asked
    // for.
    EXPECT_EQ(Sent("dirs"), QStringList({"dirs //depot/main/*"}));
    QStringList rows = Obj::Testing::MappingRows(model, model.dirEntry("//depot/main"));
    rows.sort();
    // The excluded folder is listed as well, because dirs is asked with a depot path and the view
    // only decides the state of the entry. Sorting makes the check independent of row order.
    EXPECT_EQ(rows, QStringList({"a", "b", "old"}));
    const struct {
      const char* path;
      ViewEntry::State state;
      const char* client;
    } folders[] = {{"//depot/main/a", ViewEntry::ImplicitlyIncluded, "//ws1/main/a/..."},
                   {"//depot/main/old", ViewEntry::Excluded, "//ws1/main/old/..."}};
    for (const auto& f : folders) {
      const ViewEntry* e = FolderEntry(model, f.path);
      ASSERT_TRUE(e) << f.path;
      EXPECT_EQ(e->mEntryState, f.state) << f.path;
      EXPECT_EQ(e->clientText(true, false), f.client) << f.path;
    }
    EXPECT_EQ(Words(model.formatView()), Words(view)) << "listing changes no line";
  }

  {
    MapEntryTable table;
    QSignalSpy done(&table, &MapEntryTable::done);
    QSignalSpy error(&table, &MapEntryTable::error);
    (new MapEntryTableFromClient)->start(stash.get(), ws1, &table);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !done.isEmpty(); }, 20000));
    EXPECT_TRUE(error.isEmpty());
    // The client is already valid from the refresh above, and the table is built from a single
    // "where" over the whole workspace.
    EXPECT_EQ(Sent("where"), QStringList({"where -T tag //ws1/..."}));
    // The server's order, which puts the exclusion first.
    QStringList entries;
    for (int i = 0; i < table.count(); ++i)
      entries << table.leftSideAtPosition(i) + (table.isExcluded(i) ? " excluded " : " included ") +
                     table.rightSideAtPosition(i);
    entries.sort();
    const QString root = QString::fromStdString(Path("ws1"));
    // The right sides are local paths below the workspace root, not paths in //ws1 syntax.
    EXPECT_EQ(entries, QStringList({"//depot/main/... included " + root + "/main/...",
                                    "//depot/main/old/... excluded " + root + "/main/old/..."}));
    // The exclusion lies on a different local path from the include, so no line adds to another.
    EXPECT_FALSE(table.hasPlusMappings());
  }

  {
    const std::string unset = Op::Configuration::UnsetClient().toStdString();
    QxOptions o;
    o.streams = true;
    // The same question is put to the server directly, as printed text, to have something to hold
    // the agent's tagged answer against.
    const QxResult spec = Qx({"branch", "-o", "-F", "//streams/dev", "-P", "//streams/main", unset}, o);
    ASSERT_EQ(spec.status, 0) << spec.err;
    const QStringList lines = ViewOf(spec.out);
    // Without a lower limit, two empty views would compare as equal and the checks below would
    // prove nothing.
    ASSERT_GE(lines.size(), 3) << spec.out;

    Obj::StreamBranchViewAgent agent(stash.get());
    QSignalSpy done(&agent, &Obj::StreamBranchViewAgent::done);
    agent.setStreamNames("//streams/dev", "//streams/main");
    agent.run();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !done.isEmpty(); }, 20000));
    EXPECT_TRUE(done[0][0].toBool());
    // Compares text and order together, so a line that is missing, requoted or out of place fails
    // here.
    EXPECT_EQ(agent.map(), lines);
    EXPECT_EQ(agent.left().size(), lines.size());
    // The import line maps from //depot, so a left side need not name the dev stream.
    for (const QString& l : agent.left()) EXPECT_TRUE(l.contains("//streams/dev") || l.contains("//depot")) << l.toStdString();
  }
}

}  // namespace
