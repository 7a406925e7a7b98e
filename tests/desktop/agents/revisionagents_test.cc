// The fstat revision agent and the models it fills, against the fake
// context: what the agent asks and reports (deleted heads, files not in a
// label, unsubmitted adds, repeated paths), and the folder files and spec
// file models' batches, limits, grey rows, form switches and painted rows.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/agents/filemodel.h"
#include "desktop/agents/folderfilesmodel.h"
#include "desktop/agents/fstatrevisionagent.h"
#include "desktop/obj/change.h"
#include "desktop/obj/label.h"
#include "desktop/obj/job.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/text.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"

using Obj::Testing::FormStore;

namespace {

// Builds one record of an fstat answer, with edit as the head action unless told otherwise. A
// revision of 0 is used below for a file that was opened for add and not submitted.
Op::Fstat Head(const QString& depot, int rev, Op::FileOpenAction action = Op::FileAction_Edit) {
  Op::Fstat r;
  r.depotPath = depot;
  r.headRevision = rev;
  r.headAction = action;
  r.headChange = 7;
  return r;
}

// Puts the one argument into the error and wraps it as a message that the fake context can replay.
Op::Message Msg(const ErrorId& id, const char* arg) {
  Error e;
  e.Set(id) << arg;
  return Op::Message(&e, StringTranslator());
}

// What one run of the agent reported.
struct Reports {
  // Has to be made before run(), since an agent without paths is done before run() returns. The
  // handlers write through this, so the object must stay where it was built while the agent runs.
  explicit Reports(Obj::FstatRevisionAgent* agent) {
    QObject::connect(agent, &Obj::FstatRevisionAgent::fileListed,
                     [this](const QString& p, const QString& r, int a) { listed << QStringLiteral("%1#%2:%3").arg(p, r).arg(a); });
    QObject::connect(agent, &Obj::FstatRevisionAgent::noRevision,
                     [this](const Op::QXPath& p) { noRevision << p.qxEscapedPath(); });
    QObject::connect(agent, &Obj::FstatRevisionAgent::noSuchFile,
                     [this](const Op::QXPath& p) { noSuchFile << p.qxEscapedPath(); });
    // The revisions and objects are copied out here, while the agent is sure to exist, and not
    // after the wait.
    QObject::connect(agent, &Obj::FstatRevisionAgent::done, [this, agent](bool ok, const Obj::Agent&) {
      finished = true;
      success = ok;
      revisions = agent->revisions();
      for (const Ptr<Obj::FileRevision>& r : agent->revisionList()) objects << r->nameRevision();
    });
  }
  bool wait() { return QxTest::WaitUntil([this] { return finished; }); }
  QStringList listed, noRevision, noSuchFile, revisions, objects;
  bool finished = false;
  bool success = false;
};

TEST(FstatRevisionAgentTest, ReportsHeadsAndThePathsWithoutOne) {
  FormStore store(true, 31, false);
  // The paths stand in the order they were added, and //depot/b.c, which was added twice, is asked
  // for twice.
  const QString line =
      "fstat -Olp //depot/gone.c //depot/a.c@L //depot/new.c //depot/b.c //depot/b.c //depot/none.c //depot/c.c@ws";
  FakeContext::Answer answer;
  // Four records for seven paths; messages answer the other three. The head of gone.c is a delete
  // at revision 4, and new.c has revision 0.
  answer.fstats = {Head("//depot/gone.c", 4, Op::FileAction_Delete), Head("//depot/new.c", 0, Op::FileAction_Add),
                   Head("//depot/b.c", 2), Head("//depot/b.c", 2)};
  answer.messages = {Msg(MsgDm::ExATLABEL, "//depot/a.c@L"), Msg(MsgDm::ExFILE, "//depot/none.c"),
                     Msg(MsgDm::ExATHAVE, "//depot/c.c@ws")};
  store.context.script(line, answer);

  // Both passes have to report the same signals and revisions. The flag only decides whether
  // revisionList() holds objects too.
  for (bool objects : {false, true}) {
    auto* agent = new Obj::FstatRevisionAgent(store.stash.get());
    agent->setCreateRevisionObjects(objects);
    for (const char* p : {"//depot/gone.c", "//depot/a.c@L", "//depot/new.c", "//depot/b.c", "//depot/b.c",
                          "//depot/none.c", "//depot/c.c@ws"})
      agent->addPathArgument(Op::QXPath::FromQXEscapedPathWithLimit(p));
    Reports got(agent);
    agent->run();
    ASSERT_TRUE(got.wait());
    EXPECT_EQ(store.context.records.last().commandLine, line);
    EXPECT_TRUE(store.context.records.last().tagged);
    // The three paths without a head revision do not make the run a failure.
    EXPECT_TRUE(got.success);
    // Deleted at head still counts; the add never submitted does not.
    const QString edit = QString::number(Op::FileAction_Edit);
    EXPECT_EQ(got.listed, QStringList({"//depot/gone.c#4:5", "//depot/b.c#2:" + edit, "//depot/b.c#2:" + edit}));
    EXPECT_EQ(got.revisions, QStringList({"//depot/gone.c#4", "//depot/b.c#2", "//depot/b.c#2"}));
    // A file that is not in the label or not on the client goes to noRevision, while none.c, where
    // no such file is known, goes to noSuchFile.
    EXPECT_EQ(got.noRevision, QStringList({"//depot/a.c@L", "//depot/c.c@ws"}));
    EXPECT_EQ(got.noSuchFile, QStringList({"//depot/none.c"}));
    EXPECT_EQ(got.objects, objects ? got.revisions : QStringList());
  }
}

TEST(FstatRevisionAgentTest, NoPathsFinishAtOnceWithoutACommand) {
  FormStore store(true, 31, false);
  auto* agent = new Obj::FstatRevisionAgent(store.stash.get());
  Reports got(agent);
  agent->run();
  // There is no wait here: done has to come from within run(), with false because there was
  // nothing to ask.
  EXPECT_TRUE(got.finished);
  EXPECT_FALSE(got.success);
  EXPECT_TRUE(store.commands("fstat").isEmpty());
}

// A submitted change of n files whose describe answers every file.
Ptr<Obj::Change> ScriptChange(FormStore& store, const QString& number, int n) {
  Op::TagDict row;
  row.insert("Change", number);
  row.insert("Status", "submitted");
  for (int i = 0; i < n; ++i) {
    // The keys carry the file's index, as in depotFile0 and rev0. The number in the path is padded
    // to five digits, so index 1 gives //depot/f00001.c and the order of the texts is that of the
    // indexes.
    row.insert(QStringLiteral("depotFile%1").arg(i), QStringLiteral("//depot/f%1.c").arg(i, 5, 10, QLatin1Char('0')));
    row.insert(QStringLiteral("rev%1").arg(i), "1");
  }
  store.context.script("describe -s " + number, FakeContext::Answer{{row}, {}});
  return Ptr<Obj::Change>(new Obj::Change(store.stash.get(), number));
}

// The first and last row of each insertion.
QStringList Insertions(const QSignalSpy& spy) {
  QStringList out;
  // The signal's arguments are the parent, the first row and the last row, so 150 rows added after
  // the first 100 read 100-249.
  for (const QList<QVariant>& a : spy) out << QStringLiteral("%1-%2").arg(a[1].toInt()).arg(a[2].toInt());
  return out;
}

// The column of the file property, added when the file columns lack it.
int Column(Obj::BaseObjectModel* model, const QString& property) {
  // The index is looked up again after the column was appended, because a property without a
  // column gave a negative one.
  if (model->propertyIndex(property) < 0) model->appendUserColumn(property, property);
  return model->propertyIndex(property);
}

// Gives the model a tree item for each kind of object that its rows can hold in these tests:
// revisions, files, and the texts that stand for a limit or a path.
void Register(Obj::BaseObjectModel* model) {
  for (Obj::ObjectType t : {Obj::FILE_REVISION, Obj::TEXT, Obj::FILE})
    model->registerObjectHandler(t, new Obj::ObjectTreeItem(model->stash()));
}

TEST(FolderFilesModelTest, AChangeIsListedInGrowingBatchesWithinTheLimit) {
  // The first batch has up to 100 rows and a later one up to 1000: 250 splits into 100 and 150,
  // and 1101 into 100, 1000 and a last 1. A count equal to the limit is still listed. With 1001
  // files against 1000 there is no row at all, as no text for the limit is set here.
  const struct {
    int files;
    int limit;
    const char* insertions;
  } cases[] = {
      {250, 1000, "0-99 100-249"},
      {1101, 2000, "0-99 100-1099 1100-1100"},
      {0, 1000, ""},
      {1000, 1000, "0-99 100-999"},
      {1001, 1000, ""},
  };
  for (const auto& c : cases) {
    FormStore store(true, 31, false);
    store.stash->setMaxChangelistFileCount(c.limit);
    Obj::FolderFilesModel model(store.stash.get());
    Register(&model);
    Ptr<Obj::Change> change = ScriptChange(store, "12", c.files);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // done comes before the first row is inserted.
    int rowsAtDone = -1;
    QObject::connect(&model, &Obj::FolderFilesModel::done, [&] { rowsAtDone = model.rowCount(); });
    model.setForm(Ptr<Obj::Form>(change.get()));
    model.findRevisions();
    EXPECT_TRUE(model.loading());
    ASSERT_TRUE(QxTest::WaitUntil([&] { return rowsAtDone >= 0; })) << c.files;
    EXPECT_EQ(rowsAtDone, 0);
    EXPECT_FALSE(model.loading());
    // The batches follow done, yet no second wait is needed: all of them are in by the time
    // WaitUntil returns.
    EXPECT_EQ(Insertions(inserted).join(' '), c.insertions) << c.files;
    EXPECT_EQ(model.rowCount(), c.files <= c.limit ? c.files : 0);
  }
}

TEST(FolderFilesModelTest, AnOversizedChangeShowsTheLimitTextAndFiltersGreyOutsiders) {
  FormStore store(true, 31, false);
  store.stash->setMaxChangelistFileCount(2);
  Obj::FolderFilesModel model(store.stash.get());
  Register(&model);
  // The %1 takes the number of files, here 3, and not the limit of 2.
  model.setOverLimitText("%1 files");
  Ptr<Obj::Change> big = ScriptChange(store, "12", 3);
  model.setForm(Ptr<Obj::Form>(big.get()));
  QSignalSpy done(&model, &Obj::FolderFilesModel::done);
  model.findRevisions();
  // QSignalSpy's wait() looks for a new emission, so the same spy can also await the second
  // listing further down.
  ASSERT_TRUE(done.wait(5000));
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(dynamic_cast<Obj::Text*>(model.object(0).get())->text(), "3 files");

  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // The filter stays when the form changes. The two files of change 13 are judged by this path as
  // well, so f00000.c is grey and f00001.c is not.
  model.setFilterPaths({"//depot/f00001.c"});
  EXPECT_EQ(reset.size(), 1);
  // A text row is never grey.
  EXPECT_NE(model.data(model.index(0, 0), Qt::ForegroundRole), QVariant(QColor(Qt::gray)));

  Ptr<Obj::Change> two = ScriptChange(store, "13", 2);
  model.setForm(Ptr<Obj::Form>(two.get()));
  model.findRevisions();
  ASSERT_TRUE(done.wait(5000));
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.data(model.index(0, 0), Qt::ForegroundRole), QVariant(QColor(Qt::gray)));
  EXPECT_NE(model.data(model.index(1, 0), Qt::ForegroundRole), QVariant(QColor(Qt::gray)));
  // An empty list takes the filter away, and the first row loses its grey.
  model.setFilterPaths({});
  EXPECT_NE(model.data(model.index(0, 0), Qt::ForegroundRole), QVariant(QColor(Qt::gray)));

