// The mapping model on the test store under Qt's model tester: reading a
// view into lines and a folder tree and writing it back unchanged, lines
// the tree cannot show, presentation, lazy listing through the agent, and
// the edits: include, exclude, the files of a folder, free expressions,
// removal, client sides and the workspace name.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "desktop/agents/mappingmodel.h"
#include "tests/desktop/agents/testutil_mapping.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::ViewEntry;
using Obj::Testing::FolderEntry;
using Obj::Testing::FormStore;
using Obj::Testing::MappingRows;

namespace {

const char kUpdating[] = "Updating...";

// The tester is a member initializer, so it is already watching when the constructor body sets the
// model up. In Fatal mode a breach of Qt's model rules aborts the test program at the call that
// caused it.
struct Mapping {
  explicit Mapping(Obj::ObjectType type = Obj::CLIENT) : model(store.stash.get(), Obj::ShowDirs) {
    // The workspace name goes to a CLIENT view; a label or branch model gets an empty name.
    Obj::Testing::SetUpMappingModel(model, store.stash.get(), type, type == Obj::CLIENT ? "ws" : "");
  }
  // Lists the folder's row through the agent; whether the listing ended.
  bool expand(const QString& path) {
    // The spy has to be connected before the refresh, or a done signal sent during refreshItem
    // would be missed. It is new on each call, so an earlier listing cannot satisfy the wait,
    // which gives up after 5000 ms and returns false.
    QSignalSpy done(model.agent(), &Obj::DirectoryListAgent::done);
    model.refreshItem(model.dirEntry(path));
    return QxTest::WaitUntil([&] { return !done.isEmpty(); }, 5000);
  }
  QModelIndex at(const QString& path) { return model.dirEntry(path); }
  // The text row under the folder whose label is text.
  QModelIndex line(const QString& folder, const QString& text) {
    // Without a row for the folder, f is invalid and the loop runs over the top-level rows
    // instead. The result is then normally an invalid index, so callers check isValid() before
    // using it.
    const QModelIndex f = at(folder);
    for (int r = 0; r < model.rowCount(f); ++r)
      if (model.index(r, 0, f).data().toString() == text) return model.index(r, 0, f);
    return QModelIndex();
  }
  ViewEntry::State state(const QString& path) {
    const ViewEntry* e = FolderEntry(model, path);
    // The cast -1 stands for a missing row, so an absent folder shows up as a failed comparison
    // with a named state and not as a null dereference.
    return e ? e->mEntryState : static_cast<ViewEntry::State>(-1);
  }
  QString client(const QString& path) {
    const ViewEntry* e = FolderEntry(model, path);
    // A text of its own keeps a missing row apart from a row whose client side is empty.
    return e ? e->clientText(true, false) : QString("<no row>");
  }

