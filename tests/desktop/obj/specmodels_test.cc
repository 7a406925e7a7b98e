// The spec models over a fake connection: cells read through the spec
// definitions (limits, durations, lock marks, descriptions, passwords),
// tooltips that escape server text, the children of changes and groups,
// the list models' following of their lists, the jobs and path filter of
// the change list, the workspaces' Stream column, and the stream hierarchy.
// Every model runs under Qt's model tester.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QSignalSpy>
#include <algorithm>
#include <functional>
#include <memory>

#include "desktop/obj/change.h"
#include "desktop/obj/changelistmodel.h"
#include "desktop/obj/client.h"
#include "desktop/obj/clientstreammodel.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/group.h"
#include "desktop/obj/job.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/streamhierarchymodel.h"
#include "desktop/obj/text.h"
#include "desktop/obj/user.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"
#include "tests/desktop/obj/testutil_specmodels.h"

using Obj::Testing::ColumnOf;
using Obj::Testing::FormStore;
using Obj::Testing::SpecItem;
using Obj::Testing::Tree;

namespace {

typedef QAbstractItemModelTester Tester;

// A store on which the form definitions are already scripted. The models take their columns from
// these fields, so a column a test looks up by name has to be among them or be added by the model
// itself.
struct SpecStore : FormStore {
  explicit SpecStore(int level = 31) : FormStore(true, level, false) {
    context.script("spec -o group", Spec({"Group 401 word", "MaxResults 402 word", "MaxScanRows 403 word",
                                          "MaxLockTime 407 word", "Timeout 406 word", "PasswordTimeout 409 word",
                                          "Subgroups 405 wlist", "Owners 408 wlist", "Users 404 wlist"}));
    context.script("spec -o user", Spec({"User 651 word", "Email 652 word", "FullName 655 line",
                                         "Password 657 line", "Type 659 word"}));
    context.script("spec -o change", Spec({"Change 201 word", "Date 202 date", "Client 203 word",
                                           "User 204 word", "Status 205 word", "Description 206 text"}));
    context.script("spec -o job", Spec({"Job 101 word", "Status 102 select", "User 103 word",
                                        "Description 105 text"}));
    context.script("spec -o branch", Spec({"Branch 301 word", "Owner 303 word", "Description 306 text",
                                           "Options 309 line"}));
    context.script("spec -o stream", Spec({"Stream 701 word", "Update 705 date", "Owner 704 word", "Name 703 line",
                                           "Parent 702 word", "Type 708 word", "Options 707 line"}));
    context.script("spec -o client", Spec({"Client 301 word", "Owner 303 word", "Description 306 text",
                                           "Stream 314 word"}));
  }
  // The model gets a root as its view would give it, and the placeholder
  // text under expandable rows.
  template <class M>
  M* attach(M* model) {
    // The root has to be there before objects are added or the model is connected to its list. The
    // model belongs to the caller; attach does not take ownership.
    model->setRootItem(new SpecItem(stash.get()));
    model->setUpdatingText("Updating...");
    // In Fatal mode the first broken model rule ends the run, so every insertion and removal in
    // the tests is checked as it happens.
    testers.emplace_back(new Tester(model, Tester::FailureReportingMode::Fatal));
    return model;
  }
  template <class T>
  Ptr<T> form(Obj::ObjectType type, const QString& name) {
    // The cast gives null when the stash made a form of another class. The failure is reported and
    // a null pointer returned, so the caller's next use of it would crash rather than pass.
    Ptr<T> f(qobject_cast<T*>(stash->formForID(type, name).get()));
    EXPECT_TRUE(f) << name.toStdString();
    if (f) f->markListed();  // as the list's row would
    return f;
  }
  // The testers live as long as the store unless a test clears them earlier, as the one about a
  // deleted owner does.
  std::vector<std::unique_ptr<Tester>> testers;
};

// Reads the first column in the sort role, in row order. Tests that don't promise an order sort
// the result before comparing it.
QStringList ChildNames(const QAbstractItemModel& model, const QModelIndex& parent) {
  QStringList out;
  for (int r = 0; r < model.rowCount(parent); ++r) out << model.index(r, 0, parent).data(Obj::SortValueRole).toString();
  return out;
}

// ---- the spec object model

TEST(SpecObjectModelTest, GroupLimitsAndDurationsShowAndSortByTheirMeaning) {
  SpecStore store;
  Obj::SpecObjectModel model(store.stash.get(), Obj::GROUP);
  store.attach(&model);
  Ptr<Obj::Group> g = store.form<Obj::Group>(Obj::GROUP, "g");
  g->setValue("Group", "g");
  // A member is needed for the limit cells to show anything; the group without members at the end
  // of this test has them empty.
  g->setUsers({"u1"});
  model.addObjectToRoot(g);
  // 90061 seconds are 86400 + 3600 + 60 + 1, hence 1 day and 01:01:01, and 172800 are exactly two
  // days. For sorting, the words become numbers above any limit listed here: "unlimited" is
  // 9999999998 and "unset" is one more, both too large for 32 bits.
  const struct {
    const char* field;
    const char* value;
    int role;
    QVariant expected;
  } cases[] = {
      {"Timeout", "90061", Qt::DisplayRole, "1 day, 01:01:01 hrs"},
      {"Timeout", "3600", Qt::DisplayRole, "0 days, 01:00:00 hrs"},
      {"Timeout", "172800", Qt::DisplayRole, "2 days, 00:00:00 hrs"},
      {"Timeout", "3600", Obj::SortValueRole, qulonglong(3600)},
      {"PasswordTimeout", "unset", Qt::DisplayRole, "unset"},
      {"PasswordTimeout", "unset", Obj::SortValueRole, qulonglong(9999999999ULL)},
      {"MaxResults", "unlimited", Obj::SortValueRole, qulonglong(9999999998ULL)},
      {"MaxResults", "unset", Obj::SortValueRole, qulonglong(9999999999ULL)},
      {"MaxResults", "999999999", Obj::SortValueRole, qulonglong(999999999)},
      {"MaxScanRows", "unlimited", Qt::DisplayRole, "unlimited"},
      {"MaxLockTime", "30000", Obj::SortValueRole, qulonglong(30000)},
  };
  // One group is used throughout. The value is replaced and the cell read again, so the cell must
  // come from the form's current value and not from a stored text.
  for (const auto& c : cases) {
    g->setValue(c.field, c.value);
    const QVariant got = model.index(0, ColumnOf(model, c.field)).data(c.role);
    EXPECT_EQ(got, c.expected) << c.field << " " << c.value << " role " << c.role << " got "
                               << got.toString().toStdString();
  }
  // Sorting puts the words after every number, "unset" last.
  g->setValue("MaxResults", "unlimited");
  const qulonglong unlimited = model.index(0, ColumnOf(model, "MaxResults")).data(Obj::SortValueRole).toULongLong();
  EXPECT_GT(unlimited, 999999999ULL);
  EXPECT_LT(unlimited, 9999999999ULL);

  // A group without members shows only its first column.
  Ptr<Obj::Group> empty = store.form<Obj::Group>(Obj::GROUP, "empty");
  empty->setValue("MaxResults", "10");
  model.addObjectToRoot(empty);
  const int emptyRow = model.index(empty, 0).row();
  // The row exists and MaxResults is set, yet the cell gives an invalid value, which a view draws
  // as blank.
  EXPECT_FALSE(model.index(emptyRow, ColumnOf(model, "MaxResults")).data(Qt::DisplayRole).isValid());
}

TEST(SpecObjectModelTest, AGroupIsNeverShownInsideItself) {
  SpecStore store;
  Obj::SpecObjectModel model(store.stash.get(), Obj::GROUP);
  store.attach(&model);
  Ptr<Obj::Group> g = store.form<Obj::Group>(Obj::GROUP, "g");
  Ptr<Obj::Group> h = store.form<Obj::Group>(Obj::GROUP, "h");
  // Sets up both kinds of loop: g names itself directly, and h, which g contains, names g back.
  g->setSubgroups({"g", "h"});
  g->setUsers({"u1"});
  h->setSubgroups({"g"});
  h->setUsers({"u2"});
  model.addObjectToRoot(g);
  const QModelIndex gi = model.index(0, 0);
  // A subgroup list set by hand is not enough. Until the group has reported itself valid, its one
  // child is the placeholder.
  EXPECT_EQ(ChildNames(model, gi), QStringList({"Updating..."}));
  g->markValid(true);
  QStringList under = ChildNames(model, gi);
  std::sort(under.begin(), under.end());
  EXPECT_EQ(under, QStringList({"h", "u1"}));
  // h under g names g, its ancestor, as a subgroup: only its user shows.
  h->markValid(true);
  QModelIndex hi;
  for (int r = 0; r < model.rowCount(gi); ++r)
    if (model.index(r, 0, gi).data(Obj::SortValueRole).toString() == "h") hi = model.index(r, 0, gi);
  ASSERT_TRUE(hi.isValid());
  // The exclusion covers all ancestors and not just the direct parent. Without it, expanding g, h,
  // g and so on would never end.
  EXPECT_EQ(ChildNames(model, hi), QStringList({"u2"}));
}

TEST(SpecObjectModelTest, AUserShowsItsGroupsOnceTheyAreKnown) {
  SpecStore store;
  Obj::SpecObjectModel model(store.stash.get(), Obj::USER);
  store.attach(&model);
  // Both groups exist as forms before the user names them, so the names in the list lead to known
  // objects.
  store.form<Obj::Group>(Obj::GROUP, "g1");
  store.form<Obj::Group>(Obj::GROUP, "g2");
  Ptr<Obj::User> u = store.form<Obj::User>(Obj::USER, "bob");
  model.addObjectToRoot(u);
  const QModelIndex at = model.index(0, 0);
  // An update before the groups are known leaves the placeholder.
  u->markValid(true);
  // Being valid does not mean that the groups are known: they come separately, through
  // setGroupList, and an empty child list here would look like a user in no group.
  EXPECT_EQ(ChildNames(model, at), QStringList({"Updating..."}));
  u->setGroupList({"g1", "g2"});
  QStringList groups = ChildNames(model, at);
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, QStringList({"g1", "g2"}));
  // A shorter list takes rows away again; g1 goes and g2 stays.
  u->setGroupList({"g2"});
  EXPECT_EQ(ChildNames(model, at), QStringList({"g2"}));
}