  // The first change no longer refills the model, nor does the second
  // once a label took its place.
  big->validate(store.stash.get(), 0, true);
  // Asserts that there was something to deliver, as the unchanged count would prove nothing
  // otherwise. A refill from the first change would leave one row, the text for the limit.
  ASSERT_TRUE(store.context.deliver());
  EXPECT_EQ(model.rowCount(), 2);
  // Setting the label leaves the two rows in place, because no new listing was asked for.
  model.setForm(Ptr<Obj::Form>(new Obj::Label(store.stash.get(), "L")));
  two->validate(store.stash.get(), 0, true);
  ASSERT_TRUE(store.context.deliver());
  EXPECT_EQ(model.rowCount(), 2);
  // Neither a change nor a label: no form, and a listing only clears.
  model.setForm(Ptr<Obj::Form>(new Obj::Job(store.stash.get(), "job1")));
  EXPECT_FALSE(model.form());
  model.findRevisions();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(FolderFilesModelTest, ALabelListsTheWholeDepotAtTheLabel) {
  FormStore store(true, 31, false);
  FakeContext::Answer answer;
  answer.fstats = {Head("//depot/a.c", 2), Head("//depot/b.c", 1)};
  // A label is asked for with one path over the whole depot, so the model needs no list of files
  // beforehand.
  store.context.script("fstat -Olp //...@L", answer);
  Obj::FolderFilesModel model(store.stash.get());
  Register(&model);
  model.setForm(Ptr<Obj::Form>(new Obj::Label(store.stash.get(), "L")));
  QSignalSpy done(&model, &Obj::FolderFilesModel::done);
  model.findRevisions();
  ASSERT_TRUE(done.wait(5000));
  EXPECT_EQ(store.commands("fstat"), QStringList({"fstat -Olp //...@L"}));
  ASSERT_EQ(model.rowCount(), 2);
  // A revision object built from the single string with #1 at its end has the same name as the
  // model's second row.
  EXPECT_EQ(model.object(1)->name(), Obj::FileRevision(store.stash.get(), "//depot/b.c#1").name());
  EXPECT_EQ(qobject_cast<Obj::FileRevision*>(model.object(0).get())->nameRevision(), "//depot/a.c#2");
}

TEST(SpecFileModelTest, RevisionEntriesGiveTheirPathsWithinTheLimit) {
  // The last # and what follows it are cut off, unless the # opens the entry: //d/h#1#2 becomes
  // //d/h#1, while #x stays whole. Two entries fit a limit of 2, and three give a single row with
  // their count. An empty list gives no rows.
  const struct {
    QStringList entries;
    int limit;
    QStringList rows;
  } cases[] = {
      {{"//d/f.c#3", "#x", "//d/g.c", "//d/h#1#2"}, 10, {"//d/f.c", "#x", "//d/g.c", "//d/h#1"}},
      {{"//d/a#1", "//d/b#1"}, 2, {"//d/a", "//d/b"}},
      {{"//d/a#1", "//d/b#1", "//d/c#1"}, 2, {"3 over"}},
      {{}, 2, {}},
  };
  for (const auto& c : cases) {
    FormStore store(true, 31, false);
    store.stash->setMaxChangelistFileCount(c.limit);
    Obj::SpecFileModel model(store.stash.get());
    model.setPropertyType(Obj::FILE);
    const int name = Column(&model, "name");
    model.setMaxFilesText("%1 over");
    QSignalSpy done(&model, &Obj::SpecFileModel::done);
    model.addFilesFromRevs(c.entries);
    // Checked without a wait, since done comes from within addFilesFromRevs(), for an empty list
    // too.
    EXPECT_EQ(done.size(), 1);
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) rows << dynamic_cast<Obj::Text*>(model.object(r).get())->text();
    EXPECT_EQ(rows, c.rows) << c.entries.join(' ').toStdString();
    if (rows == QStringList({"3 over"})) {
      // The row for the limit is only there to be read: it shows its text in the name column, but
      // it is neither selectable nor enabled and has no tooltip.
      EXPECT_EQ(model.flags(model.index(0, name)), Qt::NoItemFlags);
      EXPECT_EQ(model.data(model.index(0, name), Qt::DisplayRole).toString(), "3 over");
      EXPECT_FALSE(model.data(model.index(0, name), Qt::ToolTipRole).isValid());
    }
  }
}