  // The order of these three members matters: the model is built from the store's stash and the
  // tester from the model. Destruction runs the other way, so the model is gone before the stash
  // it points to.
  FormStore store;
  Obj::MappingModel model;
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

Op::TagDict Dir(const QString& path) { return FormStore::Row({{"dir", path}}); }

TEST(MappingModelTest, AnEmptyViewShowsTheDepotRootOnly) {
  Mapping t;
  t.model.readView({});
  // The root row belongs to the tree and not to the view, so it shows although formatView has no
  // line to write.
  EXPECT_EQ(MappingRows(t.model, QModelIndex()), QStringList({"//"}));
  EXPECT_TRUE(t.model.formatView().isEmpty());
}

TEST(MappingModelTest, ReadingGivesEachFolderItsStateAndCountsDirectoryLines) {
  Mapping t;
  t.model.readView({"//depot/main/... //ws/main/...", "-//depot/main/old/... //ws/main/old/..."});
  const QString paths[] = {"//", "//depot", "//depot/main", "//depot/main/old"};
  const ViewEntry::State states[] = {ViewEntry::NotMapped, ViewEntry::NotMapped, ViewEntry::Included,
                                     ViewEntry::Excluded};
  // After reading, a folder counts the directory lines strictly below it: main and old both lie
  // under "//" and "//depot", giving 2 each, only old lies under main, giving 1, and nothing lies
  // under old.
  const int afterRead[] = {2, 2, 1, 0};
  // The rebuild also counts a folder's own line, so main goes from 1 to 2 and old from 0 to 1,
  // while the two folders without a line keep their 2.
  const int afterRebuild[] = {2, 2, 2, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.state(paths[i]), states[i]) << paths[i].toStdString();
    EXPECT_EQ(FolderEntry(t.model, paths[i])->mExplicitNum, afterRead[i]) << paths[i].toStdString();
  }
  t.model.reconcileViewWithList(false);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.state(paths[i]), states[i]) << paths[i].toStdString();
    EXPECT_EQ(FolderEntry(t.model, paths[i])->mExplicitNum, afterRebuild[i]) << paths[i].toStdString();
  }
  // The rebuild must reuse the entries it finds; more than 2 here would mean that a line was taken
  // in twice.
  EXPECT_EQ(t.model.entries().size(), 2);

  // A subfolder listed later inherits the exclusion.
  t.store.context.script("dirs //depot/main/old/*", FakeContext::Answer{{Dir("//depot/main/old/sub")}, {}});
  EXPECT_EQ(MappingRows(t.model, t.at("//depot/main/old")), QStringList({kUpdating}));
  ASSERT_TRUE(t.expand("//depot/main/old"));
  EXPECT_EQ(t.store.commands("dirs"), QStringList({"dirs //depot/main/old/*"}));
  EXPECT_EQ(MappingRows(t.model, t.at("//depot/main/old")), QStringList({"sub"}));
  // The new folder has no line of its own. The nearest folder above with one is old, which
  // excludes it, and its client side is old's //ws/main/old/ with sub put in before the wildcard.
  EXPECT_EQ(t.state("//depot/main/old/sub"), ViewEntry::ImplicitlyExcluded);
  EXPECT_EQ(t.client("//depot/main/old/sub"), "//ws/main/old/sub/...");
  // Listing folders adds rows but no lines. The sides were read with a space between them and are
  // written with a tab.
  EXPECT_EQ(t.model.formatView(), QStringList({"//depot/main/...\t//ws/main/...",
                                                "-//depot/main/old/...\t//ws/main/old/..."}));
}

TEST(MappingModelTest, EveryLineIsWrittenBackInItsPlace) {
  // Where written differs from view in more than the separator, blank lines were dropped. A
  // one-sided label line has no tab.
  const struct {
    Obj::ObjectType type;
    QStringList view;
    QStringList written;
  } cases[] = {
      // Different wildcards on the two sides: an expression line.
      {Obj::CLIENT, {"//depot/main/...\t//ws/main/*"}, {"//depot/main/...\t//ws/main/*"}},
      {Obj::CLIENT, {"\"//depot/a b/...\"\t\"//ws/a b/...\""}, {"\"//depot/a b/...\"\t\"//ws/a b/...\""}},
      {Obj::CLIENT, {"//depot/a/x%40y.c //ws/a/x%40y.c"}, {"//depot/a/x%40y.c\t//ws/a/x%40y.c"}},
      {Obj::CLIENT,
       {"//depot/main/... //ws/main/...", "+//depot/other/... //ws/main/...", "-//depot/main/*.o //ws/main/*.o"},
       {"//depot/main/...\t//ws/main/...", "+//depot/other/...\t//ws/main/...", "-//depot/main/*.o\t//ws/main/*.o"}},
      // Lines the tree cannot place stay as written.
      {Obj::CLIENT, {"//... //ws/..."}, {"//... //ws/..."}},
      {Obj::CLIENT, {"//depot/a/... //ws/a/...", "//depot/b/...", "x/... //ws/x/..."},
       {"//depot/a/...\t//ws/a/...", "//depot/b/...", "x/... //ws/x/..."}},
      {Obj::CLIENT, {"", "   "}, {}},
      {Obj::LABEL, {"//depot/rel/...", "-//depot/rel/tmp/..."}, {"//depot/rel/...", "-//depot/rel/tmp/..."}},
      // A branch keeps its target side.
      {Obj::BRANCH, {"//depot/a/... //depot/b/..."}, {"//depot/a/...\t//depot/b/..."}},
  };
  // A new fixture per case keeps lines and rows of one view out of the next, and lets the object
  // type change with the case.
  for (const auto& c : cases) {
    Mapping t(c.type);
    t.model.readView(c.view);
    EXPECT_EQ(t.model.formatView(), c.written) << c.view.join('|').toStdString();
  }

  Mapping t;
  t.model.readView({"//depot/main/... //ws/main/*", "+//depot/other/... //ws/other/..."});
  // The depot wildcard "..." and the client wildcard "*" do not match, so this cannot be a plain
  // folder line. The entry hangs on //depot/main and keeps what follows that folder, "...", as its
  // depot expression.
  const ViewEntry* e = t.model.entries().first().get();
  EXPECT_EQ(e->mEntryType, ViewEntry::ExpressionType);
  EXPECT_EQ(e->depotExpression(), "...");
  // The expression appears as a text row below the folder, after the placeholder for subfolders
  // that are still to be listed.
  EXPECT_EQ(MappingRows(t.model, t.at("//depot/main")), QStringList({kUpdating, "..."}));
  EXPECT_FALSE(t.at("//depot/other").isValid()) << "an overlay line shows no row";
  EXPECT_EQ(t.state("//depot/main"), ViewEntry::NotMapped) << "an expression line sets no folder state";
}