TEST(SpecObjectModelTest, ASubmittedChangeShowsNoFilesOrItsCountAndJobs) {
  SpecStore store;
  // With a limit of 2, the three files of change 14 are replaced by one line with their count. The
  // jobs are listed after that line whatever the number of files.
  store.stash->setMaxChangelistFileCount(2);
  Obj::SpecObjectModel model(store.stash.get(), Obj::CHANGE);
  // The model has no texts of its own for these rows in the test, so they are set here; %1 takes
  // the number of files.
  model.noFilesText = "no files";
  model.fileCountText = "There are %1 files";
  store.attach(&model);
  const struct {
    const char* change;
    QStringList files;
    QStringList jobs;
    QStringList children;
  } cases[] = {
      {"12", {}, {}, {"no files"}},
      {"13", {}, {"job1"}, {"no files", "job1"}},
      {"14", {"//depot/a", "//depot/b", "//depot/c"}, {"job2"}, {"There are 3 files", "job2"}},
  };
  for (const auto& c : cases) {
    Ptr<Obj::Change> change = store.form<Obj::Change>(Obj::CHANGE, c.change);
    model.addObjectToRoot(change);
    const QModelIndex at = model.index(change, 0);
    ASSERT_TRUE(at.isValid()) << c.change;
    // Not fetched yet: the placeholder stays.
    change->setValue("Change", c.change);
    change->setFileListEscaped(c.files);
    change->setJobList(c.jobs);
    // Setting the lists on the form does not build the children, because the form has not reported
    // a fetch yet.
    EXPECT_EQ(ChildNames(model, at), QStringList({"Updating..."})) << c.change;
    change->markValid(true);
    ASSERT_TRUE(change->fetchedLists());
    EXPECT_EQ(ChildNames(model, at), c.children) << c.change << " " << ChildNames(model, at).join(',').toStdString();
    // A second update keeps the same rows.
    change->markValid(true);
    EXPECT_EQ(ChildNames(model, at), c.children) << c.change;
  }
}

