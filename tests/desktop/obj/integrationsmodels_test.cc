// The integrations model and the checked-out-by model against the fake
// context: groups in the order their records come, ranges and how texts,
// skipped records, the empty message; rows per open record with users,
// workspaces, described changes and the bounds of shrunken records.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/obj/checkedoutbymodel.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/integrationsmodel.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/text.h"
#include "desktop/obj/user.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_integrations.h"

using Obj::Testing::FormStore;

namespace {

using IntegTest::Record;

// A revision read as a filelog answer holding the records.
Ptr<Obj::FileRevision> Revision(FormStore& store, const QList<Record>& records) {
  return IntegTest::IntegratedRevision(store.stash.get(), "//a/g", records);
}

// Flattens an integrations model into lines of text, so a whole tree can be compared with a list
// of strings. Show fills one of these: it gives the model a revision, lets it build and walks the
// groups and their rows. The other tests read their models directly, since they are about timing:
// a fetch that must finish first, and a checked-out-by model that rebuilds some time after its
// file is marked valid.
struct Filled {
  QStringList rows;  // "group" or "  file#rev | range | how"
  QList<int> ready;
};

// Works only for a revision whose records are in hand: the signals are collected right after
// showRevisions, without waiting. The spy is created before the revision is set so that no early
// signal is missed.
Filled Show(Obj::IntegrationsModel& model, const Ptr<Obj::FileRevision>& revision) {
  Filled out;
  QSignalSpy ready(&model, &Obj::IntegrationsModel::dataReady);
  model.setRevision(revision);
  model.showRevisions();
  for (const QList<QVariant>& a : ready) out.ready << a[0].toInt();
  for (int g = 0; g < model.rowCount(); ++g) {
    const QModelIndex group = model.index(g, 0);
    out.rows << model.object(group, nullptr)->name();
    // A group row stands for no file, so its range is 0,0.
    EXPECT_EQ(model.revRange(group), qMakePair(0, 0));
    for (int r = 0; r < model.rowCount(group); ++r) {
      const QModelIndex row = model.index(r, 0, group);
      const QPair<int, int> range = model.revRange(row);
      // The three texts go in with one call, so a percent sign inside a path could not be taken
      // for a placeholder; the two numbers follow. A row comes out as "  //a/f#5 | #3-#5 | copy
      // from | 3,5".
      out.rows << QStringLiteral("  %1 | %2 | %3 | %4,%5")
                      .arg(qobject_cast<Obj::FileRevision*>(model.object(row, nullptr).get())->nameRevision(),
                           model.data(model.index(r, 1, group), Qt::DisplayRole).toString(),
                           model.data(model.index(r, 2, group), Qt::DisplayRole).toString())
                      .arg(range.first)
                      .arg(range.second);
    }
  }
  return out;
}

TEST(IntegrationsModelTest, GroupsComeInRecordOrderWithRangesAndHow) {
  // The start revision is not part of the range: "#2" to "#5" covers 3 to 5, and "#4" to "#5" is
  // shown as "#5" alone. Both "#none" and "#0" as a start mean that the range begins at 1. The
  // first record decides which group comes first, so "ignored by" puts T ahead of S, and the later
  // "merge from" joins the S group that is already there.
  const struct {
    QList<Record> records;
    QStringList rows;
    int groups;
  } cases[] = {
      {{{"copy from", "//a/f", "#2", "#5"}}, {"S", "  //a/f#5 | #3-#5 | copy from | 3,5"}, 1},
      {{{"copy from", "//a/f", "#4", "#5"}}, {"S", "  //a/f#5 | #5 | copy from | 5,5"}, 1},
      {{{"ignored by", "//b/f", "#none", "#2"}, {"ignored", "//c/f", "#1", "#3"}, {"merge from", "//d/f", "#0", "#1"}},
       {"T", "  //b/f#2 | #1-#2 | ignored by | 1,2", "S", "  //c/f#3 | #2-#3 | ignored | 2,3",
        "  //d/f#1 | #1 | merge from | 1,1"},
       2},
      // No end revision, or a how that names no direction: left out.
      {{{"copy from", "//a/f", "#1", "#none"}, {"moved", "//e/f", "#1", "#2"}, {"edit into", "//t/f", "#1", "#2"}},
       {"T", "  //t/f#2 | #2 | edit into | 2,2"},
       1},
  };
  for (const auto& c : cases) {
    FormStore store(true, 31, false);
    Obj::IntegrationsModel model(store.stash.get());
    model.setRootItem(new Obj::ObjectTreeItem(store.stash.get()));
    model.setSourcesText("S");
    model.setTargetsText("T");
    const Filled got = Show(model, Revision(store, c.records));
    EXPECT_EQ(got.rows, c.rows) << c.rows.join('\n').toStdString();
    // The signal comes exactly once and carries the number of groups, not of rows.
    EXPECT_EQ(got.ready, QList<int>({c.groups}));
    EXPECT_FALSE(model.emptyModel());
  }
}

TEST(IntegrationsModelTest, NoRecordsShowTheMessageAndAFetchComesFirst) {
  FormStore store(true, 31, false);
  Obj::IntegrationsModel model(store.stash.get());
  model.setRootItem(new Obj::ObjectTreeItem(store.stash.get()));
  model.setEmptyModelString("none");
  // A revision with no records in hand is fetched before it is shown.
  Ptr<Obj::FileRevision> plain = store.stash->createFileRevision("//a/h", "1");
  // One revision and no integration keys, so the fetch succeeds but brings nothing to show.
  Op::TagDict row;
  row.insert("depotFile", "//a/h");
  row.insert("rev0", "1");
  row.insert("change0", "3");
  store.context.script("filelog -l -m 1 //a/h#1", FakeContext::Answer{{row}, {}});
  QSignalSpy ready(&model, &Obj::IntegrationsModel::dataReady);
  model.setRevision(plain);
  model.showRevisions();
  // The answer comes through the event loop, so nothing may be announced before the wait below.
  EXPECT_TRUE(ready.isEmpty());
  ASSERT_TRUE(ready.wait(5000));
  // The signal counts 0 groups although the model then has one row: that row holds the message.
  EXPECT_EQ(ready[0][0].toInt(), 0);
  EXPECT_EQ(store.commands("filelog").size(), 1);
  ASSERT_EQ(model.rowCount(), 1);
  const auto* message = dynamic_cast<Obj::Text*>(model.object(model.index(0, 0), nullptr).get());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->text(), "none");
  EXPECT_TRUE(model.emptyModel());
  // Shown once more: no second fetch.
  model.showRevisions();
  EXPECT_EQ(ready.size(), 2);
  EXPECT_EQ(store.commands("filelog").size(), 1);
}

