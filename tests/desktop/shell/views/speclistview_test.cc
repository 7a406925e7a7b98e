// The shell's spec list view over spec models of the fake-context store:
// default columns and titles per list, the show commands on a change's
// files and on streams, the double-click choices on a pending change's
// files, and shelving and unshelving through agents with the error dialog.

#include "desktop/shell/views/speclistview.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "desktop/agents/shelveagents.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/doubleclicktranslator.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_obj.h"
#include "tests/desktop/shell/views/testutil_shellviews.h"

namespace {

using Obj::Testing::FormStore;
using ShellViewsTest::Append;
using ShellViewsTest::Model;
using ShellViewsTest::CommandRun;

// A shelved file that was moved from another path.
class MovedShelvedFile : public Obj::ShelvedFile {
 public:
  MovedShelvedFile(Obj::Stash* stash, const QString& path, const QString& change, const QString& from)
      : Obj::ShelvedFile(stash, path, change), from(from) {}
  // The unshelve test expects this path in the command next to the file's own.
  QString movedPath() const override { return from; }
  QString from;
};

// make() builds a view of a given list type over a new model, and pending() adds a filled change
// on top of it. The members change, files and shelved are set by pending() alone and point into
// its model, so they are of no use after another make().
struct SpecListViewTest : ShellViewsTest::ShellViewTest {
  void close() override {
    // The view works on the base fixture's workspace, so it is destroyed before that is closed.
    view.reset();
    ShellViewTest::close();
  }
  // Replaces the previous view, which lets one test go through several list types. The name
  // matters: the preference header takes it over as its own object name. The columns are
  // configured last, when the model is already set.
  Model* make(Obj::ObjectType type, const QStringList& columns = {}, const QString& name = "list") {
    view.reset(new Shell::SpecListView);
    view->setObjectName(name);
    view->init(workspace.get());
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Model* m = model(type, columns);
    view->setModel(view->createProxy(m));
    view->configureDefaultColumns();
    view->resize(500, 400);
    return m;
  }
  Obj::ObjectTreeItem* add(Model* m, Ptr<Obj::Object> o, Obj::ObjectTreeItem* parent = nullptr) {
    Obj::ObjectTreeItem* item = Append(*m, o, parent);
    // Expanded after each insertion, since a row under a collapsed parent has no visible rectangle
    // and a simulated click would miss it.
    view->expandAll();
    return item;
  }
  QModelIndex at(Model* m, Obj::ObjectTreeItem* item) const { return view->mapFromSource(m->index(item, 0)); }
  void select(Model* m, const QList<Obj::ObjectTreeItem*>& items) {
    QItemSelectionModel* sm = view->selectionModel();
    sm->clearSelection();
    // The first item replaces the selection and the others add to it, so the items are selected in
    // the order given and the last one is current. An empty list just clears the selection.
    for (int i = 0; i < items.size(); ++i)
      sm->setCurrentIndex(at(m, items[i]), (i == 0 ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                                               QItemSelectionModel::Rows);
  }
  Ptr<Obj::File> file(const QString& path, const QString& change) {
    Ptr<Obj::File> f = stash->createFile(path);
    // The change is written straight into the file's state. The tests also pass "default" and an
    // empty string here, for the default change and for no change.
    f->state()->change = change;
    return f;
  }
  // Pending change 12 with the files a.c and b.c and a shelved s.c.
  Model* pending() {
    Model* m = make(Obj::PENDING_CHANGE, {"Change", "User", "Description"});
    change = add(m, stash->formForID(Obj::PENDING_CHANGE, "12"));
    // Appended to the member and not assigned, so files[0] to files[2] are a.c, b.c and c.c only
    // if pending() runs once in a test.
    files << add(m, file("//depot/a/a.c", "12"), change) << add(m, file("//depot/a/b.c", "12"), change)
          << add(m, file("//depot/a/c.c", "12"), change);
    shelved = add(m, Ptr<Obj::Object>(new Obj::ShelvedFile(stash, "//depot/a/s.c", "12")), change);
    view->show();
    return m;
  }
  bool enabled(const StringID& id) {
    QAction action(nullptr);
    // The action starts in the state opposite to the flag. With the default true it starts
    // disabled, so an enabled result is the work of customizeAction(); with false it starts
    // enabled, which proves a disabled result in the same way.
    action.setEnabled(!initiallyEnabled);
    view->customizeAction(id, &action);
    lastText = action.text();
    return action.isEnabled();
  }

  std::unique_ptr<Shell::SpecListView> view;
  Obj::ObjectTreeItem* change = nullptr;
  QList<Obj::ObjectTreeItem*> files;
  Obj::ObjectTreeItem* shelved = nullptr;
  bool initiallyEnabled = true;
  QString lastText;
};

TEST_F(SpecListViewTest, EachListHasItsDefaultColumns) {
  const struct {
    Obj::ObjectType type;
    QStringList columns;
  } cases[] = {
      {Obj::USER, {"User", "Email", "FullName", "Access"}},
      {Obj::STREAM, {"StreamName", "Stream", "ParentStreamName", "Description", "Type"}},
      {Obj::BRANCH, {"Branch", "Access", "Owner"}},
      {Obj::CHANGE, {"Change", "Date", "User", "Description"}},
      {Obj::TYPEMAP, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // No columns are given to the model here, so the default columns follow from the list type
    // alone.
    make(c.type);
    EXPECT_EQ(view->defaultColumns(), c.columns);
  }
  // The header shows them, listed order first, and hides the rest.
  open();
  // The model's order differs from the default order on purpose, and Update is an extra column
  // that must end up hidden.
  Model* m = make(Obj::USER, {"User", "Update", "Access", "Email", "FullName"});
  Shell::PreferenceHeaderView* header = view->preferenceHeader();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->objectName(), QString("list"));
  QStringList shown;
  for (int v = 0; v < header->count(); ++v) {
    // The loop runs in the order seen on screen, while hiding and header data go by the model's
    // column, so the position is translated first.
    const int logical = header->logicalIndex(v);
    if (!header->isSectionHidden(logical)) shown << m->headerData(logical, Qt::Horizontal, Obj::PropertyHeaderRole).toString();
  }
  EXPECT_EQ(shown, QStringList({"User", "Email", "FullName", "Access"}));
  // This is the model's column: Email is fourth in the model, index 3, although it is shown
  // second.
  EXPECT_EQ(view->columnIndex("Email"), 3);
}

TEST_F(SpecListViewTest, AJobListTakesItsColumnsFromTheJobSpec) {
  // Owner and Date appear only in the second case, where the spec has neither Status nor a text
  // field. One of these is enough to leave them out: the third case gives Job and Status, the
  // fourth Job and Text.
  const struct {
    QStringList fields;
    QStringList columns;
  } cases[] = {
      {{"Job 101 word", "Status 102 select", "Description 105 text"}, {"Job", "Status", "Description"}},
      {{"Job 101 word", "Owner 103 word", "Date 104 date"}, {"Job", "Owner", "Date"}},
      {{"Job 101 word", "Status 102 select", "Owner 103 word", "Date 104 date"}, {"Job", "Status"}},
      {{"Job 101 word", "Owner 103 word", "Text 105 text"}, {"Job", "Text"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns.join(",").toStdString());
    open();
    store->context.script("spec -o job", FormStore::Spec(c.fields));
    make(Obj::JOB);
    EXPECT_EQ(view->defaultColumns(), c.columns);
    // The static function must give the same answer from type and stash, without a view.
    EXPECT_EQ(Shell::SpecListView::DefaultColumns(Obj::JOB, stash), c.columns);
  }
}

TEST_F(SpecListViewTest, ColumnTitlesFollowTheListAndTheServerLevel) {
  // Some titles depend on the server level. PasswordTimeout gets its title at 30 but not at 29,
  // while MaxLockTime has it at 29 already. For a row that is not given, the test only asks that
  // the title differs from the one listed.
  const struct {
    int version;
    Obj::ObjectType type;
    const char* property;
    const char* title;
    bool given;  // false: the model keeps a title of its own
  } cases[] = {
      {29, Obj::GROUP, "PasswordTimeout", "Password Expiration", false},
      {30, Obj::GROUP, "PasswordTimeout", "Password Expiration", true},
      {29, Obj::GROUP, "MaxLockTime", "Max Lock Time (msec)", true},
      {31, Obj::CHANGE, "User", "Submitted By", true},
      {31, Obj::CHANGE, "Date", "Date Submitted", true},
      {31, Obj::CHANGE, "Change", "Changelist", true},
      {29, Obj::CHANGE, "Type", "Access Type", false},
      {30, Obj::PENDING_CHANGE, "Type", "Access Type", true},
      {29, Obj::USER, "passwordChange", "Password Changed", false},
      {30, Obj::USER, "passwordChange", "Password Changed", true},
      {31, Obj::USER, "FullName", "Full Name", true},
      {31, Obj::STREAM, "Stream", "Stream Root", true},
      {31, Obj::STREAM, "Parent", "Parent Root", true},
      {31, Obj::STREAM, "Options", "", true},
      {31, Obj::LABEL, "Options", "", true},
      {31, Obj::CLIENT, "Options", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " at " + std::to_string(c.version));
    // The level is fixed when the store is opened, so each row needs a new one before its model is
    // made.
    open(c.version);
    Model* m = make(c.type, {"Change", c.property});
    if (c.given)
      EXPECT_EQ(title(m, c.property), QString(c.title));
    else
      EXPECT_NE(title(m, c.property), QString(c.title));
    if (QString(c.property) == "Options" && c.given) {
      // An empty title does not mean an empty header: the section shows a pixmap and answers
      // "Locked" under role 37. The client list is left out, as its title must not be empty.
      EXPECT_EQ(title(m, "Options", 37), QString("Locked"));
      EXPECT_FALSE(m->headerData(m->propertyIndex("Options"), Qt::Horizontal, Qt::DecorationRole)
                       .value<QPixmap>().isNull());
    }
  }
}

TEST_F(SpecListViewTest, ShowInWorkspaceWantsAFileThatIsNotOpenedForDelete) {
  Model* m = pending();
  Ptr<Obj::Object> a = files[0]->object();
  // Changed on the object that is already in the list, so the view has to read the open action
  // when asked and not when the row was added.
  qobject_cast<Obj::File*>(a.get())->state()->openAction = Op::FileAction_Delete;
  select(m, {files[0]});
  EXPECT_FALSE(enabled(CMD_SHOW_IN_WORKSPACE));
  EXPECT_TRUE(enabled(CMD_SHOW_IN_DEPOT));
  // One file that is not opened for delete is enough to enable the command for a mixed selection.
  select(m, {files[0], files[1]});
  EXPECT_TRUE(enabled(CMD_SHOW_IN_WORKSPACE));
  select(m, {files[1]});
  EXPECT_TRUE(enabled(CMD_SHOW_IN_WORKSPACE));
  // A change is not a file, so selecting it alone offers nothing to show, just like an empty
  // selection.
  select(m, {change});
  EXPECT_FALSE(enabled(CMD_SHOW_IN_DEPOT));
  view->selectionModel()->clearSelection();
  EXPECT_FALSE(enabled(CMD_SHOW_IN_DEPOT));
  // A shelved file without a workspace path is not in the workspace.
  select(m, {shelved});
  EXPECT_TRUE(enabled(CMD_SHOW_IN_DEPOT));
  EXPECT_FALSE(enabled(CMD_SHOW_IN_WORKSPACE));

  // Showing a shelved file in the depot hands its depot file to the
  // workspace's selection.
  Gui::SelectionManager* selection = workspace->selectionManager();
  QStringList heard;
  QObject::connect(selection, &Gui::SelectionManager::itemSelected, [&] {
    for (const Ptr<Obj::Object>& o : selection->currentObjects()) heard << o->name() + ":" + QString::number(o->objectType());
  });
  EXPECT_TRUE(view->handleCommand(CMD_SHOW_IN_DEPOT, QVariant()));
  ASSERT_TRUE(selection->selectedObject());
  // What arrives is an ordinary file with the shelved file's depot path, and not the shelved file
  // object from the list.
  EXPECT_EQ(selection->selectedObject()->objectType(), Obj::FILE);
  EXPECT_EQ(qobject_cast<Obj::File*>(selection->selectedObject().get())->depotPath(), QString("//depot/a/s.c"));
  // Nothing selected: nothing to show, and the command is still taken.
  view->selectionModel()->clearSelection();
  // Removes the file left by the previous step; otherwise the check below would find that one and
  // could not show that nothing was handed over.
  selection->reset();
  EXPECT_TRUE(view->handleCommand(CMD_SHOW_IN_DEPOT, QVariant()));
  EXPECT_FALSE(selection->selectedObject());
}

TEST_F(SpecListViewTest, AStreamListShowsOneStreamInTheDepotTree) {
  Model* m = make(Obj::STREAM);
  Obj::ObjectTreeItem* main = add(m, stash->formForID(Obj::STREAM, "//streams/main"));
  Obj::ObjectTreeItem* dev = add(m, stash->formForID(Obj::STREAM, "//streams/dev"));
  for (const StringID& id : {CMD_SHOW_IN_DEPOT, CMD_SHOW_IN_WORKSPACE}) {
    SCOPED_TRACE(id.bytes().constData());
    view->selectionModel()->clearSelection();
    // Starts from an enabled action for the two refusals, no stream and two streams. It is turned
    // back to true below, so that the single stream has to enable a disabled one.
    initiallyEnabled = false;
    EXPECT_FALSE(enabled(id));
    select(m, {main, dev});
    EXPECT_FALSE(enabled(id));
    select(m, {dev});
    initiallyEnabled = true;
    EXPECT_TRUE(enabled(id));
    // Both commands get the same text in a stream list, including the one named for the workspace.
    EXPECT_EQ(lastText, QString("&Show In Depot Tree"));
  }
  EXPECT_FALSE(view->recognizesCommand(CMD_SHOW_IN_PENDING));
  make(Obj::PENDING_CHANGE);
  EXPECT_FALSE(view->recognizesCommand(CMD_SHOW_IN_PENDING));
}

// A double click as the mouse makes it: a press, then the double click.
void DoubleClick(QAbstractItemView* v, const QModelIndex& index) {
  const QPoint p = v->visualRect(index).center();
  // Item views receive mouse events on their viewport, and visualRect() is in viewport
  // coordinates, so the point needs no conversion.
  QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseDClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, p);
}
// Only the double click, which leaves a larger selection as it is.
void DoubleClickOnly(QAbstractItemView* v, const QModelIndex& index) {
  const QPoint p = v->visualRect(index).center();
  // Built by hand because the plain click in DoubleClick() would first reduce a selection of
  // several rows to the one under the mouse.
  QMouseEvent e(QEvent::MouseButtonDblClick, p, v->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier);
  QApplication::sendEvent(v->viewport(), &e);
}

TEST_F(SpecListViewTest, DoubleClicksOnAPendingChangesFilesRunTheChosenCommand) {
  std::vector<CommandRun> runs;
  Gui::CommandHandlerMap map;
  // Handlers are registered for more commands than the table expects, so a wrong choice is
  // recorded as well instead of passing unnoticed.
  for (const StringID& id : {CMD_SUBMIT, CMD_DIFF_AGAINST_FILE, CMD_DIFF_AGAINST_WORKSPACE, CMD_REVISION_HISTORY,
                             CMD_UNSHELVE, CMD_SHELVE, CMD_REVERT})
    map.registerHandler(id, new ShellViewsTest::RecordingHandler(&runs));
  Model* m = pending();
  // The signal tells whether the base class handled the double click: one emission when it did,
  // none when the view ran a command in its place.
  QSignalSpy plain(view.get(), &QAbstractItemView::doubleClicked);

  // The default choices run nothing of this view's: the base double click.
  for (Obj::ObjectTreeItem* row : {files[0], shelved, change}) {
    plain.clear();
    DoubleClick(view.get(), at(m, row));
    EXPECT_EQ(plain.size(), 1);
  }
  // The message is evaluated only if the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(runs.empty()) << runs.front().command.toStdString();

  // A preference is looked up among the choices for its own kind of file. "DiffWorkspace" works
  // for a shelved file, but on a pending file it matches nothing and the base double click runs;
  // the same goes for "SubmitFile" on a shelved file.
  const struct {
    const char* pendingFile;
    const char* shelvedFile;
    bool startWithShelved;
    const char* command;  // null: the base double click
  } cases[] = {
      {"SubmitFile", "Open", false, "submit"},
      {"ShowFileHistory", "Open", false, "showRevisionHistory"},
      {"RevertFile", "Open", false, "revert"},
      {"SubmitFile", "DiffSource", true, "diffAgainstFile"},
      {"SubmitFile", "DiffWorkspace", true, "diffAgainstWorkspace"},
      {"DiffWorkspace", "Open", false, nullptr},  // a shelved file's word on a file
      {"SubmitFile", "SubmitFile", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pendingFile) + "/" + c.shelvedFile);
    // Both preferences are written for each case, so none is left over from the case before.
    Prefs::SetValue<QString>(Prefs::FQ(Gui::DOUBLECLICK_PENDING_FILE), c.pendingFile);
    Prefs::SetValue<QString>(Prefs::FQ(Gui::DOUBLECLICK_SHELVED_FILE), c.shelvedFile);
    runs.clear();
    plain.clear();
    Obj::ObjectTreeItem* row = c.startWithShelved ? shelved : files[0];
    DoubleClick(view.get(), at(m, row));
    if (!c.command) {
      EXPECT_TRUE(runs.empty());
      EXPECT_EQ(plain.size(), 1);
      continue;
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].command, QString(c.command));
    EXPECT_EQ(runs[0].objects, QStringList({c.startWithShelved ? "s.c" : "a.c"}));
    // The command carries no data; the files alone tell the handler what to work on.
    EXPECT_FALSE(runs[0].data.isValid());
    EXPECT_EQ(plain.size(), 0);
  }

