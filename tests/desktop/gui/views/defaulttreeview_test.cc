// The default tree view: Space on check boxes, "+", "-", "*", Return with
// the double click ignored and one-row type-ahead; find with regular
// expressions over the visible columns; tool tips kept to the icon area;
// commands refused per view and everywhere, and the branch command's text;
// spanning rows, the proxy and delegate it installs and the global actions
// it takes; the file view's text rows as files; the double clicks the
// settings choose; and, on screen, checks toggled with Space and the find
// dialog.

#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/gui/views/objecttreeitems.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/findtextdialog.h"
#include "desktop/gui/views/defaultitemdelegate.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/obj/text.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/doubleclicktranslator.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/commandtest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/gui/views/testutil_responder.h"

namespace {

using Gui::DefaultTreeView;
using ResponderTest::Named;

// Its object's texts by column, and a fixed row height.
class TextNode : public Gui::Object {
 public:
  using Gui::Object::Object;
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override {
    // Column 1 alone can ask for another height, through the object's "tall" property. With tall
    // set to 60 the row wants 60 in column 1 and 20 in column 0, which shows whose height a
    // delegate has used.
    if (role == Qt::SizeHintRole) {
      const QVariant tall = rawObject() ? rawObject()->property("tall") : QVariant();
      return QSize(200, column == 1 && tall.isValid() ? tall.toInt() : 20);
    }
    if (role == Qt::ToolTipRole) {
      // Counted so that a test can tell whether the view asked the model for a tip at all, without
      // having to catch the tip window on screen.
      ++toolTipAsks;
      return QStringLiteral("tip");
    }
    // Texts beyond the first column come from dynamic properties named after the column, so column
    // 1 reads "column1", the property Tree::add() fills from its last argument.
    if (role == Qt::DisplayRole && column > 0 && rawObject())
      return rawObject()->property(QByteArray("column") + QByteArray::number(column));
    return Obj::ObjectTreeItem::columnData(model, column, role);
  }
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object>) override { return new TextNode(stash()); }
  // Shared by all rows, because a test cares whether a tip was asked for, not by which row. Reset
  // it to 0 before each probe.
  static int toolTipAsks;
};
int TextNode::toolTipAsks = 0;

// Takes a widget back from the window it was put in before that window
// goes, so that its owner deletes it.
struct Unparent {
  // A parent widget deletes its children, and the fixture's unique_ptr would then delete the view
  // a second time. Declare this after the window: locals are destroyed in reverse order, so the
  // view is detached while the window still exists.
  ~Unparent() { widget->setParent(nullptr); }
  QWidget* widget;
};

// Counts what reaches QTreeView's type-ahead.
class View : public DefaultTreeView {
 public:
  using DefaultTreeView::DefaultTreeView;
  // Records the text first and then searches as usual, so a test can check both that a key got
  // this far and what the search selected.
  void keyboardSearch(const QString& text) override {
    searches << text;
    DefaultTreeView::keyboardSearch(text);
  }
  QStringList searches;
};

