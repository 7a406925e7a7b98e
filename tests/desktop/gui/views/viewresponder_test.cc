// The view responder over a tree view with a plain sort and filter proxy:
// selections by object, by index and from another view, the selection
// signal, Return, Enter and Ctrl+Tab, double clicks by object kind, the
// context menu's refusals, the commands it enables and runs, copying rows
// and spec forms, arming and starting drags with what they carry, and the
// drag-and-drop events.

#include "desktop/gui/views/viewresponder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "desktop/gui/commandids.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/form.h"
#include "desktop/obj/group.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/views/testutil_responder.h"

namespace {

using Obj::Testing::FormStore;
using ResponderTest::Fixture;

QStringList Names(const QVector<Ptr<Obj::Object>>& objects) {
  QStringList out;
  for (const Ptr<Obj::Object>& o : objects) out << (o ? o->name() : QStringLiteral("null"));
  return out;
}

QStringList SelectedNames(Fixture& f) {
  QStringList out;
  for (const QModelIndex& i : f.view->selectionModel()->selectedRows(0)) out << i.data().toString();
  return out;
}

// Closes any popup that opens, so that a menu shown by mistake fails the
// test instead of hanging it.
struct PopupGuard {
  PopupGuard() {
    QObject::connect(&poll, &QTimer::timeout, [this] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        ++shown;
        popup->close();
      }
    });
    poll.start(10);
  }
  QTimer poll;
  int shown = 0;
};

TEST(ViewResponderTest, SelectionsByObjectFollowTheSelectionMode) {
  Fixture f;
  Ptr<Obj::Object> a = f.add(f.stash->createFile("//d/a.c"));
  Ptr<Obj::Object> b = f.add(f.stash->createFile("//d/b.c"));
  Ptr<Obj::Object> c = f.add(f.stash->createFile("//d/c.c"));
  f.view->setCurrentIndex(f.at(b));
  f.responder()->setCurrentSelections({a, c});
  EXPECT_EQ(f.view->currentIndex(), f.at(b)) << "a single-selection view is left alone";
  EXPECT_EQ(SelectedNames(f), QStringList{"b.c"});

  f.multi();
  f.responder()->setCurrentSelections({c, a});
  EXPECT_EQ(Names(f.responder()->currentSelections()), QStringList({"c.c", "a.c"}));
  EXPECT_EQ(SelectedNames(f), QStringList({"c.c", "a.c"}));
  f.responder()->setCurrentSelections(QVector<Ptr<Obj::Object>>());
  EXPECT_FALSE(f.view->selectionModel()->hasSelection());
  EXPECT_FALSE(f.view->currentIndex().isValid());
  EXPECT_TRUE(f.responder()->currentSelections().isEmpty());
}

TEST(ViewResponderTest, ObjectsSelectedInAViewOfSeveralColumnsReadBackWhole) {
  Fixture f(2);
  f.multi();
  Ptr<Obj::Object> a = f.add(f.stash->createFile("//d/a.c"));
  Ptr<Obj::Object> b = f.add(f.stash->createFile("//d/b.c"));
  ASSERT_EQ(f.proxy.columnCount(), 2);
  f.responder()->setCurrentSelections({a, b});
  EXPECT_EQ(Names(f.responder()->currentSelections()), QStringList({"a.c", "b.c"}));
}