// Level 28 is the lowest here with a shelf folder, so 27 and 28 test both sides of it. The default
// change gets none at any level, as it has no number to shelve under.
TEST(SpecObjectModelTest, OnlyNumberedPendingChangesOnNewServersGetAShelfFolder) {
  const struct {
    int level;
    const char* change;
    bool folder;
  } cases[] = {{27, "5", false}, {27, "default", false}, {28, "5", true}, {28, "default", false},
               {33, "7", true}};
  for (const auto& c : cases) {
    SpecStore store(c.level);
    Obj::SpecObjectModel model(store.stash.get(), Obj::PENDING_CHANGE);
    store.attach(&model);
    Ptr<Obj::PendingChange> change = Obj::PendingChange::Create(store.stash.get(), c.change);
    model.addObjectToRoot(change);
    const QModelIndex at = model.index(0, 0);
    // One child is expected either way: the folder where there is one, and otherwise the
    // placeholder.
    ASSERT_EQ(model.rowCount(at), 1) << c.level << c.change;
    const QModelIndex first = model.index(0, 0, at);
    const QString expected = c.folder ? "Shelved Files (0)" : "Updating...";
    EXPECT_EQ(first.data(Obj::SortValueRole).toString(), expected) << c.level << " " << c.change;
    // Only the folder can be selected.
    EXPECT_EQ(model.flags(first) != Qt::NoItemFlags, c.folder) << c.level << " " << c.change;
  }
}

TEST(SpecObjectModelTest, APendingFileGoneFromTheDepotIsReplacedWhileStillOpen) {
  SpecStore store;
  Obj::SpecObjectModel model(store.stash.get(), Obj::PENDING_CHANGE);
  model.notInDepotText = "%1 (Not In Depot)";
  store.attach(&model);
  Ptr<Obj::PendingChange> change = Obj::PendingChange::Create(store.stash.get(), "default");
  model.addObjectToRoot(change);
  change->setFileListEscaped({"//depot/kept", "//depot/gone"});
  change->markValid(true);
  const QModelIndex at = model.index(change, 0);
  ASSERT_TRUE(at.isValid());
  // Both paths have a row before any file state is known. The replacement below then happens on an
  // existing row.
  ASSERT_EQ(model.rowCount(at), 2) << ChildNames(model, at).join(',').toStdString();
  for (const char* path : {"//depot/kept", "//depot/gone"}) {
    Ptr<Obj::File> f = store.stash->createFile(path);
    Obj::FileState* s = store.stash->fileManager()->fileStateFromKey(f->key());
    ASSERT_TRUE(s) << path;
    s->depotPath = path;
    // Both files are open; they differ in disposition alone, so that is what decides which row is
    // replaced.
    s->openAction = Op::FileAction_Edit;
    s->disposition = QString(path).endsWith("kept") ? Op::FileDisp_InDepot : Op::FileDisp_NotInDepot;
    // Reporting the file makes the model look at its state again. The fields set above would
    // otherwise go unnoticed.
    f->markValid(true);
  }
  QStringList texts;
  // A replaced row holds a Text object instead of a file. Filtering by class leaves out the row of
  // the file that is still in the depot.
  for (int r = 0; r < model.rowCount(at); ++r)
    if (dynamic_cast<Obj::Text*>(model.object(model.index(r, 0, at), nullptr).get()))
      texts << model.index(r, 0, at).data(Qt::DisplayRole).toString();
  EXPECT_EQ(texts, QStringList({"//depot/gone (Not In Depot)"}));
}

TEST(SpecObjectModelTest, TooltipsAndCellsEscapeAndShortenServerText) {
  SpecStore store;
  Obj::SpecObjectModel changes(store.stash.get(), Obj::CHANGE);
  store.attach(&changes);
  Ptr<Obj::Change> change = store.form<Obj::Change>(Obj::CHANGE, "21");
  // 1100 characters are longer than the limit of 1024, so each use of the description has to cut
  // it.
  const QString longText = QString(1100, QLatin1Char('a'));
  change->setValue("Change", "21");
  change->setValue("User", "<b>x</b>");
  change->setValue("Client", "<i>ws</i>");
  change->setValue("Date", "1700000000");
  change->setValue("Description", longText);
  changes.addObjectToRoot(change);
  const QString tip = changes.index(0, ColumnOf(changes, "Change")).data(Qt::ToolTipRole).toString();
  // The outer bold tags are the model's own markup, while the tags inside came from the server and
  // must appear as text. Without the escaping a user name could change how the tooltip is drawn.
  EXPECT_TRUE(tip.contains("<b>&lt;b&gt;x&lt;/b&gt;</b>@&lt;i&gt;ws&lt;/i&gt;")) << tip.toStdString();
  EXPECT_FALSE(tip.contains("<b>x</b>")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("<desc>" + QString(1024, QLatin1Char('a')) + "...</desc>")) << tip.toStdString();
  const int description = ColumnOf(changes, "Description");
  EXPECT_EQ(changes.index(0, description).data(Qt::ToolTipRole).toString(),
            "<html><desc>" + QString(1024, QLatin1Char('a')) + "...</desc></html>");
  // The cell is cut at the same 1024 characters as the tooltip but gets no dots.
  EXPECT_EQ(changes.index(0, description).data(Qt::DisplayRole).toString(), QString(1024, QLatin1Char('a')));
  // The change sorts as a number. As text, "100" would come before "21".
  EXPECT_EQ(changes.index(0, ColumnOf(changes, "Change")).data(Obj::SortValueRole), QVariant(qint64(21)));

  Obj::SpecObjectModel jobs(store.stash.get(), Obj::JOB);
  store.attach(&jobs);
  Ptr<Obj::Job> job = store.form<Obj::Job>(Obj::JOB, "job1");
  job->updateData(FormStore::Row({{"Job", "job1"}, {"Status", "<open>"}, {"Description", "<x>\n" + longText}}));
  jobs.addObjectToRoot(job);
  // A job's tooltip is cut at 1000 characters of the raw text: "<x>" and the line break are four,
  // which leaves 996 letters. The cut comes before the escaping, so it can't split an entity such
  // as &lt; in two.
  EXPECT_EQ(jobs.index(0, ColumnOf(jobs, "Description")).data(Qt::ToolTipRole).toString(),
            "<html>&lt;x&gt; <br>" + QString(996, QLatin1Char('a')) + "...</html>");
  EXPECT_EQ(jobs.index(0, ColumnOf(jobs, "Status")).data(Qt::ToolTipRole).toString(), "job1 &lt;open&gt;");
}