// A workspace on a fake connection, a tree model of named rows and a view
// of them through the view's own proxy.
struct Tree : GuiTest::PrefsTest {
  // The order matters: the model is built on the fixture's stash and the view is initialised with
  // its workspace, so the fixture has to exist before either of them.
  void SetUp() override {
    PrefsTest::SetUp();
    f.reset(new ResponderTest::Fixture);
    model.reset(new ResponderTest::Model(f->stash));
    model->appendColumn(QStringLiteral("Name"));
    model->appendColumn(QStringLiteral("Other"));
    model->setRootItem(new TextNode(f->stash));
    view.reset(new View);
    view->init(f->workspace.get());
    view->resize(400, 300);
  }
  // Undoes SetUp() in reverse, so the view never outlives the model it shows, nor the model the
  // stash it was built on.
  void TearDown() override {
    view.reset();
    model.reset();
    f.reset();
    PrefsTest::TearDown();
  }
  // Through the view's proxy, or the model itself.
  void install(bool proxied = true) {
    // The proxied form sorts the rows by name, so a test that relies on the order in which rows
    // were added passes false. The proxy member then stays null.
    if (proxied) {
      proxy = qobject_cast<Gui::DefaultProxyModel*>(view->createProxy(model.get()));
      view->setModel(proxy);
    } else {
      view->setModel(model.get());
    }
  }
  Ptr<Obj::Object> add(const QString& name, Obj::ObjectType type = Obj::ALIEN, Obj::ObjectTreeItem* parent = nullptr,
                       const QString& other = QString()) {
    return add(Ptr<Obj::Object>(new Named(type, name, f->stash)), parent, other);
  }
  // Appends a row. A null parent means the root item. The "column1" property is set before the row
  // is announced, so the view finds the second column's text on its first look.
  Ptr<Obj::Object> add(const Ptr<Obj::Object>& o, Obj::ObjectTreeItem* parent = nullptr,
                       const QString& other = QString()) {
    if (!other.isEmpty()) o->setProperty("column1", other);
    if (!parent) parent = model->rootItem();
    // The root item has no index of its own: in Qt's models the invalid index stands for it, and
    // top-level rows must be announced under that.
    const QModelIndex p = parent == model->rootItem() ? QModelIndex() : model->index(parent, 0);
    const int n = parent->children.count();
    // The new row goes behind the existing ones, so its number is the present child count: with
    // two children the range announced is 2 to 2. The item must be created between the begin and
    // end calls, or the proxy and the view lose track of the rows.
    model->beginInsertRows(p, n, n);
    model->createItem(o, parent, Obj::TreeObjectModel::AlwaysCreate);
    model->endInsertRows();
    return o;
  }
  // Returns the index the view itself uses, whether or not a proxy lies between, so the result can
  // go straight into calls such as isExpanded() or visualRect().
  QModelIndex at(const Ptr<Obj::Object>& o, int column = 0) const {
    return view->mapFromSource(model->index(o, column));
  }
  QStringList selected() const {
    QStringList out;
    for (const Ptr<Obj::Object>& o : view->currentSelections()) out << o->name();
    return out;
  }
  // Delivers the press directly and synchronously, so the view needs neither focus nor an active
  // window, and the event can live on the stack. An ignored key still travels on to the parent
  // widgets.
  void key(Qt::Key k, const QString& text = QString(), bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text, autoRepeat);
    QApplication::sendEvent(view.get(), &press);
  }

  std::unique_ptr<ResponderTest::Fixture> f;
  std::unique_ptr<ResponderTest::Model> model;
  std::unique_ptr<View> view;
  Gui::DefaultProxyModel* proxy = nullptr;
};

class DefaultTreeViewTest : public Tree {};

TEST_F(DefaultTreeViewTest, SpaceTogglesTheChecksOfTheSelectedRows) {
  install();
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setCheckColumns({0});
  view->setCheckBoxLocationMode(Gui::DefaultProxyModel::CheckBoxTopLevel);
  Ptr<Obj::Object> a = add("a");
  Ptr<Obj::Object> b = add("b");
  const auto state = [&](const Ptr<Obj::Object>& o) { return at(o).data(Qt::CheckStateRole).toInt(); };
  // The selected rows change together: only when both are checked are they cleared, and any
  // mixture checks them all. For example, Checked with Unchecked leaves both Checked rather than
  // swapping them.
  const struct {
    Qt::CheckState a, b, after;
  } cases[] = {{Qt::Checked, Qt::Checked, Qt::Unchecked},
               {Qt::Checked, Qt::Unchecked, Qt::Checked},
               {Qt::Unchecked, Qt::Checked, Qt::Checked},
               {Qt::Unchecked, Qt::Unchecked, Qt::Checked}};
  for (const auto& c : cases) {
    // Both states are set anew on each pass, because the previous key press left the two rows
    // equal.
    view->setCheckState(a, c.a, 0);
    view->setCheckState(b, c.b, 0);
    view->setCurrentSelections({a, b});
    key(Qt::Key_Space, " ");
    EXPECT_EQ(state(a), c.after) << c.a << c.b;
    EXPECT_EQ(state(b), c.after) << c.a << c.b;
  }
  // None of the four presses went on to the type-ahead, so Space is used up when every selected
  // row has a box.
  EXPECT_TRUE(view->searches.isEmpty());

  // A row without a box hands the key to the tree view.
  Obj::ObjectTreeItem* parent = model->rootItem()->children.first();
  // In the top-level mode a nested row gets no box, which shows as an invalid check state rather
  // than as Unchecked.
  Ptr<Obj::Object> child = add("child", Obj::ALIEN, parent);
  view->expandAll();
  ASSERT_FALSE(at(child).data(Qt::CheckStateRole).isValid());
  // Unchecked is the telling start: had the key still toggled the one row with a box, it would now
  // be Checked. One selected row without a box is enough to turn the whole key press into
  // type-ahead.
  view->setCheckState(a, Qt::Unchecked, 0);
  view->setCurrentSelections({a, child});
  key(Qt::Key_Space, " ");
  EXPECT_EQ(view->searches, QStringList{" "});
  EXPECT_EQ(state(a), Qt::Unchecked);
}