TEST(ViewResponderTest, SelectItemReportsWhyItFailed) {
  Fixture f;
  Ptr<Obj::Object> a = f.add(f.stash->createFile("//d/a.c"));
  Ptr<Obj::Object> hidden = f.add(f.stash->createFile("//d/hidden.c"));
  f.proxy.setFilterRegularExpression(QStringLiteral("^a"));
  ASSERT_EQ(f.proxy.rowCount(), 1);
  f.view->setCurrentIndex(f.at(a));

  Gui::SelectResultCode code = Gui::SelectResult_Selected;
  EXPECT_FALSE(f.responder()->selectItem(hidden, &code));
  EXPECT_EQ(code, Gui::SelectResult_FilteredOut);
  EXPECT_EQ(SelectedNames(f), QStringList{"a.c"});
  EXPECT_FALSE(f.responder()->selectItem(f.stash->createFile("//d/elsewhere.c"), &code));
  EXPECT_EQ(code, Gui::SelectResult_NotInModel);
  EXPECT_FALSE(f.responder()->selectItem(hidden, nullptr));

  f.view->selectionModel()->clear();
  EXPECT_TRUE(f.responder()->selectItem(a, &code));
  EXPECT_EQ(code, Gui::SelectResult_Selected);
  EXPECT_EQ(f.view->currentIndex(), f.at(a));
  EXPECT_EQ(SelectedNames(f), QStringList{"a.c"});

  ResponderTest::View fresh;
  fresh.setModel(&f.proxy);
  fresh.responder->init(f.workspace.get());
  EXPECT_FALSE(fresh.responder->selectItem(a, &code));
  EXPECT_EQ(code, Gui::SelectResult_NoSelectionModel);
  EXPECT_FALSE(fresh.responder->selectByIndex(f.at(a), QItemSelectionModel::Select));

  // Rows that are not objects of an object model have no row to find.
  QStandardItemModel plain;
  plain.appendRow(new QStandardItem(QStringLiteral("a.c")));
  ResponderTest::View other;
  other.setModel(&plain);
  other.responder->setModel();
  EXPECT_FALSE(other.responder->selectItem(a, &code));
  EXPECT_EQ(code, Gui::SelectResult_NotInModel);
}