TEST(MappingModelTest, OnlyAWorkspaceViewHasAClientColumnAndOnlyExplicitRowsEditIt) {
  Mapping label(Obj::LABEL);
  label.model.readView({"//depot/a/..."});
  EXPECT_EQ(label.model.columnCount(), 1);

  Mapping t;
  t.model.readView({"//depot/a/... //ws/a/...", "//depot/a/b/f.c //ws/a/b/f.c"});
  EXPECT_EQ(t.model.columnCount(), 2);
  // Children hang on column 0 alone, as Qt's tree views expect, so an index in the client column
  // reports no columns below it.
  EXPECT_EQ(t.model.columnCount(t.model.index(0, 1)), 0);
  // Three kinds of folder row: //depot/a has a line of its own, a/b exists because a file line
  // lies in it, and //depot is merely on the way down. Only the first has a client side of its own
  // to edit.
  const struct {
    QString folder;
    bool editable;
  } cases[] = {{"//depot/a", true}, {"//depot/a/b", false}, {"//depot", false}};
  for (const auto& c : cases) {
    const QModelIndex i = t.at(c.folder);
    ASSERT_TRUE(i.isValid()) << c.folder.toStdString();
    EXPECT_EQ(bool(t.model.flags(i.siblingAtColumn(1)) & Qt::ItemIsEditable), c.editable) << c.folder.toStdString();
    EXPECT_FALSE(t.model.flags(i) & Qt::ItemIsEditable) << c.folder.toStdString();
  }
  // The line for f.c maps a file and says nothing about the folder b, which therefore takes its
  // state from //depot/a.
  EXPECT_EQ(t.state("//depot/a/b"), ViewEntry::ImplicitlyIncluded);
  EXPECT_EQ(t.model.data(t.at("//depot/a").siblingAtColumn(1), Qt::EditRole).toString(), "//ws/a/...");
}

TEST(MappingModelTest, AListingInsertsOnlyNewFoldersAfterTakingThePlaceholder) {
  Mapping t;
  t.model.readView({"//depot/main/... //ws/main/...", "//depot/main/known/... //ws/main/known/..."});
  ASSERT_EQ(MappingRows(t.model, t.at("//depot/main")), QStringList({kUpdating, "known"}));
  // Both spies start after the view was read, so they count the row changes of the listing alone.
  QSignalSpy removed(&t.model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&t.model, &QAbstractItemModel::rowsInserted);
  t.store.context.script("dirs //depot/main/*",
                         FakeContext::Answer{{Dir("//depot/main/known"), Dir("//depot/main/new")}, {}});
  ASSERT_TRUE(t.expand("//depot/main"));
  EXPECT_EQ(MappingRows(t.model, t.at("//depot/main")), QStringList({"known", "new"}));
  ASSERT_EQ(removed.size(), 1);
  // The numbers fix the order of the two steps. The rows are placeholder 0 and known 1; removing
  // row 0 first moves known to 0, so new goes in at row 1. Inserted before the removal, it would
  // have been reported at row 2.
  EXPECT_EQ(removed[0][1].toInt(), 0);
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 1);
  EXPECT_EQ(inserted[0][2].toInt(), 1);
  EXPECT_EQ(t.state("//depot/main/new"), ViewEntry::ImplicitlyIncluded);

  // Once the model stops taking listings, one that ends changes nothing.
  t.model.ignoreAgentFromNowOn();
  t.store.context.script("dirs //depot/main/new/*", FakeContext::Answer{{Dir("//depot/main/new/deep")}, {}});
  // The agent still runs and ends the listing, so expand succeeds. The placeholder that stays
  // shows that the model no longer acts on the result.
  ASSERT_TRUE(t.expand("//depot/main/new"));
  EXPECT_EQ(MappingRows(t.model, t.at("//depot/main/new")), QStringList({kUpdating}));
}