TEST_F(DefaultTreeViewTest, PlusMinusAsteriskReturnAndTypeAhead) {
  install();
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Ptr<Obj::Object> top = add("top");
  Ptr<Obj::Object> other = add("other");
  add("inner", Obj::ALIEN, model->rootItem()->children.first());
  add("deeper", Obj::ALIEN, model->rootItem()->children.first()->children.first());
  add("bar");
  add("baz");

  // Type-ahead first: it collects the keys typed in a short while.
  view->setCurrentSelections({top, other});
  // Starts with two rows selected in extended mode. The search must leave one selected, and the
  // mode must be back to extended afterwards. Either "bar" or "baz" will do, as no other row
  // begins with b.
  key(Qt::Key_B, "b");
  EXPECT_EQ(view->searches, QStringList{"b"});
  EXPECT_EQ(view->selectionModel()->selectedRows(0).size(), 1);
  EXPECT_TRUE(selected().first().startsWith("ba")) << selected().join(',').toStdString();
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);

  view->setCurrentIndex(at(top));
  // QItemSelectionModel::clear() drops the current index along with the selection, so the "+" that
  // follows finds neither.
  view->selectionModel()->clear();
  key(Qt::Key_Plus, "+");
  EXPECT_FALSE(view->isExpanded(at(top))) << "nothing selected, nothing expanded";
  view->setCurrentSelections({top});
  key(Qt::Key_Plus, "+");
  EXPECT_TRUE(view->isExpanded(at(top)));
  key(Qt::Key_Minus, "-");
  EXPECT_FALSE(view->isExpanded(at(top)));

  view->setCurrentIndex(at(top));
  // The last argument marks the event as an auto-repeat, as sent while a key is held down. Only
  // the fresh press below may expand the row.
  key(Qt::Key_Asterisk, "*", true);
  EXPECT_FALSE(view->isExpanded(at(top))) << "held down, it acts once";
  key(Qt::Key_Asterisk, "*");
  EXPECT_TRUE(view->isExpanded(at(top)));

}

TEST_F(DefaultTreeViewTest, WithTheDoubleClickIgnoredReturnReachesTheDefaultButton) {
  install();
  add("a");
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  // The layout makes the dialog the view's parent, which is what lets an ignored key reach the
  // dialog.
  layout->addWidget(view.get());
  Unparent unparent{view.get()};
  auto* ok = new QPushButton("OK");
  ok->setDefault(true);
  layout->addWidget(ok);
  dialog.show();
  QSignalSpy clicked(ok, &QPushButton::clicked);
  view->setCurrentIndex(view->model()->index(0, 0));
  key(Qt::Key_Return);
  EXPECT_EQ(clicked.count(), 0) << "the view's own Return";
  // From here on the view lets Return pass. The event moves up to the QDialog, which clicks its
  // default button. The spy is not cleared in between, so the count of 1 covers both presses.
  view->setIgnoreDoubleClick();
  key(Qt::Key_Return);
  EXPECT_EQ(clicked.count(), 1);
}

class DefaultTreeViewFindTest : public Tree {
 protected:
  // The view sits directly on the model, so the rows keep the order foo bar, a foo, food, f.o. The
  // expected hits depend on it: sorted by name, "a foo" would come first.
  void SetUp() override {
    Tree::SetUp();
    install(false);
    for (const char* name : {"foo bar", "a foo", "food", "f.o"}) rows << add(name);
  }
  // With restart the search may begin again from the end of the list it started at. Without it, it
  // goes on from the current row and stops at the last one.
  bool find(const QString& text, int flags, bool restart) {
    Findable::Options o;
    o.flags = QTextDocument::FindFlags(flags);
    o.wrapFlags = restart ? Findable::WrapAround : 0;
    return view->find(text, o);
  }
  // The hit may lie in another column, so the row's name is read from column 0 of the same row.
  QString current() const { return view->currentIndex().siblingAtColumn(0).data().toString(); }
  QList<Ptr<Obj::Object>> rows;
};

TEST_F(DefaultTreeViewFindTest, WholeWordsAndExpressions) {
  const int words = QTextDocument::FindWholeWords;
  ASSERT_TRUE(find("foo", words, true));
  EXPECT_EQ(current(), "foo bar");
  ASSERT_TRUE(find("foo", words, false));
  EXPECT_EQ(current(), "a foo");
  EXPECT_FALSE(find("foo", words, false)) << "food is no whole word";
  // Read as an expression, the dot stands for any character, so "foo bar" in the first row matches
  // before the literal "f.o" in the last.
  ASSERT_TRUE(find("f.o", 0, true));
  EXPECT_EQ(current(), "foo bar");
  EXPECT_FALSE(find("FOO", QTextDocument::FindCaseSensitively, true));
  EXPECT_TRUE(find("FOO", 0, true));

  // Not an expression: searched as it stands.
  add("c++(x)");
  // The open parenthesis is never closed, so this is no valid expression, and the search falls
  // back to the plain text. The hit must also be the only selected row.
  ASSERT_TRUE(find("c++(", 0, true));
  EXPECT_EQ(current(), "c++(x)");
  EXPECT_EQ(view->selectionModel()->selectedRows(0).size(), 1);
}