TEST(SpecObjectModelTest, OptionsShowALockMarkOnly) {
  SpecStore store;
  // The image is shared by all models, so it is set back at the end of the test. A string stands
  // in for a picture because it can be compared directly.
  Obj::BaseObjectModel::SetCheckMarkImage(QVariant(QStringLiteral("check")));
  Obj::SpecObjectModel model(store.stash.get(), Obj::BRANCH);
  store.attach(&model);
  const struct {
    const char* name;
    const char* options;
    QVariant decoration;
    int sort;
  } cases[] = {{"locked", "locked", QStringLiteral("check"), 1}, {"open", "unlocked", QVariant(), 0}};
  // The word "unlocked" contains "locked", so a search for the bare substring would mark both
  // branches.
  for (const auto& c : cases) {
    Ptr<Obj::Form> branch = store.stash->formForID(Obj::BRANCH, c.name);
    ASSERT_TRUE(branch);
    branch->setValue("Branch", c.name);
    branch->setValue("Options", c.options);
    model.addObjectToRoot(branch);
    const QModelIndex cell = model.index(model.index(branch, 0).row(), ColumnOf(model, "Options"));
    EXPECT_EQ(cell.data(Qt::DecorationRole), c.decoration) << c.name;
    // The mark stands alone: the options text is not shown beside it, and sorting uses 1 and 0
    // instead.
    EXPECT_FALSE(cell.data(Qt::DisplayRole).isValid()) << c.name;
    EXPECT_EQ(cell.data(Obj::SortValueRole), QVariant(c.sort)) << c.name;
  }
  Obj::BaseObjectModel::SetCheckMarkImage(QVariant());
}

TEST(SpecObjectModelTest, AUserListNeverShowsTheStoredPassword) {
  // With the field in the spec and without it: the cell is "set" for the
  // caller's own record and empty for another user's, never the value.
  for (bool inSpec : {true, false}) {
    SpecStore store;
    // Scripting the same command again replaces the definition from SpecStore with one that lacks
    // the Password field.
    if (!inSpec) store.context.script("spec -o user", FormStore::Spec({"User 651 word", "Email 652 word"}));
    Obj::SpecObjectModel model(store.stash.get(), Obj::USER);
    store.attach(&model);
    for (const char* name : {"alice", "bob"}) {
      Ptr<Obj::User> u = store.form<Obj::User>(Obj::USER, name);
      // The row carries the value whatever the definition says, so the model has something to leak
      // in both rounds.
      u->updateData(FormStore::Row({{"User", name}, {"Password", "secret"}, {"Email", "e@x"}}));
      model.addObjectToRoot(u);
    }
    const int column = ColumnOf(model, "Password");
    for (int r = 0; r < model.rowCount(); ++r) {
      const QString who = model.index(r, 0).data(Obj::SortValueRole).toString();
      // All three roles are read, because a tooltip or a sort value can give away what the visible
      // cell hides. The casts give the list one type, as the roles come from different
      // enumerations.
      for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Obj::SortValueRole)}) {
        const QString shown = model.index(r, column).data(role).toString();
        EXPECT_FALSE(shown.contains("secret")) << inSpec << " " << who.toStdString() << " " << role;
      }
      // The "set" mark is checked only when the definition has the field; the search for the value
      // itself runs in both rounds.
      if (inSpec) {
        EXPECT_EQ(model.index(r, column).data(Qt::DisplayRole).toString(), who == "alice" ? "set" : "")
            << who.toStdString();
      }
    }
  }
}

// ---- the spec list models

// Users as "users" lists them.
FakeContext::Answer Users(const QStringList& names) {
  FakeContext::Answer a;
  for (const QString& n : names) a.rows << FormStore::Row({{"User", n}, {"Email", n + "@x"}, {"Update", "1"}});
  return a;
}

// Gives the same two users to each form of the list command, so the tests don't depend on which
// one the list chooses.
struct ListStore : SpecStore {
  ListStore() {
    for (const char* line : {"users", "users -a", "users -a -l"}) context.script(line, Users({"u1", "u2"}));
  }
};

TEST(SpecListModelTest, AValidListFillsAtOnceAnInvalidOneOnItsUpdate) {
  ListStore store;
  Ptr<Obj::FormList> users = store.stash->formListForType(Obj::USER);
  users->validate(store.stash.get(), 0, true);
  // Scripted answers arrive only on deliver, which lets a test look at the state between asking
  // and answering.
  store.context.deliver();
  ASSERT_TRUE(users->isValid()) << store.context.commandLines().join('|').toStdString();
  Obj::SpecListModel loaded(store.stash.get(), Obj::USER);
  store.attach(&loaded);
  // Attaching sets up the root but reads nothing. The rows come from connectToList, at once here
  // because the list is already valid.
  EXPECT_EQ(loaded.rowCount(), 0);
  loaded.connectToList();
  EXPECT_EQ(loaded.rowCount(), 2);

  // A list that was never fetched: nothing until it reports.
  users->clearList();
  ASSERT_FALSE(users->isValid());
  Obj::SpecListModel waiting(store.stash.get(), Obj::USER);
  store.attach(&waiting);
  QSignalSpy updates(&waiting, &Obj::SpecListModel::listUpdated);
  waiting.connectToList();
  EXPECT_EQ(waiting.rowCount(), 0);
  // No signal may be sent for the invalid list, since a listener would take the empty model for a
  // finished one.
  EXPECT_EQ(updates.count(), 0);
  users->validate(store.stash.get(), 0, true);
  store.context.deliver();
  // The number of signals is left open, as one fetch may report more than once.
  EXPECT_GE(updates.count(), 1);
  EXPECT_EQ(waiting.rowCount(), 2);
  EXPECT_TRUE(waiting.getForm("u1"));
  EXPECT_EQ(waiting.adjustedRowCount(), 2);
}