  // One submit carries the three selected files.
  Prefs::SetValue<QString>(Prefs::FQ(Gui::DOUBLECLICK_PENDING_FILE), "SubmitFile");
  runs.clear();
  select(m, {files[0], files[1], files[2]});
  // The double click lands on b.c, yet the command must get all three files in order of selection,
  // and in one run instead of three.
  DoubleClickOnly(view.get(), at(m, files[1]));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].command, QString("submit"));
  EXPECT_EQ(runs[0].objects, QStringList({"a.c", "b.c", "c.c"}));

  // Other lists keep the base handling.
  Model* other = make(Obj::CHANGE, {"Change", "Date", "User", "Description"});
  Obj::ObjectTreeItem* submitted = add(other, stash->formForID(Obj::CHANGE, "7"));
  Obj::ObjectTreeItem* revision = add(other, stash->createFile("//depot/a/a.c"), submitted);
  view->show();
  runs.clear();
  DoubleClick(view.get(), at(other, revision));
  EXPECT_TRUE(runs.empty());
}

TEST_F(SpecListViewTest, ShelvingTheDefaultChangeRunsTheCommandAndANumberedOneAnAgent) {
  std::vector<CommandRun> runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_SHELVE, new ShellViewsTest::RecordingHandler(&runs));
  store->workspace("/ws", QString(), stash);
  make(Obj::PENDING_CHANGE);
  // Files of the default change have no number to shelve under, so they go to the command handler
  // together, and no shelve may be sent to the server.
  const QVector<Ptr<Obj::Object>> defaults = {file("//depot/a/a.c", "default"), file("//depot/a/b.c", "default")};
  view->shelveFiles(defaults);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].command, QString("shelve"));
  EXPECT_EQ(runs[0].objects, QStringList({"a.c", "b.c"}));
  EXPECT_TRUE(store->commands("shelve").isEmpty());

  runs.clear();
  view->shelveFiles({file("//depot/a/a.c", "1234"), file("//depot/b/c d.c", "1234")});
  EXPECT_TRUE(runs.empty());
  // Both files share one command. The arguments are joined with spaces here, so "//depot/b/c d.c"
  // is a single path that contains a space.
  EXPECT_EQ(store->commands("shelve"), QStringList({"shelve -f -c 1234 //depot/a/a.c //depot/b/c d.c"}));
  // Files of no change are nobody's to shelve.
  view->shelveFiles({file("//depot/a/e.c", "")});
  view->shelveFiles({});
  // Still the one command from the numbered change: neither the file without a change nor the
  // empty list added another.
  EXPECT_EQ(store->commands("shelve").size(), 1);
  EXPECT_TRUE(runs.empty());
}