TEST_F(DefaultTreeViewFindTest, TheStartRowTheRestartFlagAndDeselecting) {
  // The current row "f.o" itself contains an f, so a failure here shows that a search without
  // restart begins behind the current row.
  view->setCurrentIndex(model->index(rows.last(), 0));
  EXPECT_FALSE(find("f", 0, false)) << "the last row is skipped and nothing follows";
  EXPECT_TRUE(view->currentIndex().isValid());
  // By default a failed search leaves the current row alone. With this switched on, the same
  // failure clears it.
  view->setCanFindDeselect(true);
  EXPECT_FALSE(find("f", 0, false));
  EXPECT_FALSE(view->currentIndex().isValid());

  view->setCurrentIndex(model->index(rows.first(), 0));
  ASSERT_TRUE(find("foo", 0, true));
  EXPECT_EQ(current(), "foo bar") << "with the flag the top row is searched too";
  // Backwards with restart begins at the bottom row, which matches "f". The next search goes up
  // from there without restart, and the first row above containing "foo" is "food".
  ASSERT_TRUE(find("f", QTextDocument::FindBackward, true));
  EXPECT_EQ(current(), "f.o");
  ASSERT_TRUE(find("foo", QTextDocument::FindBackward, false));
  EXPECT_EQ(current(), "food");
}

TEST_F(DefaultTreeViewFindTest, HiddenColumnsAreNotSearched) {
  // The word stands only in the second column, so the hit is found there while current() reports
  // the row's name. Hiding that column makes the same search fail.
  add("plain", Obj::ALIEN, nullptr, "needle");
  ASSERT_TRUE(find("needle", 0, true));
  EXPECT_EQ(current(), "plain");
  view->setColumnHidden(1, true);
  EXPECT_FALSE(find("needle", 0, true));
}

TEST_F(DefaultTreeViewTest, ToolTipsOnlyOverTheIconAreaWhenAsked) {
  install(false);
  add("a");
  view->show();
  const QRect cell = view->visualRect(view->model()->index(0, 0));
  // The probes below at x = 29 and x = 31 lie on either side of the icon area's right edge for a
  // row this high, so the height is checked before they are used.
  ASSERT_EQ(cell.height(), 20);
  // Sends a tool tip event to the viewport at the given x, halfway down the row, and reports
  // whether the model was asked for a tip. The counter starts from 0 each time, so earlier probes
  // don't count.
  const auto tip = [&](int x) {
    TextNode::toolTipAsks = 0;
    const QPoint at(x, cell.center().y());
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &help);
    return TextNode::toolTipAsks > 0;
  };
  EXPECT_TRUE(tip(31));
  view->setShowTooltipsOutsideIconRect(false);
  EXPECT_TRUE(tip(29));
  EXPECT_FALSE(tip(31));
  // Without an event there is no position to test, so the answer is no. An invalid index likewise
  // gives an empty icon area.
  EXPECT_FALSE(view->canShowTooltip(nullptr));
  EXPECT_TRUE(view->iconRect(QModelIndex()).isEmpty());
}

TEST_F(DefaultTreeViewTest, CommandsRefusedPerViewAndEverywhere) {
  install();
  View second;
  second.init(f->workspace.get());
  EXPECT_TRUE(view->recognizesCommand(CMD_COPY_DEPOT));
  // Affects this view alone: the second view, initialised with the same workspace, still accepts
  // the command.
  view->ignoreCommand(CMD_COPY_DEPOT);
  EXPECT_FALSE(view->recognizesCommand(CMD_COPY_DEPOT));
  EXPECT_TRUE(second.recognizesCommand(CMD_COPY_DEPOT));
  EXPECT_TRUE(view->recognizesCommand(CMD_FIND)) << "its own slot";

  EXPECT_TRUE(second.recognizesCommand(CMD_COPY));
  // A static call, which takes effect at once in views that already exist as well.
  DefaultTreeView::IgnoreCommandInViews(CMD_COPY);
  EXPECT_FALSE(view->recognizesCommand(CMD_COPY));
  EXPECT_FALSE(second.recognizesCommand(CMD_COPY));
}