TEST(SpecListModelTest, AModelWithoutAListAnswersEmpty) {
  ListStore store;
  // No list is kept for this type, so every call below has to cope with a null list.
  Obj::SpecListModel model(store.stash.get(), Obj::TRIGGERS);
  store.attach(&model);
  model.connectToList();
  model.extendList();
  model.refreshList(0);
  EXPECT_FALSE(model.list());
  EXPECT_FALSE(model.filter());
  EXPECT_FALSE(model.getForm("x"));
  EXPECT_TRUE(model.identifiers().isEmpty());
  EXPECT_FALSE(model.canFetchMore(QModelIndex()));
  EXPECT_FALSE(model.refreshListReturnSuccess(0));
  // Extending and refreshing had no effect on the server either: no command for this type was
  // sent.
  EXPECT_TRUE(store.context.commandLines().filter("triggers").isEmpty());
}

TEST(SpecListModelTest, TheNextBatchIsAskedForOnlyWhenIdle) {
  ListStore store;
  FakeContext::Answer page;
  // The first batch is full, 100 rows for a limit of 100, and so the model takes it that more may
  // follow.
  for (int i = 0; i < 100; ++i) {
    const QString name = QStringLiteral("w%1").arg(i);
    page.rows << FormStore::Row({{"Client", name}});
    // What the rows' missing fields fetch.
    store.context.script("client -o " + name, FakeContext::Answer{{FormStore::Row({{"Client", name}})}, {}});
  }
  store.context.script("clients -m 100", page);
  Obj::SpecListModel model(store.stash.get(), Obj::CLIENT);
  store.attach(&model);
  // The next batch is asked for by repeating the command with the limit raised to 200, not by a
  // request for the following 100. Counting these commands tells whether a request went out.
  const auto asked = [&] { return store.commands("clients").filter("-m 200").size(); };

  // From inside the reconciliation with the list and from inside a clear
  // the request is dropped.
  QMetaObject::Connection hook = QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { model.extendList(); });
  // Filling the rows emits rowsInserted, whose handler calls extendList while the model is still
  // matching itself to the list.
  model.connectToList();
  store.context.deliver();
  QObject::disconnect(hook);
  ASSERT_EQ(model.rowCount(), 100) << store.context.commandLines().join('|').toStdString();
  // More could be fetched at this moment, so the zero on the next line means that the request was
  // refused and not that it was pointless.
  ASSERT_TRUE(model.canFetchMore(QModelIndex()));
  EXPECT_EQ(asked(), 0);
  hook = QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, [&] { model.extendList(); });
  // Clearing emits rowsAboutToBeRemoved, so the handler runs while the old rows are still present
  // and on their way out.
  model.clear();
  QObject::disconnect(hook);
  EXPECT_EQ(asked(), 0);
  // Idle, it asks for one more batch.
  model.extendList();
  EXPECT_EQ(asked(), 1) << store.context.commandLines().join('|').toStdString();
  store.context.deliver();
}

TEST(SpecListModelTest, AnOwnerGoneDuringARefreshTakesTheModelAfterIt) {
  ListStore store;
  auto* owner = new QObject;
  // The guarded pointer turns null when the model is deleted, which is how the test sees when that
  // happens.
  QPointer<Obj::SpecListModel> model = new Obj::SpecListModel(store.stash.get(), Obj::USER, owner);
  store.attach(model.data());
  model->connectToList();
  store.context.deliver();
  ASSERT_EQ(model->rowCount(), 2);
  bool aliveAfterOwner = false;
  QMetaObject::Connection hook =
      QObject::connect(&store.context, &Op::Context::schedulingOperation, [&](const Op::Operation&) {
        // The signal may come more than once during the refresh. The null check makes sure the
        // owner is deleted the first time only.
        if (!owner) return;
        delete owner;
        owner = nullptr;
        // Deletions due now run, as in an event loop the refresh lets run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Deferred deletions have just run, so a model that had used deleteLater at this point
        // would be gone while its own refresh was still on the stack.
        aliveAfterOwner = !model.isNull();
      });
  // The refresh still reports success, although the owner went away in the middle of it.
  EXPECT_TRUE(model->refreshListReturnSuccess(0));
  QObject::disconnect(hook);
  ASSERT_FALSE(owner) << "the refresh scheduled nothing";
  EXPECT_TRUE(aliveAfterOwner);
  EXPECT_FALSE(model.isNull());
  // The model lives on for a moment but no longer follows its list, so later updates do not reach
  // it.
  EXPECT_FALSE(model->isConnectedToList());
  // The testers watch this model, so they go before it does.
  store.testers.clear();
  EXPECT_TRUE(QxTest::WaitUntil([&] { return model.isNull(); }));

  // Gone while idle: deleted on the next turn.
  owner = new QObject;
  model = new Obj::SpecListModel(store.stash.get(), Obj::USER, owner);
  delete owner;
  // An ordinary child object would be deleted together with its parent. The model outlives its
  // owner until the event loop runs, even when nothing is in progress.
  EXPECT_FALSE(model.isNull());
  EXPECT_TRUE(QxTest::WaitUntil([&] { return model.isNull(); }));
}

TEST(SpecListModelTest, TheAdjustedCountLeavesOutTheMessageRow) {
  // Without users there is one row that carries the message, so rowCount is 1 and the adjusted
  // count 0. A single real user also gives one row, but that one counts.
  const struct {
    QStringList users;
    int rows;
    int adjusted;
  } cases[] = {{{"u1"}, 1, 1}, {{}, 1, 0}, {{"u1", "u2"}, 2, 2}};
  for (const auto& c : cases) {
    ListStore store;
    // Replaces the answers ListStore has scripted, and has to happen before the model is
    // connected.
    store.context.script("users -a", Users(c.users));
    store.context.script("users", Users(c.users));
    Obj::SpecListModel model(store.stash.get(), Obj::USER);
    store.attach(&model);
    model.setEmptyModelString("No users");
    model.connectToList();
    store.context.deliver();
    EXPECT_EQ(model.rowCount(), c.rows) << c.users.join(',').toStdString();
    EXPECT_EQ(model.adjustedRowCount(), c.adjusted) << c.users.join(',').toStdString();
    EXPECT_EQ(model.emptyModel(), c.users.isEmpty());
    // A filter the server refused empties the rows.
    emit model.list()->filterFailed();
    // The message row goes as well, so a refused filter can be told from a list that is empty.
    EXPECT_EQ(model.rowCount(), 0);
  }
}