TEST(MappingModelTest, IncludingAndExcludingFoldersPlacesOrFlipsTheirLines) {
  {
    Mapping t;
    t.model.readView({"//depot/... //ws/...", "-//depot/a/old/... //ws/a/old/..."});
    ASSERT_EQ(t.state("//depot/a"), ViewEntry::ImplicitlyIncluded);
    QModelIndex a = t.at("//depot/a");
    t.model.includeItem(a);
    // The position of the new line matters because later lines override earlier ones. Put after
    // the line for a/old, //depot/a/... would map that folder again; put before it, the exclusion
    // holds.
    EXPECT_EQ(t.model.formatView(), QStringList({"//depot/...\t//ws/...", "//depot/a/...\t//ws/a/...",
                                                  "-//depot/a/old/...\t//ws/a/old/..."}));
    EXPECT_EQ(t.state("//depot/a"), ViewEntry::Included);
    EXPECT_EQ(t.state("//depot/a/old"), ViewEntry::Excluded);
  }
  {
    Mapping t;
    t.model.readView({"//depot/... //ws/...", "-//depot/a/... //ws/a/...", "//depot/b/x.c //ws/b/x.c"});
    QModelIndex a = t.at("//depot/a");
    t.model.includeItem(a);
    // The folder already had a line, so its sign changes where it stands: still three lines, and
    // the one for b/x.c is not moved.
    EXPECT_EQ(t.model.formatView(),
              QStringList({"//depot/...\t//ws/...", "//depot/a/...\t//ws/a/...", "//depot/b/x.c\t//ws/b/x.c"}));
    EXPECT_EQ(t.state("//depot/a"), ViewEntry::Included);
  }
  {
    Mapping t;
    t.model.readView({"//depot/... //ws/...", "//depot/a/keep/... //ws/a/keep/...",
                      "//depot/a/keep/deep/y.c //ws/a/keep/deep/y.c", "//depot/a/other/x.c //ws/a/other/x.c"});
    QModelIndex a = t.at("//depot/a");
    t.model.excludeItem(a);
    // One exclusion reaches the subfolders differently. The line for keep follows it and still
    // wins, deep inherits from keep, and other has just a file line, so it falls under the new
    // exclusion.
    EXPECT_EQ(t.state("//depot/a"), ViewEntry::Excluded);
    EXPECT_EQ(t.state("//depot/a/keep"), ViewEntry::Included);
    EXPECT_EQ(t.state("//depot/a/keep/deep"), ViewEntry::ImplicitlyIncluded);
    EXPECT_EQ(t.state("//depot/a/other"), ViewEntry::ImplicitlyExcluded);
    EXPECT_EQ(t.model.formatView().at(1), "-//depot/a/...\t//ws/a/...");
    // The four lines read are kept and one is added, at index 1, ahead of the lines for what lies
    // inside the folder.
    EXPECT_EQ(t.model.formatView().size(), 5);
  }
}