TEST_F(DefaultTreeViewTest, TheBranchCommandSaysHowManyItActsOn) {
  install();
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Ptr<Obj::Object> folder = add(Ptr<Obj::Object>(f->stash->createDirectory("//d/dir").get()));
  Ptr<Obj::Object> stream = add("//streams/main", Obj::STREAM);
  Ptr<Obj::Object> file = add(Ptr<Obj::Object>(f->stash->createFile("//d/a.c").get()));
  Ptr<Obj::Object> other = add(Ptr<Obj::Object>(f->stash->createFile("//d/b.c").get()));
  CmdAction action(CMD_BRANCH, nullptr);
  action.setDefaultMenuText("Branch File...");
  action.setDefaultMenuTextN("Branch Files...");
  // One file takes the singular text and two files the plural. A single folder or stream takes the
  // plural too, as it can stand for many files.
  const struct {
    QVector<Ptr<Obj::Object>> rows;
    const char* text;
  } cases[] = {{{folder}, "Branch Files..."}, {{stream}, "Branch Files..."}, {{file}, "Branch File..."},
               {{file, other}, "Branch Files..."}};
  for (const auto& c : cases) {
    // A marker text, so that a match below proves the call wrote the text in this pass. With
    // nothing selected the marker has to survive.
    action.setText("untouched");
    view->setCurrentSelections(c.rows);
    view->customizeAction(CMD_BRANCH, &action);
    EXPECT_EQ(action.text(), c.text);
  }
  view->selectionModel()->clear();
  action.setText("untouched");
  view->customizeAction(CMD_BRANCH, &action);
  EXPECT_EQ(action.text(), "untouched");
}

TEST_F(DefaultTreeViewTest, SpanningRows) {
  install();
  add("a");
  add("b");
  Ptr<Obj::Object> parentObject = add("c");
  add("inner", Obj::ALIEN, model->rootItem()->children.last());
  // The invalid index stands for the root, so this spans the three top-level rows. It doesn't
  // reach further down: the row inside "c" spans only after a call for "c" itself.
  view->spanChildren(QModelIndex());
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(view->isFirstColumnSpanned(r, QModelIndex())) << r;
  const QModelIndex c = at(parentObject);
  EXPECT_FALSE(view->isFirstColumnSpanned(0, c));
  // This index belongs to the source model, whereas the check below uses the proxy's index of the
  // same row, so the view has to map between them.
  view->spanChildren(model->index(parentObject, 0));
  EXPECT_TRUE(view->isFirstColumnSpanned(0, c));

  // A row that is no object changes nothing.
  View plainView;
  QStandardItemModel plain;
  plain.appendRow({new QStandardItem("x"), new QStandardItem("y")});
  // The nested row gives spanChildren() something it could span. Without it the check below would
  // say nothing.
  plain.item(0)->appendRow(new QStandardItem("z"));
  plainView.setModel(&plain);
  plainView.spanChildren(plain.index(0, 0));
  EXPECT_FALSE(plainView.isFirstColumnSpanned(0, plain.index(0, 0)));
}