// ---- the change, stream and client stream models

// A list row, and the same as the whole form's answer, so that the fields
// a row lacks read from it.
void ScriptForm(FakeContext& context, const QString& formCommand, const Op::TagDict& row) {
  context.script(formCommand, FakeContext::Answer{{row}, {}});
}

// Compared as text, "10" and "100" come before "9", and the range would run from 10 to 9. By
// number it runs from 9 to 100. A single change is asked for by its own number, without a range.
TEST(ChangeListModelTest, JobsAreAskedForOverTheNumericRangeAndAgainAfterAFetch) {
  const struct {
    QStringList changes;
    const char* fixes;
  } cases[] = {{{"9", "10", "100"}, "fixes //depot/...@>=9,@<=100"}, {{"42"}, "fixes //depot/...@42"}};
  for (const auto& c : cases) {
    SpecStore store;
    FakeContext::Answer rows;
    for (const QString& n : c.changes) {
      const Op::TagDict row = FormStore::Row({{"Change", n}, {"User", "u"}, {"Client", "ws"}, {"Date", "1"},
                                             {"Status", "submitted"}, {"Description", "d"}});
      rows.rows << row;
      ScriptForm(store.context, "describe -s " + n, row);
    }
    store.context.script("changes -s submitted -l -m 100 //depot/...", rows);
    store.context.script(c.fixes, FakeContext::Answer{{FormStore::Row({{"Job", "job1"}, {"Change", c.changes.last()}}),
                                                       FormStore::Row({{"Job", "job2"}, {"Change", c.changes.last()}})},
                                                      {}});
    Obj::ChangeListModel model(store.stash.get());
    store.attach(&model);
    const int jobs = ColumnOf(model, Obj::ChangeListModel::JobProperty());
    // Set before connecting, so that the first list command already carries the path and matches
    // the scripted line.
    model.setPathFilter(Op::QXPath::FromUnescapedPath("//depot/..."));
    model.connectToList();
    store.context.deliver();
    ASSERT_EQ(model.rowCount(), c.changes.size()) << store.context.commandLines().join('|').toStdString();
    // Showing the column does not ask for jobs; the cells stay invalid until computeJobs has been
    // answered.
    EXPECT_FALSE(model.index(0, jobs).data(Qt::DisplayRole).isValid());
    // Created after the first fill, so that it records the repaints caused by the jobs alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.computeJobs();
    // The second request arrives while the first is still open. It is not dropped but runs after
    // it, which gives the same command twice.
    model.computeJobs();
    store.context.deliver();
    EXPECT_EQ(store.commands("fixes"), QStringList({c.fixes, c.fixes}))
        << store.context.commandLines().join('|').toStdString();
    const QModelIndex last = model.index(model.index(model.getForm(c.changes.last()), 0).row(), jobs);
    EXPECT_EQ(last.data(Qt::DisplayRole).toString(), "job1, job2");
    // Only the cell of the change that fixes jobs is repainted.
    bool onlyThatCell = changed.count() > 0;
    for (const QVariantList& args : changed)
      onlyThatCell = onlyThatCell && args.at(0).toModelIndex() == last && args.at(1).toModelIndex() == last;
    EXPECT_TRUE(onlyThatCell) << changed.count();
    for (const QString& n : c.changes) {
      if (n == c.changes.last()) continue;
      EXPECT_FALSE(model.index(model.index(model.getForm(n), 0).row(), jobs).data(Qt::DisplayRole).isValid())
          << n.toStdString();
    }
  }
  EXPECT_TRUE(Obj::CompareAsInts("9", "10"));
  EXPECT_FALSE(Obj::CompareAsInts("100", "10"));
}

TEST(ChangeListModelTest, RevisionsOutsideThePathFilterAreGrey) {
  const struct {
    const char* filter;
    const char* path;
    bool grey;
  } cases[] = {{"//depot/a/...", "//depot/a/x.c", false}, {"//depot/a/...", "//depot/b/y.c", true},
               {"", "//depot/b/y.c", false}, {"//depot/a/*.c", "//depot/a/x.h", true}};
  for (const auto& c : cases) {
    SpecStore store;
    Obj::ChangeListModel model(store.stash.get());
    store.attach(&model);
    if (*c.filter) model.setPathFilter(Op::QXPath::FromUnescapedPath(c.filter));
    // The revision is put directly under the root, so its colour can be read without fetching the
    // files of a change.
    model.addObjectToRoot(store.stash->createFileRevision(c.path, "1"));
    const QVariant colour = model.index(0, 0).data(Qt::ForegroundRole);
    EXPECT_EQ(colour == QVariant(QColor(Qt::gray)), c.grey) << c.filter << " " << c.path;
  }
}