TEST(CheckedOutByModelTest, RowsFollowTheOpenRecords) {
  FormStore store(true, 31, false);
  store.context.script("spec -o change", FormStore::Spec({"Change 201 word", "Date 202 date", "Status 205 word",
                                                          "Description 206 text"}));
  // The description has a line break, a tab, doubled spaces and a trailing space on purpose. The
  // model must show it on one line, as "12 - fix the bug".
  Op::TagDict pending = FormStore::Row({{"Change", "12"}, {"Description", "fix\n  the\tbug "}, {"Status", "pending"}});
  store.context.script("changes -s pending -l", FakeContext::Answer{{pending}, {}});
  // The store's pending changes, read as a view that shows them would.
  store.stash->formListForType(Obj::PENDING_CHANGE)->validate(store.stash.get(), 0, true);
  ASSERT_TRUE(store.context.deliver());
  Obj::CheckedOutByModel model(store.stash.get());
  model.registerObjectHandler(Obj::USER, new Obj::ObjectTreeItem(store.stash.get()));
  model.setLockIcon(QStringLiteral("lock"));
  EXPECT_EQ(model.columnCount(), 5);
  EXPECT_EQ(model.columnCount(model.index(0, 2)), 5) << "an invalid index is no parent in column 2";

  const Ptr<Obj::File> file = store.stash->createFile("//depot/a.c");
  // Points into the file's own state, so the edits below change what the model reads before the
  // model is told of them.
  Obj::FileState* s = file->state();
  model.setFile(file);
  ASSERT_TRUE(store.context.deliver());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return store.stash->formListForType(Obj::PENDING_CHANGE)->isValid(); }));
  EXPECT_EQ(model.rowCount(), 0);

  // Each record holds user@workspace, the action and the change. Change 12 is in the pending list
  // and gets its description; 77 is not and is shown as a bare number; "default" stays as it is.
  s->otherList = {{"bob@ws1", "edit", "default"}, {"bob@ws2", "delete", "12"}, {"eve@ws3", "edit", "77"}};
  s->otherAction = Op::FileAction_Edit;
  // Matched against user and workspace together: bob has two rows, and only the one for ws2 gets
  // the lock icon.
  s->lockedBy = "bob@ws2";
  // This tells the model to rebuild, which it does later from the event loop, hence the wait for
  // the row count.
  file->markValid(true);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return model.rowCount() == 3; }));
  EXPECT_EQ(model.object(0), model.object(1)) << "one user object for both workspaces";
  const char* expected[3][5] = {{"bob", "", "edit", "ws1", "default"},
                                {"bob", "", "delete", "ws2", "12 - fix the bug"},
                                {"eve", "", "edit", "ws3", "77"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c)
      EXPECT_EQ(model.data(model.index(r, c), Qt::DisplayRole).toString(), expected[r][c]) << r << "," << c;
  EXPECT_EQ(model.data(model.index(1, 1), Qt::DecorationRole).toString(), "lock");
  EXPECT_NE(model.data(model.index(0, 1), Qt::DecorationRole).toString(), "lock");
  EXPECT_GT(model.columnCount(model.index(0, 0)), 0);
  // Now that rows exist this index is valid, and only column 0 can have children. The same call
  // earlier gave 5 because the index was invalid and stood for the root.
  EXPECT_EQ(model.columnCount(model.index(0, 2)), 0);

  // Records that shrank before the rebuild: the rows past them are empty.
  s->otherList = {{"eve@ws3", "edit", "77"}};
  // The model still reports three rows while one record is left. Row 0 already reads the new first
  // record, eve, and row 2 has to return invalid values instead of reading past the end of the
  // list.
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "eve");
  for (int c = 0; c < 5; ++c) {
    EXPECT_FALSE(model.data(model.index(2, c), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(model.index(2, c), Qt::DecorationRole).isValid());
  }
  // Marking the file valid again sets off the rebuild, which brings the row count back in line
  // with the records.
  file->markValid(true);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return model.rowCount() == 1; }));
}

}  // namespace