TEST_F(DefaultTreeViewTest, TheProxyDelegateAndActionsItInstalls) {
  ActionStore* store = ActionStore::Global();
  // The global store is shared by the whole process, so the action is created only if it isn't
  // there yet, and before init(), which adds it to the view.
  if (!store->findAction(CMD_FIND)) store->createAction(CMD_FIND);
  View fresh;
  fresh.init(f->workspace.get());
  EXPECT_TRUE(fresh.actions().contains(store->findAction(CMD_FIND)));
  EXPECT_TRUE(qobject_cast<Gui::DefaultItemDelegate*>(fresh.itemDelegate()));
  EXPECT_TRUE(fresh.allColumnsShowFocus());
  EXPECT_FALSE(fresh.rootIsDecorated());
  EXPECT_EQ(fresh.header()->objectName(), "header");
  EXPECT_EQ(fresh.verticalScrollBar()->objectName(), "defaultTreeView_vScrollBar");

  // Set while the view has no model yet. The text must still arrive at the source model once the
  // proxy is installed.
  fresh.setUpdatingMessage("busy");
  QAbstractProxyModel* p = fresh.createProxy(model.get());
  fresh.setModel(p);
  EXPECT_TRUE(fresh.isSortingEnabled());
  EXPECT_EQ(p->sourceModel(), model.get());
  EXPECT_EQ(fresh.header()->sortIndicatorSection(), 0);
  EXPECT_EQ(fresh.header()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(model->updatingText(), "busy");
  EXPECT_EQ(fresh.dataModel(), model.get());
  // Restores the default text in the view. The copy call then hands it to the model that is
  // already installed.
  fresh.initUpdatingMessage();
  fresh.copyUpdatingTextToModel();
  EXPECT_EQ(model->updatingText(), "updating...");

  // A hidden column adds nothing to the height of its row.
  add("a")->setProperty("tall", 60);
  QStyleOptionViewItem option;
  option.initFrom(&fresh);
  QAbstractItemDelegate* delegate = fresh.itemDelegate();
  // Column 1 asks for 60 but is hidden, so both columns report 20. Once it is shown again, column
  // 1 reports 60 while column 0 keeps its own 20.
  fresh.setColumnHidden(1, true);
  EXPECT_EQ(delegate->sizeHint(option, p->index(0, 0)).height(), 20);
  EXPECT_EQ(delegate->sizeHint(option, p->index(0, 1)).height(), 20);
  fresh.setColumnHidden(1, false);
  // The delegate's data is cleared between the two measurements, so the second one doesn't rest on
  // heights taken while the column was hidden.
  qobject_cast<Gui::DefaultItemDelegate*>(delegate)->clearData();
  EXPECT_EQ(delegate->sizeHint(option, p->index(0, 0)).height(), 20);
  EXPECT_EQ(delegate->sizeHint(option, p->index(0, 1)).height(), 60);
}

TEST_F(DefaultTreeViewTest, OnTheMacTheHighlightedTextKeepsTheTextColour) {
  // The platform must be set before the view is constructed, since the palette is compared
  // straight after construction. The later scope takes over from this one for the second view.
  QxTest::ScopedPlatformID mac(1);
  DefaultTreeView v;
  EXPECT_EQ(v.palette().color(QPalette::Active, QPalette::HighlightedText),
            v.palette().color(QPalette::Active, QPalette::Text));
  QxTest::ScopedPlatformID other(0);
  DefaultTreeView plain;
  EXPECT_EQ(plain.palette(), QApplication::palette(&plain));
}

TEST_F(DefaultTreeViewTest, TheFileViewRunsCommandsOnTheFilesItsRowsName) {
  QStringList runs;
  QVector<Ptr<Obj::Object>> given;
  // Keeps the objects the command carries before passing it on, because the recorded runs are only
  // text and can't show which object instances arrived.
  struct Keep : ResponderTest::RecordingHandler {
    Keep(QStringList* runs, QVector<Ptr<Obj::Object>>* given) : RecordingHandler(runs), given(given) {}
    bool handle(const Gui::Command& c, Gui::Workspace* w, const QVariant& d) override {
      *given = c.getObjects();
      return RecordingHandler::handle(c, w, d);
    }
    QVector<Ptr<Obj::Object>>* given;
  };
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_DIFF, new Keep(&runs, &given));
  Gui::FileHandlerView files;
  files.init(f->workspace.get());
  files.setModel(files.createProxy(model.get()));
  files.setSelectionMode(QAbstractItemView::ExtendedSelection);
  Ptr<Obj::Text> text(new Obj::Text(f->stash));
  // The row holds a Text object whose text is a depot path. The view has to turn it into the file
  // of that path before the handler sees it.
  text->setText("//d/a.c");
  Ptr<Obj::Object> row = add(Ptr<Obj::Object>(text.get()));
  Ptr<Obj::Object> file = add(Ptr<Obj::Object>(f->stash->createFile("//d/b.c").get()));
  files.setCurrentSelections({row, file});
  ASSERT_EQ(files.currentSelections().size(), 2);
  EXPECT_TRUE(files.handleCommand(CMD_DIFF, QVariant()));
  ASSERT_EQ(given.size(), 2);
  // The stash gives the same object for the same path, so comparing pointers is enough. The row
  // that already was a file must arrive unchanged.
  EXPECT_EQ(given[0].get(), f->stash->createFile("//d/a.c").get());
  EXPECT_EQ(given[1], file);
}

// The double clicks the settings choose.
class DoubleClickTest : public Tree {
 protected:
  // The view is shown so that its rows have real positions to click on. Every command a case may
  // trigger gets a handler writing to the same list, so an unexpected run shows up too.
  void SetUp() override {
    Tree::SetUp();
    install();
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->show();
    for (const StringID* id : {&CMD_MERGE_DOWN, &CMD_SYNC_CUSTOM, &CMD_UNSHELVE, &CMD_EDIT_SPEC, &CMD_OPEN_FILE,
                               &CMD_OPEN_SPEC, &CMD_SUBMIT})
      map.registerHandler(*id, new ResponderTest::RecordingHandler(&runs));
  }
  // A double click on the object's row with the selection as it is.
  void doubleClick(const Ptr<Obj::Object>& o, bool pressFirst) {
    const QPoint pos = view->visualRect(at(o)).center();
    // Qt emits doubleClicked only if the row was pressed before; otherwise it treats the event as
    // a press. But a press in extended mode reduces the selection to the clicked row, so a case
    // that needs several rows selected must go without it.
    if (pressFirst) {
      QMouseEvent press(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &press);
      QMouseEvent release(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &release);
    }
    QMouseEvent dbl(QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &dbl);
  }
  void setting(const char* key, const char* word) { Prefs::SetValue<QString>(Prefs::FQ(key), word); }