TEST(ViewResponderTest, TheSelectionOfAnotherViewIsCopiedThroughBothProxies) {
  Fixture f;
  f.multi();
  Ptr<Obj::Object> a = f.add(f.stash->createFile("//d/a.c"));
  Ptr<Obj::Object> b = f.add(f.stash->createFile("//d/b.c"));
  Ptr<Obj::Object> c = f.add(f.stash->createFile("//d/c.c"));
  f.proxy.sort(0, Qt::AscendingOrder);
  QSortFilterProxyModel reversed;
  reversed.setSourceModel(f.model.get());
  reversed.sort(0, Qt::DescendingOrder);
  ResponderTest::View other;
  other.setModel(&reversed);
  other.setSelectionMode(QAbstractItemView::ExtendedSelection);
  const QModelIndex first = reversed.mapFromSource(f.model->index(a, 0));
  const QModelIndex last = reversed.mapFromSource(f.model->index(c, 0));
  other.selectionModel()->select(first, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  other.selectionModel()->select(last, QItemSelectionModel::Select | QItemSelectionModel::Rows);

  f.responder()->setCurrentSelections(other.selectionModel());
  QStringList names = Names(f.responder()->currentSelections());
  names.sort();
  EXPECT_EQ(names, QStringList({"a.c", "c.c"}));
  EXPECT_FALSE(f.view->selectionModel()->isRowSelected(f.at(b).row(), QModelIndex()));
}

TEST(ViewResponderTest, OnlySelectionsTheResponderDidNotMakeAreSignalled) {
  Fixture f;
  f.multi();
  Ptr<Obj::Object> a = f.add(f.stash->createFile("//d/a.c"));
  Ptr<Obj::Object> b = f.add(f.stash->createFile("//d/b.c"));
  QSignalSpy spy(f.responder(), &Gui::ViewResponder::selectionChanged);
  f.responder()->setCurrentSelections({a});
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(Names(f.responder()->currentSelections()), QStringList{"a.c"});

  f.view->selectionModel()->select(f.at(b), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(Names(f.responder()->currentSelections()), QStringList{"b.c"}) << "the cache went with the change";
}

// The user's answer to a double click or Return on the row's object.
TEST(ViewResponderTest, DoubleClicksRunTheCommandOfTheObjectsKind) {
  Fixture f;
  QStringList runs;
  Gui::CommandHandlerMap map;
  for (const StringID* id : {&CMD_OPEN_SPEC, &CMD_SUBMIT, &CMD_OPEN_FILE})
    map.registerHandler(*id, new ResponderTest::RecordingHandler(&runs));
  Ptr<Obj::Form> user = f.stash->formForID(Obj::USER, "ann");
  user->setValue("Access", QStringLiteral("2026/12/01 10:00:00"));
  Ptr<Obj::Form> members = f.stash->formForID(Obj::GROUP, "staff");
  qobject_cast<Obj::Group*>(members.get())->setUsers({"ann"});
  Ptr<Obj::PendingChange> mine = Obj::PendingChange::Create(f.stash, "12");
  mine->setValue("User", QStringLiteral("alice"));
  mine->setValue("Client", QStringLiteral("ws"));
  Ptr<Obj::PendingChange> theirs = Obj::PendingChange::Create(f.stash, "13");
  theirs->setValue("User", QStringLiteral("bob"));
  theirs->setValue("Client", QStringLiteral("ws2"));
  const struct {
    const char* what;
    Ptr<Obj::Object> object;
    const char* run;  // null: nothing runs
  } cases[] = {
      {"user without access", Ptr<Obj::Object>(f.stash->formForID(Obj::USER, "nobody").get()), nullptr},
      {"user", Ptr<Obj::Object>(user.get()), "openSpec ann"},
      {"empty group", Ptr<Obj::Object>(f.stash->formForID(Obj::GROUP, "none").get()), nullptr},
      {"group", Ptr<Obj::Object>(members.get()), "openSpec staff"},
      {"own pending change", Ptr<Obj::Object>(mine.get()), "submit 12"},
      {"another's pending change", Ptr<Obj::Object>(theirs.get()), "openSpec 13"},
      {"workspace", Ptr<Obj::Object>(f.stash->formForID(Obj::CLIENT, "ws1").get()), "openSpec ws1"},
      {"file", Ptr<Obj::Object>(f.stash->createFile("//d/a.c").get()), "openFile a.c"},
      {"revision", Ptr<Obj::Object>(f.stash->createFileRevision("//d/a.c", "3").get()), "openFile"},
      {"folder", Ptr<Obj::Object>(f.stash->createDirectory("//d/sub").get()), nullptr},
      {"text", f.named(Obj::TEXT, "t"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.add(c.object);
    runs.clear();
    f.responder()->handleDoubleClicked(f.at(c.object));
    if (!c.run) {
      EXPECT_TRUE(runs.isEmpty()) << runs.join('|').toStdString();
      continue;
    }
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs.first().startsWith(c.run)) << runs.first().toStdString();
  }

  // Return and Enter run the current row's command; on no row they are
  // still taken.
  runs.clear();
  f.view->setCurrentIndex(f.at(Ptr<Obj::Object>(mine.get())));
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    EXPECT_TRUE(f.responder()->handleKeyEvent(&press));
  }
  EXPECT_EQ(runs, QStringList({"submit 12", "submit 12"}));
  runs.clear();
  f.view->selectionModel()->clear();
  ASSERT_FALSE(f.view->currentIndex().isValid());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  EXPECT_TRUE(f.responder()->handleKeyEvent(&press));
  EXPECT_TRUE(runs.isEmpty());
}

TEST(ViewResponderTest, CtrlTabGoesToTheParentsOffTheMac) {
  Fixture f;
  const struct {
    int platform;
    bool consumed;
  } cases[] = {{0, true}, {1, false}, {2, true}};
  for (const auto& c : cases) {
    QxTest::ScopedPlatformID id(c.platform);
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
      press.accept();
      EXPECT_EQ(f.responder()->handleKeyEvent(&press), c.consumed) << c.platform;
      EXPECT_EQ(press.isAccepted(), !c.consumed) << c.platform;
    }
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_FALSE(f.responder()->handleKeyEvent(&plain));
  }
}

TEST(ViewResponderTest, NoMenuOnEmptySpaceNorForARowWhoseObjectIsNotValid) {
  Fixture f;
  f.view->resize(300, 200);
  Ptr<Obj::Object> a = f.add(f.stash->createFile("//d/a.c"));
  Ptr<Obj::Object> b = f.add(f.stash->createFile("//d/b.c"));
  ASSERT_FALSE(b->isValid());
  f.view->setCurrentIndex(f.at(a));
  PopupGuard guard;

  QContextMenuEvent empty(QContextMenuEvent::Mouse, QPoint(5, 190), f.view->mapToGlobal(QPoint(5, 190)));
  empty.accept();
  f.responder()->contextMenuEvent(&empty);
  EXPECT_FALSE(empty.isAccepted());
  EXPECT_EQ(f.view->currentIndex(), f.at(a));

  const QPoint onB = f.view->visualRect(f.at(b)).center();
  QContextMenuEvent row(QContextMenuEvent::Mouse, onB, f.view->mapToGlobal(onB));
  row.ignore();
  f.responder()->contextMenuEvent(&row);
  EXPECT_TRUE(row.isAccepted());
  EXPECT_EQ(f.view->currentIndex(), f.at(b));
  EXPECT_EQ(guard.shown, 0);
  EXPECT_FALSE(Gui::RowAllowsContextMenu(f.at(b)));
  b->markValid(true);
  EXPECT_TRUE(Gui::RowAllowsContextMenu(f.at(b)));
}

// Folders by the views' folder item, anything else by a bare tree item
// that is none of the views' row items.
class MixedRoot : public Gui::Object {
 public:
  using Gui::Object::Object;
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object> object) override {
    if (object && object->objectType() == Obj::DIRECTORY) return new Gui::Directory(stash());
    return new Obj::ObjectTreeItem(stash());
  }
};