TEST(MappingModelTest, TheFilesOfAFolderAndFreeExpressionsAreLinesOfTheirOwn) {
  Mapping t;
  t.model.readView({"//depot/... //ws/...", "//depot/x/f.c //ws/x/f.c"});
  // The files of a folder are written as one line ending in "*", which covers one level. It goes
  // to the end of the view, after the line for f.c.
  t.model.fileAction(t.at("//depot/x"), ViewEntry::Excluded);
  EXPECT_EQ(t.model.formatView(),
            QStringList({"//depot/...\t//ws/...", "//depot/x/f.c\t//ws/x/f.c", "-//depot/x/*\t//ws/x/*"}));
  EXPECT_EQ(MappingRows(t.model, t.at("//depot/x")), QStringList({kUpdating, "f.c", "*"}));
  // The second call finds the "*" line of the first and flips its sign, so neither a line nor a
  // row is added.
  t.model.fileAction(t.at("//depot/x"), ViewEntry::Included);
  EXPECT_EQ(t.model.formatView(),
            QStringList({"//depot/...\t//ws/...", "//depot/x/f.c\t//ws/x/f.c", "//depot/x/*\t//ws/x/*"}));
  EXPECT_EQ(MappingRows(t.model, t.at("//depot/x")), QStringList({kUpdating, "f.c", "*"}));

  // Two patterns on one folder are two lines.
  for (const char* pattern : {"*.c", "*.h"}) {
    // For a folder row the call returns an entry with the client folder filled in and "/" as its
    // expression. The caller completes both sides, and addEntry then puts it into the view.
    Ptr<ViewEntry> e = t.model.specialAction(t.at("//depot/x"), ViewEntry::Included);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->mEntryType, ViewEntry::ExpressionType);
    EXPECT_EQ(e->clientBasePath(), "//ws/x");
    EXPECT_EQ(e->clientExpression(), "/");
    e->setDepotExpression(pattern);
    e->setClientExpression(QString("//ws/x/") + pattern);
    t.model.addEntry(e);
  }
  EXPECT_EQ(t.model.formatView().mid(3), QStringList({"//depot/x/*.c\t//ws/x/*.c", "//depot/x/*.h\t//ws/x/*.h"}));
  // On a line's own row the line itself is edited.
  const QModelIndex c = t.line("//depot/x", "*.c");
  ASSERT_TRUE(c.isValid());
  // Comparing pointers shows that the entry in the view itself is returned, not a copy. Index 3 is
  // the first pattern line, after the three lines made before it.
  EXPECT_EQ(t.model.specialAction(c, ViewEntry::Included).get(), t.model.entries().at(3).get());
}

TEST(MappingModelTest, ARebuildThatDropsARowMovesTheRowsKeptAfterIt) {
  Mapping t;
  t.model.readView({"//depot/... //ws/...", "//depot/x/a.c //ws/x/a.c", "//depot/x/b.c //ws/x/b.c"});
  ASSERT_EQ(MappingRows(t.model, t.at("//depot/x")), QStringList({kUpdating, "a.c", "b.c"}));
  // Persistent indexes move with the model's row signals, so they tell whether the rebuild reports
  // its removals properly. A plain index would keep its old row number.
  const QPersistentModelIndex b = t.line("//depot/x", "b.c");
  const QPersistentModelIndex a = t.line("//depot/x", "a.c");
  // The same file excluded replaces the line; its old row goes.
  Ptr<ViewEntry> excluded(new ViewEntry(t.store.stash->createDirectory("//depot/x"), t.store.stash.get(),
                                        ViewEntry::FileType, ViewEntry::Excluded));
  excluded->setDepotExpression("a.c");
  excluded->setClientExpression("//ws/x/a.c");
  t.model.addEntry(excluded);
  EXPECT_EQ(t.model.formatView(), QStringList({"//depot/...\t//ws/...", "-//depot/x/a.c\t//ws/x/a.c",
                                                "//depot/x/b.c\t//ws/x/b.c"}));
  // Lines and rows are ordered apart: the new line takes the old one's place in the view, but its
  // row is appended. So b.c moves up from row 2 to row 1 and a.c comes last.
  EXPECT_EQ(MappingRows(t.model, t.at("//depot/x")), QStringList({kUpdating, "b.c", "a.c"}));
  ASSERT_TRUE(b.isValid());
  EXPECT_EQ(b.row(), 1);
  EXPECT_EQ(b.data().toString(), "b.c");
  EXPECT_FALSE(a.isValid()) << "the dropped row's index is gone";
}