  QStringList runs;
  Gui::CommandHandlerMap map;
};

TEST_F(DoubleClickTest, TheSettingOfTheFirstObjectsKindChoosesTheCommand) {
  Ptr<Obj::Object> revision = add(Ptr<Obj::Object>(f->stash->createFileRevision("//d/a.c", "3").get()));
  Ptr<Obj::Object> label = add("rel", Obj::LABEL);
  Ptr<Obj::Object> file = add(Ptr<Obj::Object>(f->stash->createFile("//d/f.c").get()));
  Ptr<Obj::Object> pending = add("12", Obj::PENDING_CHANGE);
  Ptr<Obj::Text> shelved(new Obj::Text(f->stash));
  // Begins with the prefix the code knows shelved folders by, followed by a count, as in a real
  // row for two files.
  shelved->setText(QString::fromLatin1(Obj::SHELVED_FOLDER_START) + "2)");
  Ptr<Obj::Object> shelvedRow = add(Ptr<Obj::Object>(shelved.get()));
  Ptr<Obj::Text> filesText(new Obj::Text(f->stash));
  filesText->setText("Files");
  Ptr<Obj::Object> filesRow = add(Ptr<Obj::Object>(filesText.get()));
  Ptr<Obj::Object> folder = add(Ptr<Obj::Object>(f->stash->createDirectory("//d/dir").get()));
  // Gives the folder, the last top-level row at this point, a child. Without one, the checks on
  // expanding and collapsing would prove nothing.
  add(Ptr<Obj::Object>(f->stash->createFile("//d/dir/in.c").get()), model->rootItem()->children.last());
  Ptr<Obj::Object> stream = add("//s/main", Obj::STREAM);
  QSignalSpy clicks(view.get(), &QAbstractItemView::doubleClicked);

  const struct {
    const char* what;
    QVector<Ptr<Obj::Object>> selection;
    const char* key;
    const char* word;
    const char* run;  // what runs: "" for nothing
    // Serves twice: it makes doubleClick() press first, and it says how many doubleClicked signals
    // to expect, 1 or 0. The word "mergerevision" differs from "MergeRevision" only in case and
    // must be taken as unknown, so the plain double click runs.
    bool plain;       // the plain double click ran
  } cases[] = {
      {"revision, merge", {revision}, Gui::DOUBLECLICK_REVISION, "MergeRevision", "merge", false},
      {"revision, open", {revision}, nullptr, nullptr, "openFile", true},
      {"revision, unknown word", {revision}, Gui::DOUBLECLICK_REVISION, "mergerevision", "openFile", true},
      {"label with a file", {label, file}, Gui::DOUBLECLICK_LABEL, "SyncLabel", "syncCustom rel,f.c", false},
      {"pending change", {pending}, nullptr, nullptr, "openSpec 12", true},
      {"shelved files", {shelvedRow}, nullptr, nullptr, "unshelve", false},
      {"text", {filesRow}, Gui::DOUBLECLICK_SHELVE_FOLDER, "Unshelve", "", true},
      {"folder", {folder}, Gui::DOUBLECLICK_REVISION, "MergeRevision", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the revision setting is reset, since a later case needs it unset. The other settings
    // concern kinds that no later case in the table uses.
    Prefs::RemoveVariant(Prefs::FQ(Gui::DOUBLECLICK_REVISION));
    if (c.key) setting(c.key, c.word);
    runs.clear();
    clicks.clear();
    view->setCurrentSelections(c.selection);
    doubleClick(c.selection.first(), c.plain);
    EXPECT_EQ(clicks.count(), c.plain ? 1 : 0);
    if (*c.run) {
      ASSERT_EQ(runs.size(), 1) << runs.join('|').toStdString();
      // Compares the beginning only, since the handler records the object names behind the
      // command: "merge" is enough where "syncCustom rel,f.c" also checks that both selected rows
      // were passed.
      EXPECT_TRUE(runs.first().startsWith(c.run)) << runs.first().toStdString();
    } else {
      EXPECT_TRUE(runs.isEmpty()) << runs.join('|').toStdString();
    }
  }
  EXPECT_FALSE(view->isExpanded(at(folder))) << "a plain double click never expands";
  // Opened by code this time, so that a double click which toggled the row would close it.
  view->expand(at(folder));
  view->setCurrentSelections({folder});
  doubleClick(folder, true);
  EXPECT_TRUE(view->isExpanded(at(folder))) << "nor collapses";

  // Nothing selected: the plain double click.
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->selectionModel()->clear();
  clicks.clear();
  doubleClick(stream, true);
  EXPECT_EQ(clicks.count(), 1);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);

  // Ignored double clicks keep the settings' commands only.
  view->setIgnoreDoubleClick();
  setting(Gui::DOUBLECLICK_STREAM, "EditStream");
  runs.clear();
  view->setCurrentSelections({stream});
  doubleClick(stream, false);
  EXPECT_EQ(runs, QStringList{"editSpec //s/main"});
  Prefs::RemoveVariant(Prefs::FQ(Gui::DOUBLECLICK_STREAM));
  runs.clear();
  // The stream is still selected and gets a full press and double click, yet with its setting gone
  // nothing may run.
  doubleClick(stream, true);
  EXPECT_TRUE(runs.isEmpty()) << runs.join('|').toStdString();
}