TEST(FileModelTest, PathRowsAnswerFromThePathAndBecomeFilesWhenPainted) {
  FormStore store(true, 31, false);
  Obj::FileModel model(store.stash.get());
  Register(&model);
  model.setPropertyType(Obj::FILE);
  // Holds the model's column for each property in the order of the names below. The display and
  // sort lists of the cases use the same order, so the three have to change together.
  QVector<int> columns;
  for (const char* p : {"name", "Icon", "directoryPath", "localKind", "haveHeadRevision"})
    columns << Column(&model, p);
  model.addFiles({"//depot/dir/a.tar.gz", "/ws/sub/b", "plain"});
  ASSERT_EQ(model.rowCount(), 3);
  // Icon shows nothing but sorts by the file name, and haveHeadRevision shows nothing but sorts by
  // the directory. The kind is what follows the last dot, so a.tar.gz gives gz. A path without a
  // slash has no directory and sorts by its name in all five columns.
  const struct {
    int row;
    QStringList display;  // by column
    QStringList sort;
  } cases[] = {
      {0, {"a.tar.gz", "", "//depot/dir", "gz", ""}, {"a.tar.gz", "a.tar.gz", "//depot/dir", "gz", "//depot/dir"}},
      {1, {"b", "", "/ws/sub", "", ""}, {"b", "b", "/ws/sub", "", "/ws/sub"}},
      {2, {"plain", "", "", "", ""}, {"plain", "plain", "plain", "plain", "plain"}},
  };
  for (const auto& c : cases) {
    for (int col = 0; col < 5; ++col) {
      const QModelIndex i = model.index(c.row, columns[col]);
      // The null pointer marks a row that is still only a path. Reading its display and sort
      // values in this loop must not turn it into a file object.
      EXPECT_EQ(i.internalPointer(), nullptr);
      EXPECT_EQ(model.data(i, Qt::DisplayRole).toString(), c.display[col]) << c.row << "," << col;
      EXPECT_EQ(model.data(i, Obj::SortValueRole).toString(), c.sort[col]) << c.row << "," << col;
    }
    EXPECT_EQ(model.flags(model.index(c.row, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  }
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  const QModelIndex painted = model.index(0, columns[2]);
  // Asking for this role is what makes the file object. It takes the path's place in the same row,
  // so no insertion is signalled and the count stays at three, and findRow() and index() then lead
  // to the new object.
  model.data(painted, Obj::FetchObjectRole);
  EXPECT_TRUE(inserted.isEmpty());
  ASSERT_EQ(model.rowCount(), 3);
  ASSERT_EQ(model.object(0)->objectType(), Obj::FILE);
  EXPECT_EQ(model.object(0)->property("depotPath").toString(), "//depot/dir/a.tar.gz");
  EXPECT_EQ(model.findRow(model.object(0).get()), 0);
  EXPECT_EQ(model.index(0, 0).internalPointer(), model.object(0).get());
  // Only the row that was asked for changed; its neighbour is still a text.
  EXPECT_EQ(model.object(1)->objectType(), Obj::TEXT);
}

TEST(SpecFileModelTest, AChangeOrLabelFillsTheListAndALabelStopsTheChangesUpdates) {
  FormStore store(true, 31, false);
  Obj::SpecFileModel model(store.stash.get());
  QSignalSpy done(&model, &Obj::SpecFileModel::done);
  Ptr<Obj::Change> change = ScriptChange(store, "12", 3);
  model.setForm(Ptr<Obj::Form>(change.get()));
  model.fetchFiles();
  // fetchingFiles() is true from the call until done has come, which lets a caller tell an empty
  // list from one still on its way.
  EXPECT_TRUE(model.fetchingFiles());
  ASSERT_TRUE(done.wait(5000));
  EXPECT_FALSE(model.fetchingFiles());
  EXPECT_EQ(model.files(), QStringList({"//depot/f00000.c", "//depot/f00001.c", "//depot/f00002.c"}));
  EXPECT_EQ(model.rowCount(), 3);

  FakeContext::Answer answer;
  answer.fstats = {Head("//depot/x.c", 2)};
  store.context.script("fstat -Olp //...@L", answer);
  model.setForm(Ptr<Obj::Form>(new Obj::Label(store.stash.get(), "L")));
  model.fetchFiles();
  ASSERT_TRUE(done.wait(5000));
  EXPECT_EQ(model.files(), QStringList({"//depot/x.c"}));
  // The change's rows went with the new fetch.
  EXPECT_EQ(model.rowCount(), 1);
  // The change is validated again after the label took its place. One row and two done signals,
  // one for each fetch, show that the model no longer follows it.
  change->validate(store.stash.get(), 0, true);
  ASSERT_TRUE(store.context.deliver());
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(done.size(), 2);
}

}  // namespace