TEST(MappingModelTest, RemovingALineGivesTheFolderItsInheritedStateAndClientSide) {
  Mapping t;
  t.model.readView({"//depot/... //ws/...", "//depot/a/... //ws/elsewhere/...",
                    "//depot/a/sub/z.c //ws/elsewhere/sub/z.c"});
  EXPECT_EQ(t.client("//depot/a/sub"), "//ws/elsewhere/sub/...");
  QSignalSpy removed(&t.model, &QAbstractItemModel::rowsRemoved);
  QModelIndex file = t.line("//depot/a/sub", "z.c");
  ASSERT_TRUE(file.isValid());
  t.model.removeEntry(file);
  EXPECT_EQ(removed.size(), 1) << "a text line's row goes at once";
  // The folder sub was there on account of the file line, yet it keeps its row and its placeholder
  // after that line is gone.
  EXPECT_EQ(MappingRows(t.model, t.at("//depot/a/sub")), QStringList({kUpdating}));

  QModelIndex a = t.at("//depot/a");
  t.model.removeEntry(a);
  EXPECT_EQ(t.model.formatView(), QStringList({"//depot/...\t//ws/..."}));
  // With its own line gone the folder falls back to //depot/..., so its client side is worked out
  // from //ws/ again and no longer from //ws/elsewhere/.
  EXPECT_EQ(t.state("//depot/a"), ViewEntry::ImplicitlyIncluded);
  EXPECT_EQ(t.client("//depot/a"), "//ws/a/...");
  EXPECT_EQ(t.client("//depot/a/sub"), "//ws/a/sub/...") << "the folders below follow";
  EXPECT_TRUE(t.at("//depot/a").isValid()) << "a folder row stays";
}

TEST(MappingModelTest, EditingAClientSideKeepsTheLinesKind) {
  Mapping t;
  t.model.readView({"//depot/... //ws/...", "//depot/a/... //ws/a/...", "//depot/a/sub/f%40.c //ws/a/sub/f%40.c"});
  const QModelIndex a = t.at("//depot/a").siblingAtColumn(1);
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {{"//ws/a/*", false}, {"", false}, {"//ws/b/...", true}};
  for (const auto& c : cases) EXPECT_EQ(t.model.setData(a, c.text, Qt::EditRole), c.accepted) << c.text;
  // Writes count under EditRole only, so the line checked next still has b and not c.
  EXPECT_FALSE(t.model.setData(a, "//ws/c/...", Qt::DisplayRole));
  EXPECT_EQ(t.model.formatView().at(1), "//depot/a/...\t//ws/b/...");
  EXPECT_EQ(t.client("//depot/a/sub"), "//ws/b/sub/...") << "implicit subfolders follow";

  // A file whose client name differs is an expression, still escaped.
  const QModelIndex file = t.line("//depot/a/sub", "f@.c").siblingAtColumn(1);
  ASSERT_TRUE(file.isValid());
  ASSERT_TRUE(t.model.setData(file, "//ws/a/sub/g.c", Qt::EditRole));
  EXPECT_EQ(t.model.entries().at(2)->mEntryType, ViewEntry::ExpressionType);
  EXPECT_EQ(t.model.formatView().at(2), "//depot/a/sub/f%40.c\t//ws/a/sub/g.c");
}

TEST(MappingModelTest, RenamingTheWorkspaceRenamesEveryLineOfAWorkspaceViewOnly) {
  Mapping branch(Obj::BRANCH);
  branch.model.readView({"//depot/a/... //depot/b/..."});
  branch.model.setClientName("ws2");
  EXPECT_EQ(branch.model.formatView(), QStringList({"//depot/a/...\t//depot/b/..."}));
  // A branch view has no workspace side, so the name is not even stored; otherwise the target
  // //depot/b/... could be taken for one.
  EXPECT_TRUE(branch.model.clientName().isEmpty());

  Mapping t;
  t.model.readView({"//... //ws/...", "-//depot/a/... //ws/a/..."});
  QSignalSpy changed(&t.model, &QAbstractItemModel::dataChanged);
  t.model.setClientName("ws2");
  EXPECT_EQ(t.model.formatView(), QStringList({"//...\t//ws2/...", "-//depot/a/...\t//ws2/a/..."}));
  // One signal has to cover the whole rename, and its bottom right index must reach column 1,
  // since that is where the client paths are shown.
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().column(), 1);
  // A folder that was made under the old name takes the new one when it
  // is next touched.
  t.model.fileAction(t.at("//depot"), ViewEntry::Included);
  // The row for //depot came into being while the name was ws. Its new line must be built from
  // ws2, or the view would mix two workspace names.
  EXPECT_EQ(t.model.formatView().at(2), "//depot/*\t//ws2/depot/*");
}

}  // namespace