// The row's own item decides: a folder row offers a menu before its data
// comes, a row whose item is no row item neither offers one nor counts as
// holding an object.
TEST(ViewResponderTest, TheRowItemDecidesOnTheMenuAndTheObject) {
  Fixture f;
  f.model->setRootItem(new MixedRoot(f.stash));
  Ptr<Obj::Object> folder = f.add(f.stash->createDirectory("//d/sub"));
  Ptr<Obj::Object> file = f.add(f.stash->createFile("//d/a.c"));
  file->markValid(true);
  ASSERT_FALSE(folder->isValid());
  EXPECT_TRUE(Gui::RowAllowsContextMenu(f.at(folder)));
  EXPECT_EQ(Gui::RowObject(f.at(folder)), folder);
  EXPECT_FALSE(Gui::RowAllowsContextMenu(f.at(file)));
  EXPECT_FALSE(Gui::RowObject(f.at(file)));

  QStringList runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_OPEN_FILE, new ResponderTest::RecordingHandler(&runs));
  f.responder()->handleDoubleClicked(f.at(file));
  EXPECT_EQ(runs, QStringList()) << "no row item, no double-click command";
}

TEST(ViewResponderTest, ShowCommandsAreEnabledForWhatCanBeShown) {
  Fixture f;
  QTemporaryDir dir;
  const QString localPath = dir.filePath("here.c");
  {
    QFile file(localPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  Ptr<Obj::File> notInDepot = f.stash->createFile("//d/new.c");
  notInDepot->state()->disposition = Op::FileDisp_NotInDepot;
  Ptr<Obj::File> inDepot = f.stash->createFile("//d/old.c");
  inDepot->state()->disposition = Op::FileDisp_InDepot;
  Ptr<Obj::File> opened = f.stash->createFile("//d/open.c");
  opened->state()->openAction = Op::FileAction_Edit;
  opened->state()->actionOwnerIsCurrent = true;
  Ptr<Obj::File> local = f.stash->createFile(localPath);
  if (Obj::LocalState* l = local->localState()) l->updateLocalState(localPath);
  ASSERT_TRUE(local->isInLocal(nullptr));
  const struct {
    const char* what;
    Ptr<Obj::Object> object;
    bool depot, workspace, pending;
  } cases[] = {
      {"file not in the depot", Ptr<Obj::Object>(notInDepot.get()), false, false, false},
      {"file in the depot without a local copy", Ptr<Obj::Object>(inDepot.get()), true, false, false},
      {"file open by the user", Ptr<Obj::Object>(opened.get()), true, false, true},
      {"local file not in the depot", Ptr<Obj::Object>(local.get()), false, true, false},
      {"folder", Ptr<Obj::Object>(f.stash->createDirectory("//d/sub").get()), true, true, false},
      {"job", Ptr<Obj::Object>(f.stash->formForID(Obj::JOB, "job1").get()), true, false, false},
  };
  QAction action(nullptr);
  const auto enabled = [&](const StringID& id) {
    action.setEnabled(!action.isEnabled());
    f.responder()->customizeAction(id, &action);
    return action.isEnabled();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.add(c.object);
    f.view->setCurrentIndex(f.at(c.object));
    EXPECT_EQ(enabled(CMD_SHOW_IN_DEPOT), c.depot);
    EXPECT_EQ(enabled(CMD_SHOW_IN_WORKSPACE), c.workspace);
    EXPECT_EQ(enabled(CMD_SHOW_IN_PENDING), c.pending);
    EXPECT_TRUE(enabled(CMD_COPY));
  }
  f.view->selectionModel()->clear();
  EXPECT_FALSE(enabled(CMD_SHOW_IN_DEPOT)) << "no object";
  EXPECT_FALSE(enabled(CMD_COPY));
  EXPECT_FALSE(enabled(CMD_COPY_DEPOT));
  EXPECT_FALSE(enabled(CMD_COPY_TO_FIND));
}

TEST(ViewResponderTest, SelectAllNeedsRowsAndASelectionOfSeveral) {
  Fixture f;
  QAction action(nullptr);
  f.multi();
  f.responder()->customizeAction(CMD_SELECT_ALL, &action);
  EXPECT_FALSE(action.isEnabled()) << "empty view";
  f.add(f.stash->createFile("//d/a.c"));
  f.responder()->customizeAction(CMD_SELECT_ALL, &action);
  EXPECT_TRUE(action.isEnabled());
  f.view->setSelectionMode(QAbstractItemView::SingleSelection);
  f.responder()->customizeAction(CMD_SELECT_ALL, &action);
  EXPECT_FALSE(action.isEnabled());
}

TEST(ViewResponderTest, CommandsGoToTheHandlersWithTheSelection) {
  Fixture f;
  f.multi();
  QStringList runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_DIFF, new ResponderTest::RecordingHandler(&runs));
  Ptr<Obj::Object> a = f.add(f.stash->createFile("//d/a.c"));
  Ptr<Obj::Object> b = f.add(f.stash->createFile("//d/b.c"));

  const Platform::AppKey was = Platform::getAppKey();
  for (Platform::AppKey mode : {Platform::QXVAppKey, Platform::QXSandboxConfigAppKey}) {
    Platform::SetApplication(mode);
    const bool visual = mode == Platform::QXVAppKey;
    for (const StringID* id : {&CMD_SHOW_IN_DEPOT, &CMD_SHOW_IN_WORKSPACE, &CMD_SHOW_IN_PENDING})
      EXPECT_EQ(f.responder()->recognizesCommand(*id), visual) << mode;
  }
  Platform::SetApplication(was);
  EXPECT_TRUE(f.responder()->recognizesCommand(CMD_DIFF));
  EXPECT_FALSE(f.responder()->recognizesCommand(CMD_DIFF_DIALOG));

  EXPECT_FALSE(f.responder()->handleCommand(CMD_SHOW_IN_DEPOT, QVariant())) << "nothing selected";
  f.responder()->setCurrentSelections({b, a});
  EXPECT_TRUE(f.responder()->handleCommand(CMD_SHOW_IN_DEPOT, QVariant()));
  EXPECT_TRUE(f.responder()->handleCommand(CMD_DIFF, QVariant()));
  EXPECT_EQ(runs, QStringList{"diff b.c,a.c"});
  EXPECT_FALSE(f.responder()->handleCommand(CMD_DIFF_DIALOG, QVariant()));

  ResponderTest::View lone;
  lone.setModel(&f.proxy);
  lone.responder->setModel();
  lone.setCurrentIndex(f.at(a));
  EXPECT_FALSE(lone.responder->handleCommand(CMD_DIFF, QVariant())) << "no workspace";
  EXPECT_EQ(runs.size(), 1);
}

TEST(ViewResponderTest, CopyGivesOneLinePerNameInNameOrder) {
  Fixture f;
  f.multi();
  QClipboard* clipboard = QApplication::clipboard();
  Ptr<Obj::Object> c = f.add(f.stash->createFile("//d/c.c"));
  Ptr<Obj::Object> a = f.add(f.stash->createFile("//d/a.c"));
  Ptr<Obj::Object> b = f.add(f.stash->createFile("//d/b.c"));
  Ptr<Obj::Object> dir = f.add(f.stash->createDirectory("//d/sub"));
  Ptr<Obj::Object> plain = f.add(f.named(Obj::ALIEN, "plain"));
  Ptr<Obj::Object> twin = f.add(f.named(Obj::ALIEN, "plain/"));
  const struct {
    const char* what;
    QVector<Ptr<Obj::Object>> rows;
    const char* copy;
    const char* copyDepot;
  } cases[] = {
      {"three files", {c, a, b}, "//d/a.c\n//d/b.c\n//d/c.c", "//d/a.c\n//d/b.c\n//d/c.c"},
      {"rows without paths", {plain, a}, "//d/a.c\nplain", "//d/a.c\nplain"},
      {"names apart by a slash, later first", {plain, twin}, "plain/", "plain/"},
      {"names apart by a slash, later second", {twin, plain}, "plain", "plain"},
      {"a folder", {dir}, "//d/sub", "//d/sub"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    f.responder()->setCurrentSelections(k.rows);
    clipboard->setText(QStringLiteral("old"));
    f.responder()->copy();
    EXPECT_EQ(clipboard->text(), k.copy);
    clipboard->setText(QStringLiteral("old"));
    f.responder()->copyDepot();
    EXPECT_EQ(clipboard->text(), k.copyDepot);
  }
}

TEST(ViewResponderTest, OneSpecIsCopiedWholeOnceFetchedAndTwoByName) {
  Fixture f;
  f.multi();
  f.store.context.script("spec -o client", FormStore::Spec({"Client 301 word", "Root 307 line"}));
  f.store.context.script("client -o ws1",
                         FakeContext::Answer{{FormStore::Row({{"Client", "ws1"}, {"Root", "/home/ws1"}})}, {}});
  Ptr<Obj::Object> ws1(f.stash->formForID(Obj::CLIENT, "ws1").get());
  Ptr<Obj::Object> ws2(f.stash->formForID(Obj::CLIENT, "ws2").get());
  f.add(ws1);
  f.add(ws2);
  QClipboard* clipboard = QApplication::clipboard();

  clipboard->setText(QStringLiteral("old"));
  f.view->setCurrentIndex(f.at(ws1));
  f.responder()->copyDepot();
  EXPECT_EQ(clipboard->text(), "old") << "a spec has no depot path";
  f.responder()->copy();
  EXPECT_EQ(clipboard->text(), "old") << "not before the form is in";
  ASSERT_TRUE(f.store.context.deliver());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return clipboard->text() != "old"; }, 2000));
  EXPECT_EQ(clipboard->text(), "Client: ws1\n\nRoot: /home/ws1\n\n");
  EXPECT_EQ(f.store.commands("client").size(), 1);
  // Once copied, later updates of the form leave the clipboard alone.
  clipboard->setText(QStringLiteral("later"));
  emit ws1->updated(ws1.get());
  EXPECT_EQ(clipboard->text(), "later");

  f.responder()->setCurrentSelections({ws1, ws2});
  f.responder()->copy();
  EXPECT_EQ(clipboard->text(), "ws1\nws2");
}