TEST(ClientStreamModelTest, TheStreamCellFetchesOnceUntilItsFetchReports) {
  SpecStore store;
  store.context.script("clients -m 100", FakeContext::Answer{{FormStore::Row({{"Client", "w1"}, {"Stream", "//s/dev"}}),
                                                              FormStore::Row({{"Client", "w2"}, {"Stream", "//s/bad"}})},
                                                             {}});
  ScriptForm(store.context, "client -o w1", FormStore::Row({{"Client", "w1"}, {"Stream", "//s/dev"}}));
  ScriptForm(store.context, "client -o w2", FormStore::Row({{"Client", "w2"}, {"Stream", "//s/bad"}}));
  Obj::ClientStreamModel model(store.stash.get());
  store.attach(&model);
  const int stream = ColumnOf(model, "Stream");
  model.connectToList();
  store.context.deliver();
  ASSERT_EQ(model.rowCount(), 2) << store.context.commandLines().join('|').toStdString();
  const auto cell = [&](const char* client) {
    return model.index(model.index(model.getForm(client), 0).row(), stream).data(Qt::DisplayRole).toString();
  };
  // One stream answers, the other fails.
  ScriptForm(store.context, "stream -o -v //s/dev",
             FormStore::Row({{"Stream", "//s/dev"}, {"Update", "1700000000"}, {"Name", "dev"}, {"Parent", "none"},
                             {"Type", "mainline"}}));
  store.context.script("stream -o -v //s/bad", FakeContext::Answer{{}, {FakeContext::Failure("no such stream")}});
  store.context.records.clear();
  // A view reads cells again at every repaint. Here both are read five times before any answer,
  // and each stream must be asked for once; otherwise painting would flood the server with
  // commands.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cell("w1"), "");
    EXPECT_EQ(cell("w2"), "");
  }
  EXPECT_EQ(store.commands("stream"), QStringList({"stream -o -v //s/dev", "stream -o -v //s/bad"}))
      << store.context.commandLines().join('|').toStdString();
  // The state is kept by client, not by stream, and it is still open because nothing has been
  // delivered yet.
  EXPECT_TRUE(model.isFetchingStream("w1"));
  store.context.deliver();
  EXPECT_TRUE(QxTest::WaitUntil([&] { return cell("w1") == "dev"; })) << cell("w1").toStdString();
  EXPECT_FALSE(model.isFetchingStream("w1"));
  store.context.deliver();
  // The failed fetch has reported by now and the cell is still empty. Reading it again must not
  // start another fetch, or a stream that cannot be read would be asked for at every repaint.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cell("w2"), "");
  store.context.deliver();
  EXPECT_EQ(store.commands("stream").filter("//s/bad").size(), 1)
      << store.context.commandLines().join('|').toStdString();
}

// ---- the stream hierarchy

struct StreamSpec {
  const char* path;
  // Either the path of another stream or "none" for one that stands at the top.
  const char* parent;
  const char* type;
  const char* options;
};

struct HierarchyStore : SpecStore {
  // The list answers with these streams, each of which also answers its
  // own fetch; listCommand "" scripts both the paged and the whole list.
  void streams(const QList<StreamSpec>& specs, const QString& listCommand = QString()) {
    FakeContext::Answer list;
    for (const StreamSpec& s : specs) {
      // The name is the last part of the path, so "//s/dev" is called "dev". Tree prints these
      // names, which is why the expected lists hold no paths.
      const Op::TagDict row = Row({{"Stream", s.path},
                                   {"Update", "1700000000"},
                                   {"Owner", "alice"},
                                   {"Name", QString(s.path).section('/', -1)},
                                   {"Parent", s.parent},
                                   {"Type", s.type},
                                   {"Options", s.options}});
      list.rows << row;
      // Each stream also answers for itself with the same fields, so a single fetch does not
      // contradict the list.
      ScriptForm(context, QStringLiteral("stream -o -v ") + s.path, row);
    }
    if (!listCommand.isEmpty()) {
      context.script(listCommand, list);
      return;
    }
    context.script("streams -m 100", list);
    context.script("streams", list);
  }
  // Makes a stream the list does not hold known, as an earlier fetch would.
  void known(const StreamSpec& s) {
    // The form is made in the stash and filled by hand. It is not marked as listed, so the model
    // can find it by path while the list does not have it.
    Ptr<Obj::Form> f = stash->formForID(Obj::STREAM, s.path);
    f->setValue("Stream", s.path);
    f->setValue("Name", QString(s.path).section('/', -1));
    f->setValue("Parent", s.parent);
    f->setValue("Type", s.type);
    f->setValue("Update", "1700000000");
    ScriptForm(context, QStringLiteral("stream -o -v ") + s.path,
               Row({{"Stream", s.path}, {"Update", "1700000000"}, {"Name", QString(s.path).section('/', -1)},
                    {"Parent", s.parent}, {"Type", s.type}}));
  }
};

// Three levels, main, dev and v, and a second mainline without children. The order is not the
// sorted one, so the expected trees also show that the model sorts.
const QList<StreamSpec> kFamily = {{"//s/main", "none", "mainline", "allsubmit unlocked"},
                                   {"//s/dev", "//s/main", "development", "ownersubmit locked"},
                                   {"//s/v", "//s/dev", "virtual", "allsubmit unlocked"},
                                   {"//s/m2", "none", "mainline", "allsubmit unlocked"}};

TEST(StreamHierarchyModelTest, FlatAtFirstNestedOnceRefetchedAndFlatAgain) {
  HierarchyStore store;
  store.streams(kFamily);
  Obj::StreamHierarchyModel model(store.stash.get());
  store.attach(&model);
  EXPECT_TRUE(model.isDrawFlat());
  model.connectToList();
  store.context.deliver();
  // In flat mode all four are top rows ordered by name, whatever their parents are.
  EXPECT_EQ(Tree(model), QStringList({"dev", "m2", "main", "v"})) << store.context.commandLines().join('|').toStdString();
  EXPECT_EQ(model.adjustedRowCount(), 4);

  // The stream columns of a flat row.
  const int devRow = model.index(model.getForm("//s/dev"), 0).row();
  // The parent column shows the parent's name and not its path, and the options "ownersubmit
  // locked" are shortened to "Owner".
  const struct {
    QString property;
    QVariant shown;
  } cells[] = {{Obj::StreamListModel::StreamNameProperty(), "dev"},
               {Obj::StreamListModel::StreamParentProperty(), "main"},
               {Obj::StreamListModel::StreamOptionProperty(), "Owner"},
               {"Type", Obj::StreamTypeTR("development")}};
  for (const auto& c : cells)
    EXPECT_EQ(model.index(devRow, ColumnOf(model, c.property)).data(Qt::DisplayRole), c.shown)
        << c.property.toStdString();

  store.context.records.clear();
  model.setDrawFlat(false);
  // Nesting needs every possible parent, so the list is fetched again without the limit of 100.
  EXPECT_EQ(store.commands("streams"), QStringList({"streams"}));
  EXPECT_EQ(store.stash->specListFetchMode(), 2);
  store.context.deliver();
  EXPECT_EQ(Tree(model), QStringList({"m2", "main", "main/dev", "main/dev/v"}));

  model.setDrawFlat(true);
  // Going back to flat needs no answer from the server: the rows are right before anything is
  // delivered.
  EXPECT_EQ(Tree(model), QStringList({"dev", "m2", "main", "v"}));
  for (int r = 0; r < model.rowCount(); ++r) EXPECT_EQ(model.rowCount(model.index(r, 0)), 0) << r;
}