TEST_F(SpecListViewTest, UnshelvingPutsEachFileBackIntoItsOwnChange) {
  store->workspace("/ws", QString(), stash);
  make(Obj::PENDING_CHANGE);
  // The files are grouped by change: a.c and b.c go out together for 7, although other files stand
  // between them. The moved file for 9 is sent with both its paths. skipped.c is a plain file and
  // not a shelved one, so it appears in no command.
  view->unshelveFiles({Ptr<Obj::Object>(new Obj::ShelvedFile(stash, "//depot/a/a.c", "7")),
                       Ptr<Obj::Object>(new MovedShelvedFile(stash, "//depot/a/new.c", "9", "//depot/a/old.c")),
                       stash->createFile("//depot/a/skipped.c"),
                       Ptr<Obj::Object>(new Obj::ShelvedFile(stash, "//depot/a/b.c", "7"))});
  QStringList sent = store->commands("unshelve");
  // Sorted because the order in which the changes are sent is not part of what is tested.
  sent.sort();
  EXPECT_EQ(sent, QStringList({"unshelve -s 7 -c 7 //depot/a/a.c //depot/a/b.c",
                               "unshelve -s 9 -c 9 //depot/a/new.c //depot/a/old.c"}));
}

TEST_F(SpecListViewTest, OnlyFailedFilesBringUpTheErrorDialog) {
  store->workspace("/ws", QString(), stash);
  make(Obj::PENDING_CHANGE);
  view->show();
  QStringList dialogs;
  // A modal dialog would hold up the test, so the watcher closes it after reading it. Label texts
  // are collected before those of the text edits, which puts the message ahead of the file list in
  // the joined string.
  GuiTest::ModalWatch watch([&](QWidget* modal) {
    QStringList texts;
    for (QLabel* l : modal->findChildren<QLabel*>()) texts << l->text();
    for (QTextEdit* e : modal->findChildren<QTextEdit*>()) texts << e->toPlainText();
    dialogs << texts.join("|");
    modal->close();
  });
  // A shelve that failed without a file reason, and an unshelve that
  // succeeded: no dialog.
  store->context.script("shelve -f -c 1234 //depot/a/a.c", FakeContext::Answer{{}, {}});
  view->shelveFiles({file("//depot/a/a.c", "1234")});
  view->unshelveFiles({Ptr<Obj::Object>(new Obj::ShelvedFile(stash, "//depot/a/b.c", "7"))});
  // The fake answers are delivered by hand, and the short wait gives a dialog time to appear; its
  // absence means nothing before that.
  store->context.deliver();
  QTest::qWait(50);
  EXPECT_EQ(watch.seen(), 0);
  // Failed files are listed under the message.
  store->context.script("shelve -f -c 1234 //depot/a/m.c",
                        FakeContext::Answer{{}, {Obj::Testing::Msg(MsgDm::MoveNoMatch, "//depot/a/m.c", "to", "//depot/a/n.c")}});
  // The scripted command above must match word for word what this call sends, or the failure would
  // not be returned.
  view->shelveFiles({file("//depot/a/m.c", "1234")});
  // The count was 0 up to here, so reaching 1 means this failure alone brought up a dialog.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return watch.seen() == 1; }, 5000));
  // value(0) gives an empty string if nothing was recorded, so the comparison fails instead of
  // reading past the end.
  EXPECT_EQ(dialogs.value(0).toStdString(),
            "Unable to shelve files:|//depot/a/m.c (can't shelve moved file without counterpart)");
}

}  // namespace