// A mouse event at the point with the button that changed and the buttons
// held.
QMouseEvent Mouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons held) {
  return QMouseEvent(type, at, at, at, button, held, Qt::NoModifier);
}

TEST(ViewResponderTest, ADragIsArmedOnARowAndStartsBeyondTheStartDistance) {
  Fixture f;
  f.view->resize(300, 200);
  Ptr<Obj::Object> a = f.add(f.stash->createFile("//d/a.c"));
  Ptr<Obj::Object> b = f.add(f.stash->createFile("//d/b.c"));
  f.view->setCurrentIndex(f.at(b));
  auto* r = f.responder();
  const QPoint onA = f.view->visualRect(f.at(a)).center();
  const QPoint onB = f.view->visualRect(f.at(b)).center();
  const QPoint empty(onA.x(), 190);
  const int far = QApplication::startDragDistance() + 5;
  ASSERT_TRUE(f.view->indexAt(QPoint(0, 0)).isValid());

  QMouseEvent corner = Mouse(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
  r->handleMousePress(&corner);
  QMouseEvent away = Mouse(QEvent::MouseMove, onB + QPoint(far, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(r->handleMouseMove(&away)) << "a press at (0, 0) arms nothing";

  QMouseEvent press = Mouse(QEvent::MouseButtonPress, onB, Qt::LeftButton, Qt::LeftButton);
  r->handleMousePress(&press);
  QMouseEvent near = Mouse(QEvent::MouseMove, onB + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(r->handleMouseMove(&near));
  QMouseEvent offRows = Mouse(QEvent::MouseMove, empty, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(r->handleMouseMove(&offRows));
  EXPECT_TRUE(r->drags.isEmpty());

  QMouseEvent loose = Mouse(QEvent::MouseMove, onB, Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(r->handleMouseMove(&loose));
  EXPECT_TRUE(r->handleMouseMove(&away));
  ASSERT_EQ(r->drags.size(), 1);
  EXPECT_EQ(Names(r->drags.first().objects), QStringList{"b.c"});
  EXPECT_TRUE(r->handleMouseMove(&loose)) << "swallowed after a drag";
  EXPECT_TRUE(r->handleMouseMove(&away)) << "disarmed by the drag";
  EXPECT_EQ(r->drags.size(), 1);
  r->handleMousePress(&press);
  EXPECT_FALSE(r->handleMouseMove(&loose)) << "until the next press";

  QMouseEvent right = Mouse(QEvent::MouseButtonPress, empty, Qt::RightButton, Qt::RightButton);
  r->handleMousePress(&right);
  EXPECT_TRUE(f.view->selectionModel()->hasSelection()) << "only the left button clears";
  QMouseEvent leftOnEmpty = Mouse(QEvent::MouseButtonPress, empty, Qt::LeftButton, Qt::LeftButton);
  r->handleMousePress(&leftOnEmpty);
  EXPECT_FALSE(f.view->selectionModel()->hasSelection());
  EXPECT_FALSE(f.view->currentIndex().isValid());
  EXPECT_FALSE(r->handleMouseMove(&away));
}

TEST(ViewResponderTest, WhatADragCarries) {
  Fixture f;
  f.multi();
  QTemporaryDir dir;
  const QString localPath = dir.filePath("here.c");
  {
    QFile file(localPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  f.store.context.script("spec -o client", FormStore::Spec({"Client 301 word", "Root 307 line"}));
  Ptr<Obj::Form> specForm = f.stash->formForID(Obj::CLIENT, "ws1");
  specForm->setValue("Client", QStringLiteral("ws1"));
  specForm->setValue("Root", QStringLiteral("/r"));
  Ptr<Obj::Object> spec(specForm.get());
  Ptr<Obj::Object> one = f.add(f.stash->createDirectory("//d/one"));
  Ptr<Obj::Object> two = f.add(f.stash->createDirectory("//d/two"));
  Ptr<Obj::File> localFile = f.stash->createFile(localPath);
  if (Obj::LocalState* l = localFile->localState()) l->updateLocalState(localPath);
  Ptr<Obj::Object> local = f.add(localFile);
  Ptr<Obj::FileRevision> rev = f.stash->createFileRevision("//d/a.c", "3");
  Ptr<Obj::Object> revision = f.add(rev);
  f.add(spec);
  const QString specText = "Client: ws1\n\nRoot: /r\n\n";

  const struct {
    const char* what;
    QVector<Ptr<Obj::Object>> rows;
    QStringList formats;
    QString text;
    bool html;
    QList<QUrl> urls;
    bool pixmap;
  } cases[] = {
      {"two folders", {one, two}, {"qxvobject/plain", "text/plain", "text/plain"}, "//d/two", false, {}, true},
      {"a spec, then files", {spec, local, one}, {"qxvobject/plain", "text/plain", "Text/HTML", "text/html"},
       specText, true, {}, false},
      {"a local file", {local}, {"qxvobject/plain", "text/uri-list"}, "", false, {QUrl::fromLocalFile(localPath)},
       true},
      {"a revision", {revision}, {"qxvobject/plain", "text/plain"}, "//d/a.c", false, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.responder()->setCurrentSelections(c.rows);
    f.responder()->startDrag();
    ASSERT_FALSE(f.responder()->drags.isEmpty());
    const ResponderTest::DragRecord d = f.responder()->drags.takeLast();
    EXPECT_EQ(d.formats, c.formats);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.urls, c.urls);
    EXPECT_EQ(d.objects, c.rows);
    if (c.html) {
      EXPECT_TRUE(d.html.contains("/r")) << d.html.toStdString();
    }
    EXPECT_EQ(d.hasPixmap, c.pixmap);
  }

  f.responder()->setCurrentSelections({spec});
  std::unique_ptr<Gui::QXVMime> html(f.responder()->createDragPayload());
  ASSERT_TRUE(html);
  EXPECT_TRUE(html->hasHtml()) << "other applications see the HTML";
  EXPECT_EQ(html->sourceWorkspace, f.workspace.get());

  f.view->selectionModel()->clear();
  f.responder()->startDrag();
  EXPECT_TRUE(f.responder()->drags.isEmpty()) << "nothing selected, no drag";
  EXPECT_FALSE(f.responder()->createDragPayload());
}

TEST(ViewResponderTest, IncomingDragsByTheirPayload) {
  Fixture f;
  f.view->resize(300, 200);
  // A job's row takes no drop, so only the dispatch shows.
  Ptr<Obj::Object> a = f.add(f.named(Obj::JOB, "job1"));
  const QPoint onA = f.view->visualRect(f.at(a)).center();
  Gui::Workspace otherWorkspace(QStringLiteral("other"), nullptr);

  Gui::QXVMime own;
  own.objects << a;
  own.sourceWorkspace = f.workspace.get();
  Gui::QXVMime foreign;
  foreign.objects << a;
  foreign.sourceWorkspace = &otherWorkspace;
  foreign.setUrls({QUrl::fromLocalFile("/tmp/x.c")});
  foreign.formatList << "text/uri-list";
  QMimeData urls;
  urls.setUrls({QUrl::fromLocalFile("/tmp/x.c")});
  QMimeData text;
  text.setText("x");

  const struct {
    const char* what;
    const QMimeData* data;
    bool taken;
  } cases[] = {{"this workspace's objects", &own, true},
               {"another workspace's objects with files", &foreign, true},
               {"files", &urls, true},
               {"text", &text, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDragEnterEvent enter(onA, Qt::CopyAction | Qt::MoveAction, c.data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    EXPECT_EQ(f.responder()->handleDragEnter(&enter), c.taken);
    EXPECT_EQ(enter.isAccepted(), c.taken);

    QDragMoveEvent move(onA, Qt::CopyAction, c.data, Qt::LeftButton, Qt::NoModifier);
    move.accept();
    f.responder()->handleDragMove(&move);
    EXPECT_FALSE(move.isAccepted());
  }
  EXPECT_FALSE(f.responder()->supportsDrop(&own, f.at(a)));
  EXPECT_FALSE(f.responder()->supportsExternalDrop(&urls, f.at(a)));

  QDropEvent foreignDrop(onA, Qt::CopyAction | Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
  foreignDrop.setDropAction(Qt::MoveAction);
  foreignDrop.ignore();
  f.responder()->handleDrop(&foreignDrop);
  EXPECT_FALSE(foreignDrop.isAccepted()) << "another workspace's objects are left alone";
  EXPECT_EQ(foreignDrop.dropAction(), Qt::MoveAction);

  QDropEvent ownDrop(onA, Qt::CopyAction | Qt::MoveAction, &own, Qt::LeftButton, Qt::NoModifier);
  ownDrop.setDropAction(Qt::MoveAction);
  ownDrop.ignore();
  f.responder()->handleDrop(&ownDrop);
  EXPECT_TRUE(ownDrop.isAccepted());
  EXPECT_EQ(ownDrop.dropAction(), Qt::CopyAction);

  QDropEvent textDrop(onA, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  textDrop.ignore();
  f.responder()->handleDrop(&textDrop);
  EXPECT_FALSE(textDrop.isAccepted());
}

TEST(ViewResponderTest, InitSetsTheViewUpForRowsOfObjects) {
  Fixture f;
  EXPECT_EQ(f.view->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(f.view->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(f.view->contextMenuPolicy(), Qt::DefaultContextMenu);
  QStringList runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_OPEN_FILE, new ResponderTest::RecordingHandler(&runs));
  Ptr<Obj::Object> a = f.add(f.stash->createFile("//d/a.c"));
  emit f.view->doubleClicked(f.at(a));
  EXPECT_EQ(runs, QStringList{"openFile a.c"});
  // A second model keeps the first selection model.
  QItemSelectionModel* first = f.responder()->selectionModel();
  f.responder()->setModel();
  EXPECT_EQ(f.responder()->selectionModel(), first);
}

}  // namespace