TEST(StreamHierarchyModelTest, AncestorsOfAMatchShowGreyEvenWhenNotListed) {
  HierarchyStore store;
  // Only the development stream is listed; its mainline is known apart.
  store.streams({{"//s/dev", "//s/main", "development", "allsubmit unlocked"}}, "streams -F Name=dev");
  store.known({"//s/main", "none", "mainline", "allsubmit unlocked"});
  Obj::StreamHierarchyModel model(store.stash.get());
  store.attach(&model);
  // The query becomes part of the list command, "streams -F Name=dev", so the server leaves out
  // main and only the known form can supply it.
  model.filter()->setQuery(Query::ComparisonQuery("Name", Query::ComparisonTypeEqualTo, QVariant("dev")));
  model.connectToList();
  store.context.deliver();
  store.context.records.clear();
  model.setDrawFlat(false);
  store.context.deliver();
  ASSERT_EQ(Tree(model), QStringList({"main", "main/dev"})) << store.context.commandLines().join('|').toStdString();
  const QModelIndex main = model.index(0, 0);
  const QModelIndex dev = model.index(0, 0, main);
  // The ancestor is there to hold its child in place. Grey tells it apart from dev, which does
  // match the filter.
  EXPECT_EQ(main.data(Qt::ForegroundRole), QVariant(QColor(Qt::gray)));
  EXPECT_NE(dev.data(Qt::ForegroundRole), QVariant(QColor(Qt::gray)));
}

TEST(StreamHierarchyModelTest, ReparentingsTogetherRebuildOnce) {
  HierarchyStore store;
  store.streams({{"//s/main", "none", "mainline", ""},
                 {"//s/m2", "none", "mainline", ""},
                 {"//s/d1", "//s/main", "development", ""},
                 {"//s/d2", "//s/main", "development", ""},
                 {"//s/d3", "//s/main", "development", ""}});
  Obj::StreamHierarchyModel model(store.stash.get());
  store.attach(&model);
  model.connectToList();
  store.context.deliver();
  model.setDrawFlat(false);
  store.context.deliver();
  ASSERT_EQ(Tree(model), QStringList({"m2", "main", "main/d1", "main/d2", "main/d3"}));
  // The server now names another parent for each; their refreshes report
  // together.
  for (const char* path : {"//s/d1", "//s/d2", "//s/d3"})
    ScriptForm(store.context, QStringLiteral("stream -o -v ") + path,
               FormStore::Row({{"Stream", path}, {"Update", "1700000001"}, {"Name", QString(path).mid(4)},
                               {"Parent", "//s/m2"}, {"Type", "development"}}));
  // Measures the time from the first reported stream to the first rebuild, both on the same clock.
  QElapsedTimer clock;
  clock.start();
  qint64 firstReport = -1;
  qint64 rebuiltAt = -1;
  int reports = 0;
  QObject::connect(store.stash.get(), &Obj::Stash::objectUpdated, [&](Obj::Object* o) {
    // Other objects may report as well; counting them would put the start of the measured time too
    // early.
    if (o->objectType() != Obj::STREAM) return;
    ++reports;
    if (firstReport < 0) firstReport = clock.nsecsElapsed();
  });
  QSignalSpy rebuilds(&model, &Obj::SpecListModel::listUpdated);
  QObject::connect(&model, &Obj::SpecListModel::listUpdated, [&] {
    if (rebuiltAt < 0) rebuiltAt = clock.nsecsElapsed();
  });
  for (const char* path : {"//s/d1", "//s/d2", "//s/d3"})
    store.stash->formForID(Obj::STREAM, path)->validate(store.stash.get(), 0, true);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return rebuilds.count() > 0; }));
  EXPECT_GE(reports, 3);
  // A coarse timer may fire up to 5% early.
  EXPECT_GE(rebuiltAt - firstReport, 4750000) << (rebuiltAt - firstReport);
  EXPECT_FALSE(model.isRebuildPending());
  // The condition is never true, so this simply lets the event loop run for 50 ms. A second
  // rebuild would have its chance here, before the count is checked.
  QxTest::WaitUntil([] { return false; }, 50);
  EXPECT_EQ(rebuilds.count(), 1);
  EXPECT_EQ(Tree(model), QStringList({"m2", "m2/d1", "m2/d2", "m2/d3", "main"}));
}

// Three shapes are mixed: a stream that is its own parent, two that name each other, and one that
// hangs below such a pair. That Tree returns at all shows that the nesting is finite.
TEST(StreamHierarchyModelTest, ParentChainsThatLoopAreCut) {
  HierarchyStore store;
  store.streams({{"//s/main", "none", "mainline", ""},
                 {"//s/self", "//s/self", "development", ""},
                 {"//s/a", "//s/b", "development", ""},
                 {"//s/b", "//s/a", "development", ""},
                 {"//s/c", "//s/a", "development", ""}});
  Obj::StreamHierarchyModel model(store.stash.get());
  store.attach(&model);
  model.connectToList();
  store.context.deliver();
  model.setDrawFlat(false);
  store.context.deliver();
  QMap<QString, int> seen;
  // Counts rows by their last part, so the test does not fix whether a or b ends up on top.
  for (const QString& row : Tree(model)) ++seen[row.section('/', -1)];
  EXPECT_EQ(seen.value("self"), 0);
  // Cutting the loop must neither lose a stream nor show it twice: a, b and c appear once, while
  // the stream that is its own parent is left out.
  for (const char* name : {"main", "a", "b", "c"}) EXPECT_EQ(seen.value(name), 1) << name;
}

}  // namespace