// The words are compared exactly, letter case included, with what is stored in the settings.
// Respelling one, "SynChangelist" for instance, would turn choices already stored into unknown
// words.
TEST(DoubleClickWordsTest, TheStoredWordsAreTheTranslatorsOwn) {
  DoubleClickTranslator t;
  const struct {
    DoubleClickTranslator::Key key;
    const char* word;
  } words[] = {{DoubleClickTranslator::Viewlabel, "Viewlabel"},
               {DoubleClickTranslator::SynChangelist, "SynChangelist"},
               {DoubleClickTranslator::MergeRevision, "MergeRevision"},
               {DoubleClickTranslator::Unshelve, "Unshelve"},
               {DoubleClickTranslator::EditStream, "EditStream"},
               {DoubleClickTranslator::SyncLabel, "SyncLabel"}};
  for (const auto& w : words) EXPECT_EQ(t.UntranslatedString(w.key), w.word);
}

class DefaultTreeViewScreenTest : public Tree {};

TEST_F(DefaultTreeViewScreenTest, OnScreenSpaceChecksTwoRowsAndTheFindDialogOpens) {
  install();
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setCheckColumns({0});
  view->setCheckBoxLocationMode(Gui::DefaultProxyModel::CheckBoxAllLevels);
  QList<Ptr<Obj::Object>> rows;
  // Padding to two digits ("row 03") makes the sorted order the same as the order of adding, so
  // rows[2] really lies between rows[1] and rows[3].
  for (int i = 0; i < 50; ++i) rows << add(QString("row %1").arg(i, 2, 10, QChar('0')));
  add("inner", Obj::ALIEN, model->rootItem()->children.first());
  ActiveWindow window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(view.get());
  Unparent unparent{view.get()};
  window.resize(400, 500);
  ASSERT_TRUE(window.activate());
  view->expandAll();
  view->setFocus();
  // Unlike the tests that send events straight to the view, this one needs real keyboard focus,
  // which the window system may grant late. It therefore waits up to two seconds.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return view->hasFocus(); }, 2000));
  view->setCurrentSelections({rows[1], rows[3]});
  QTest::keyClick(view.get(), Qt::Key_Space);
  // 2 is Qt::Checked and 0 is Qt::Unchecked. The row between the two selected ones must stay
  // unchecked.
  EXPECT_EQ(at(rows[1]).data(Qt::CheckStateRole).toInt(), 2);
  EXPECT_EQ(at(rows[3]).data(Qt::CheckStateRole).toInt(), 2);
  EXPECT_EQ(at(rows[2]).data(Qt::CheckStateRole).toInt(), 0);

  view->showFindDialog(QVariant());
  FindTextDialog* dialog = view->findDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return dialog->isVisible(); }, 2000));
  EXPECT_EQ(dialog->windowTitle(), "Find");
  // The view has several base classes, so its Findable part may lie at another address than the
  // view. The cast makes both sides the same type.
  EXPECT_EQ(dialog->targetObject(), static_cast<Findable*>(view.get()));
  dialog->setStatus(FindTextDialog::WrappedToBeginning);
  EXPECT_TRUE(dialog->keywordGroup()->statusLabel()->text().endsWith("of list"))
      << dialog->keywordGroup()->statusLabel()->text().toStdString();
  dialog->close();

  const QImage grab = view->grab().toImage();
  // The grabbed image is measured in device pixels and the view in logical ones: at a ratio of 2,
  // a view 400 wide gives an image 800 wide.
  EXPECT_EQ(grab.size(), view->size() * view->devicePixelRatioF());
  EXPECT_FALSE(GuiTest::SaveGrab(view.get()).isEmpty());
}

}  // namespace
