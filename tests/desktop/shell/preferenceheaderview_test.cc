/*
 * Checks a tree view's header that keeps its look in the settings: widths, order, sort and the
 * list of shown columns. Open builds a view the way an owner would, and a test then acts on the
 * header and reads the result from the header itself or from the settings through StoredState and
 * StoredList. Many tests open a second session on the same scope and name, so what the first one
 * stored is what the second one restores. The order inside Open matters, since the header needs
 * its name before it is configured. ForgetStored gives each case of a table a fresh start within
 * one test.
 */
#include "desktop/shell/preferenceheaderview.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <memory>

#include "desktop/obj/objecttreeitem.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

using Shell::PreferenceHeaderView;

namespace {

const char kScope[] = "0001Clients";
const char kName[] = "FileList";
// The place in this list is the column's logical index, which the tests use as plain numbers: name
// 0, size 1, type 2, date 3. kTitles must keep the same order.
const QStringList kProperties = {"name", "size", "type", "date"};
const QStringList kTitles = {"Name", "Size", "Type", "Date"};

// A model of four columns known by property name, with a long text in the
// "type" column so that fitting it to its contents widens it.
QStandardItemModel* MakeModel(QObject* parent) {
  auto* model = new QStandardItemModel(3, kProperties.size(), parent);
  for (int c = 0; c < kProperties.size(); ++c) {
    model->setHeaderData(c, Qt::Horizontal, kTitles[c], Qt::DisplayRole);
    model->setHeaderData(c, Qt::Horizontal, kProperties[c], Obj::PropertyHeaderRole);
    model->setHeaderData(c, Qt::Horizontal, kTitles[c], Obj::AlternativeTitleRole);
    // Each text is column and row, so "1-2" is column 1, row 2. A test of sorting can tell from
    // the text where a row came from.
    for (int r = 0; r < 3; ++r) model->setItem(r, c, new QStandardItem(QStringLiteral("%1-%2").arg(c).arg(r)));
  }
  // The model owns its items, and setting a new one at the same place deletes the old one.
  model->setItem(0, 2, new QStandardItem(QString(60, QLatin1Char('w'))));
  return model;
}

// The view owns the header once it is installed, so the plain pointer is good for as long as the
// view lives. Ending a Session is how a test closes the first header before it opens the next.
struct Session {
  std::unique_ptr<QTreeView> view;
  PreferenceHeaderView* header = nullptr;
};

// What an owning view does: construct, name, lock, install, set the model,
// configure.
Session Open(PreferenceHeaderView::ColumnsTreatment treatment, const QStringList& columns, int locked = 1,
             const QString& name = QLatin1String(kName), std::function<void(PreferenceHeaderView*)> before = {},
             bool sorted = false) {
  Session s;
  s.view.reset(new QTreeView);
  s.view->resize(600, 300);
  s.header = new PreferenceHeaderView(s.view.get(), QLatin1String(kScope));
  // The object name is part of the settings key and must be set before configureColumns restores
  // or saves. With an empty name nothing is stored at all.
  s.header->setObjectName(name);
  s.header->lockedColumnCount = locked;
  // The hook runs before the header is installed and has a model, which is where sort defaults
  // have to be given to count in the first configuration.
  if (before) before(s.header);
  s.view->setHeader(s.header);
  s.view->setModel(MakeModel(s.view.get()));
  // Enabling sorting also makes the sections clickable, which a test with mouse presses on columns
  // depends on.
  if (sorted) s.view->setSortingEnabled(true);
  s.header->configureColumns(columns, treatment);
  return s;
}

QStringList Shown(const PreferenceHeaderView* header) {
  QStringList shown;
  // Goes through logical indices, so the result is in model order and a moved column does not
  // change it.
  for (int s = 0; s < header->count(); ++s)
    if (!header->isSectionHidden(s)) shown << kProperties[s];
  return shown;
}

// As if no header had stored anything.
void ForgetStored() {
  // Empty values stand for nothing stored. Both keys have to be cleared, because the state and the
  // list are restored separately and one left over would shape the next case.
  Prefs::SetValue<QByteArray>(Prefs::WS(kScope, Shell::HEADER_STATE, kName), QByteArray());
  Prefs::SetValue<QStringList>(Prefs::WS(kScope, Shell::VISIBLE_PROPERTIES, kName), QStringList());
}

QByteArray StoredState() {
  return Prefs::Value<QByteArray>(Prefs::WS(kScope, Shell::HEADER_STATE, kName), QByteArray());
}
QStringList StoredList() {
  return Prefs::Value<QStringList>(Prefs::WS(kScope, Shell::VISIBLE_PROPERTIES, kName), QStringList());
}

struct MenuEntry {
  QString text;
  bool enabled;
  bool checked;
};

// Opens the header's column menu; act sees it running and may trigger one
// of its actions; the menu is closed after.
QList<MenuEntry> RunColumnMenu(PreferenceHeaderView* header, const std::function<void(QMenu*)>& act = {}) {
  QList<MenuEntry> entries;
  bool seen = false;
  GuiTest::WhileMenusShow(
      [header] {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), header->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(header, &event);
      },
      [&](QMenu* menu) {
        // Only the first menu is recorded and acted on, so a second call cannot add entries twice
        // or trigger an action again.
        if (seen) return;
        seen = true;
        EXPECT_EQ(menu->objectName(), QStringLiteral("contextMenu"));
        // The entries are copied before act runs, so they show the menu as it opened and stay
        // usable after it is gone.
        for (QAction* a : menu->actions()) entries << MenuEntry{a->text(), a->isEnabled(), a->isChecked()};
        if (act) act(menu);
      });
  EXPECT_TRUE(seen);
  return entries;
}

class PreferenceHeaderViewTest : public GuiTest::PrefsTest {};

TEST_F(PreferenceHeaderViewTest, FixedColumnsTakeTheStoredLookButShowTheCallersColumns) {
  {
    Session first = Open(PreferenceHeaderView::UserColumns, kProperties);
    first.header->resizeSection(2, 170);
    // Moves "date" from the last place to the second, giving name, date, size, type on screen.
    first.header->moveSection(first.header->visualIndex(3), 1);
    first.header->setSortIndicator(2, Qt::DescendingOrder);
    first.header->saveHeaderState();
  }
  // Width, order and sort come from the first session, while the caller's two columns win over the
  // four it had stored.
  Session second = Open(PreferenceHeaderView::FixedColumns, {"name", "type"});
  EXPECT_EQ(Shown(second.header), QStringList({"name", "type"}));
  EXPECT_EQ(second.header->sectionSize(2), 170);
  EXPECT_EQ(second.header->visualIndex(3), 1);
  EXPECT_EQ(second.header->sortIndicatorSection(), 2);
  EXPECT_EQ(second.header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(second.header->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_FALSE(second.header->sectionsMovable());
  // Pressing a column does not make a fixed header movable.
  QTest::mousePress(second.header->viewport(), Qt::LeftButton, {},
                    QPoint(second.header->sectionViewportPosition(2) + 5, 5));
  QTest::mouseRelease(second.header->viewport(), Qt::LeftButton, {},
                      QPoint(second.header->sectionViewportPosition(2) + 5, 5));
  EXPECT_FALSE(second.header->sectionsMovable());
  // The fixed list is written back as well, so it replaces the four names stored by the first
  // session.
  EXPECT_EQ(StoredList(), QStringList({"name", "type"}));
}

TEST_F(PreferenceHeaderViewTest, UserColumnsKeepTheStoredChoiceAndSort) {
  {
    Session first = Open(PreferenceHeaderView::UserColumns, kProperties);
    first.header->setSortIndicator(3, Qt::DescendingOrder);
    // Nothing calls saveHeaderState here: hiding a column and setting the sort must each be saved
    // on their own for the second session to find them.
    first.header->hideColumn("size", true);
  }
  EXPECT_EQ(StoredList(), QStringList({"name", "type", "date"}));
  // Both the column list {"name"} and the ascending sort on 1 differ from what is stored, so the
  // checks below show that the stored values win over either.
  Session second = Open(PreferenceHeaderView::UserColumns, {"name"}, 1, QLatin1String(kName),
                        [](PreferenceHeaderView* h) { h->setSortDefaults(1, Qt::AscendingOrder); });
  EXPECT_EQ(Shown(second.header), QStringList({"name", "type", "date"}));
  EXPECT_EQ(second.header->sortIndicatorSection(), 3);
  EXPECT_EQ(second.header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_TRUE(second.header->sectionsMovable());
}

TEST_F(PreferenceHeaderViewTest, WithoutStoredStateTheCallersColumnsAndSortDefaultsApplyAndAreSaved) {
  Session s = Open(PreferenceHeaderView::UserColumns, {"name", "date"}, 1, QLatin1String(kName),
                   [](PreferenceHeaderView* h) { h->setSortDefaults(3, Qt::DescendingOrder); });
  EXPECT_EQ(Shown(s.header), QStringList({"name", "date"}));
  EXPECT_EQ(s.header->sortIndicatorSection(), 3);
  EXPECT_EQ(s.header->sortIndicatorOrder(), Qt::DescendingOrder);
  // configureColumns alone has written the state, since the test changes nothing after opening the
  // header.
  EXPECT_FALSE(StoredState().isEmpty());
  EXPECT_EQ(StoredList(), QStringList({"name", "date"}));
}

TEST_F(PreferenceHeaderViewTest, TheStoredListOfShownColumns) {
  struct Case {
    QStringList stored;
    QStringList shown;
  } cases[] = {
      // As long as the model is wide: the Qt state's hidden "size" stands.
      {{"name", "size", "type", "date"}, {"name", "type", "date"}},
      {{"name", "size"}, {"name", "size"}},
      // Names the model lacks are ignored.
      {{"name", "gone", "date"}, {"name", "date"}},
      // None stored: the Qt state stands and the list is written.
      {{}, {"name", "type", "date"}},
  };
  for (const Case& c : cases) {
    ForgetStored();
    {
      Session first = Open(PreferenceHeaderView::UserColumns, kProperties);
      first.header->hideColumn("size", true);
    }
    // The list is replaced after the first header is gone, so nothing writes over it. The stored
    // Qt state still has "size" hidden, which makes the two sources disagree.
    Prefs::SetValue<QStringList>(Prefs::WS(kScope, Shell::VISIBLE_PROPERTIES, kName), c.stored);
    Session second = Open(PreferenceHeaderView::UserColumns, kProperties);
    EXPECT_EQ(Shown(second.header), c.shown) << c.stored.join(',').toStdString();
    // A stored list as long as the model is left as it was, even though "size" is not shown. A
    // shorter one is written again as what is shown: name, gone, date becomes name, date.
    EXPECT_EQ(StoredList(), c.stored.size() == kProperties.size() ? c.stored : c.shown)
        << c.stored.join(',').toStdString();
  }
}

TEST_F(PreferenceHeaderViewTest, NoSectionGoesInFrontOfALockedOne) {
  struct Case {
    int locked;
    int section;
    int toVisual;
    bool kept;
  } cases[] = {
      {1, 2, 0, false},
      {1, 2, 1, true},
      {2, 3, 1, false},
      {2, 3, 2, true},
      {1, 0, 2, false},  // a locked one does not move back either
  };
  for (const Case& c : cases) {
    ForgetStored();
    Session s = Open(PreferenceHeaderView::UserColumns, kProperties, c.locked);
    // Opening has already saved a state, so a difference later on comes from the move.
    const QByteArray before = StoredState();
    const int from = s.header->visualIndex(c.section);
    s.header->moveSection(from, c.toVisual);
    // With two locked columns, "date" asked to place 1 goes back to 3, while place 2 is the first
    // one it may take.
    EXPECT_EQ(s.header->visualIndex(c.section), c.kept ? c.toVisual : from) << c.locked << c.section << c.toVisual;
    // A refused move must leave the stored state untouched too. Saving the move before it is
    // undone would bring the wrong order back in the next session.
    EXPECT_EQ(StoredState() != before, c.kept) << c.locked << c.section << c.toVisual;
  }
}

TEST_F(PreferenceHeaderViewTest, PressingALockedColumnStopsTheDrag) {
  // Sections report presses only when they can be clicked, as in a sorted view.
  Session s = Open(PreferenceHeaderView::UserColumns, kProperties, 2, QLatin1String(kName), {}, true);
  s.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s.view.get()));
  // Two columns are locked, so presses on 0 and 1 turn moving off and a press on 3 turns it on
  // again. The unlocked column comes between the locked ones to show that the change works in both
  // directions.
  for (const auto& c : {std::make_pair(0, false), std::make_pair(3, true), std::make_pair(1, false)}) {
    // The middle of the section is well away from its edges, where a press would start a resize
    // instead.
    const QPoint at(s.header->sectionViewportPosition(c.first) + s.header->sectionSize(c.first) / 2, 5);
    QTest::mousePress(s.header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(s.header->sectionsMovable(), c.second) << c.first;
    // Taken between press and release, because the sort happens on release and it is that change
    // which has to be saved.
    const QByteArray before = StoredState();
    QTest::mouseRelease(s.header->viewport(), Qt::LeftButton, {}, at);
    // The click sorts by the section, which is saved.
    EXPECT_EQ(s.header->sortIndicatorSection(), c.first);
    EXPECT_NE(StoredState(), before) << c.first;
  }
}

TEST_F(PreferenceHeaderViewTest, TheColumnMenuShowsAColumnAtTheDefaultWidth) {
  Session s = Open(PreferenceHeaderView::UserColumns, {"name", "type", "date"}, 2);
  s.header->hidePropertyInMenu("date");
  // The spy is made after "date" was taken out, so hiding that column is not among the signals
  // counted below.
  QSignalSpy visibility(s.header, &PreferenceHeaderView::sectionVisibilityChanged);
  const QList<MenuEntry> entries = RunColumnMenu(s.header);
  ASSERT_EQ(entries.size(), 3);  // no entry for the property kept out
  // Name and Size are the two locked columns. Both are greyed out, whether shown or not, and the
  // tick alone tells that Size is hidden.
  const MenuEntry expected[] = {{"Name", false, true}, {"Size", false, false}, {"Type", true, true}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].text, expected[i].text);
    EXPECT_EQ(entries[i].enabled, expected[i].enabled) << i;
    EXPECT_EQ(entries[i].checked, expected[i].checked) << i;
  }

  RunColumnMenu(s.header, [](QMenu* menu) {
    for (QAction* a : menu->actions())
      if (a->text() == QLatin1String("Type")) a->trigger();
  });
  EXPECT_TRUE(s.header->isSectionHidden(2));
  // "date" is missing from the list too, although the session opened with it: keeping a property
  // out of the menu also hides its column.
  EXPECT_EQ(StoredList(), QStringList({"name"}));
  ASSERT_EQ(visibility.count(), 1);
  EXPECT_EQ(visibility[0][0].toInt(), 2);
  EXPECT_FALSE(visibility[0][1].toBool());

  // A hidden section can still be given a size, which Qt keeps for when it is shown. Without a
  // rule of its own the header would bring the column back 13 wide.
  s.header->resizeSection(2, 13);
  RunColumnMenu(s.header, [](QMenu* menu) {
    for (QAction* a : menu->actions())
      if (a->text() == QLatin1String("Type")) a->trigger();
  });
  EXPECT_FALSE(s.header->isSectionHidden(2));
  EXPECT_EQ(s.header->sectionSize(2), s.header->defaultSectionSize());
  EXPECT_EQ(StoredList(), QStringList({"name", "type"}));
}

TEST_F(PreferenceHeaderViewTest, OnlyTheUsersOwnResizesAreSaved) {
  Session s = Open(PreferenceHeaderView::UserColumns, kProperties);
  s.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s.view.get()));
  // The baseline for two checks: the resize by code must leave it equal, the double click after it
  // must not.
  QByteArray before = StoredState();
  s.header->resizeSection(1, 90);
  EXPECT_EQ(StoredState(), before) << "a resize by the program";

  // The last pixel inside section 2, within the grip that resizes it. A point in the middle would
  // be a click on the column instead.
  const int edge = s.header->sectionViewportPosition(2) + s.header->sectionSize(2) - 1;
  const int oldSize = s.header->sectionSize(2);
  QTest::mouseDClick(s.header->viewport(), Qt::LeftButton, {}, QPoint(edge, 5));
  ASSERT_GT(s.header->sectionSize(2), oldSize) << "fitting the long text";
  EXPECT_NE(StoredState(), before) << "a double click on the edge";

  // A drag of the edge of section 1.
  before = StoredState();
  // Worked out anew, since the edge of section 1 is at another place after its resize to 90.
  const int edge1 = s.header->sectionViewportPosition(1) + s.header->sectionSize(1) - 1;
  QTest::mousePress(s.header->viewport(), Qt::LeftButton, {}, QPoint(edge1, 5));
  // The event is built by hand so that it carries the left button as held down; QHeaderView gives
  // up a resize when a move arrives with no button pressed.
  QMouseEvent move(QEvent::MouseMove, QPoint(edge1 + 30, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(s.header->viewport(), &move);
  QTest::mouseRelease(s.header->viewport(), Qt::LeftButton, {}, QPoint(edge1 + 30, 5));
  // The section was 90 wide and its edge was dragged 30 to the right.
  EXPECT_EQ(s.header->sectionSize(1), 120);
  EXPECT_NE(StoredState(), before) << "a drag of the edge";
}

TEST_F(PreferenceHeaderViewTest, TheLastShownColumnEndsAtTheRightEdge) {
  Session s = Open(PreferenceHeaderView::UserColumns, {"name", "size", "type"});
  s.header->resizeSection(0, 50);
  s.header->resizeSection(1, 40);
  s.view->resize(200, 200);
  s.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s.view.get()));
  // Read back once the view is shown, so the loop compares with the sizes the header really uses
  // and not with the 50 and 40 asked for.
  const int first = s.header->sectionSize(0);
  const int second = s.header->sectionSize(1);
  const int screen = s.view->screen()->availableGeometry().width();
  // The widths go down from nearly the full screen to 120 and then up again, so the last column
  // has to shrink and also grow back.
  for (int width : {screen - 10, screen * 2 / 3, 120, screen - 30}) {
    s.view->resize(width, 300);
    const auto end = [&] { return s.header->sectionPosition(2) + s.header->sectionSize(2); };
    // The view lays its header out again once its scroll bars settle.
    QxTest::WaitUntil([&] { return end() == s.header->viewport()->width(); }, 300);
    EXPECT_EQ(s.header->sectionSize(0), first) << width;
    EXPECT_EQ(s.header->sectionSize(1), second) << width;
    EXPECT_GT(s.header->sectionSize(2), 0) << width;
    // Qt keeps a section at least at its minimum size.
    if (s.header->viewport()->width() - first - second >= s.header->minimumSectionSize()) {
      EXPECT_EQ(end(), s.header->viewport()->width()) << width;
    }
  }
}

TEST_F(PreferenceHeaderViewTest, APropertyKeptOutOfMenusStaysHiddenAfterARestore) {
  {
    Session s = Open(PreferenceHeaderView::UserColumns, kProperties);
    s.header->hidePropertyInMenu("date");
    s.header->setSortIndicator(1, Qt::AscendingOrder);
    QWidget owner;
    const QList<QAction*> actions = s.header->visibleActions(&owner);
    QStringList texts;
    for (QAction* a : actions) texts << a->text();
    EXPECT_EQ(texts, QStringList({"Name", "Size", "Type"}));
    // The tick marks the column sorted by, here "size" at index 1, not whether the column is
    // shown.
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_FALSE(actions[0]->isChecked());
    // Sorting by an action moves the indicator and is saved.
    actions[2]->trigger();
    EXPECT_EQ(s.header->sortIndicatorSection(), 2);
    EXPECT_EQ(s.header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(StoredList(), QStringList({"name", "size", "type"}));
  }
  // hidePropertyInMenu is not called for this session, so "date" stays hidden because of what the
  // first one stored.
  Session again = Open(PreferenceHeaderView::UserColumns, kProperties);
  EXPECT_EQ(Shown(again.header), QStringList({"name", "size", "type"}));
  EXPECT_EQ(again.header->sortIndicatorSection(), 2);
}

TEST_F(PreferenceHeaderViewTest, TheOrderActionsSortTheModel) {
  Session s = Open(PreferenceHeaderView::UserColumns, kProperties);
  s.header->setSortIndicator(1, Qt::AscendingOrder);
  QAction descending(nullptr);
  descending.setCheckable(true);
  // The action's data is the order it stands for: false is descending, true ascending.
  descending.setData(false);
  QObject::connect(&descending, &QAction::triggered, s.header, &PreferenceHeaderView::changeOrder);
  // Triggering a checkable action ticks it first, so the slot finds it checked.
  descending.trigger();
  EXPECT_EQ(s.header->sortIndicatorOrder(), Qt::DescendingOrder);
  // The texts in column 1 run from "1-0" to "1-2", so descending order puts "1-2" in the first
  // row. Sorting was not enabled on this view, so the header's slot has to sort the model itself.
  EXPECT_EQ(s.view->model()->index(0, 1).data().toString(), QStringLiteral("1-2"));
  // An action that ends unchecked does nothing.
  QAction off(nullptr);
  // This action is not checkable and therefore stays unchecked. Its data asks for ascending, so a
  // slot that ignored the tick would turn the order round.
  off.setData(true);
  QObject::connect(&off, &QAction::triggered, s.header, &PreferenceHeaderView::changeOrder);
  off.trigger();
  EXPECT_EQ(s.header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(PreferenceHeaderViewTest, OnlyANamedHeaderTouchesTheSettings) {
  // The unnamed header goes first: files left by the named one would still lie in the folder and
  // spoil the check that there are none.
  for (const QString& name : {QString(), QStringLiteral("Named")}) {
    Session s = Open(PreferenceHeaderView::UserColumns, {"name", "type"}, 1, name);
    s.header->hideColumn("type", true);
    s.header->setSortIndicator(1, Qt::AscendingOrder);
    s.header->saveHeaderState();
    if (name.isEmpty()) {
      EXPECT_FALSE(s.header->restoreHeaderState());
    }
    // Settings may still be in memory, so they are flushed before the folder is searched;
    // otherwise finding no file would prove nothing.
    Prefs::Manager::Instance()->flush();
    QStringList files;
    for (QDirIterator it(root(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) files << it.next();
    EXPECT_EQ(files.isEmpty(), name.isEmpty()) << files.join(',').toStdString();
  }
}

TEST_F(PreferenceHeaderViewTest, SectionWidgetsFollowTheirSection) {
  Session s = Open(PreferenceHeaderView::UserColumns, kProperties, 1, QString());
  s.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s.view.get()));
  // A QPointer turns null when its object is destroyed, which is how the test sees later that the
  // header deleted this widget.
  QPointer<QWidget> first = new QWidget;
  s.header->setSectionWidget(1, first);
  EXPECT_EQ(first->parentWidget(), s.header->viewport());
  const int grip = s.header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, s.header);
  s.header->resizeSection(1, 80);
  // The widget is narrower than its section by the grip margin, so the strip at the right edge,
  // where the section is resized, stays free of it.
  EXPECT_EQ(first->geometry(), QRect(s.header->sectionViewportPosition(1), 0, 80 - grip, s.header->height()));
  s.header->moveSection(s.header->visualIndex(1), 3);
  // Moving changes the visual place but not the logical index, so the widget belongs to section 1
  // still and has to go along to its new position.
  EXPECT_EQ(first->x(), s.header->sectionViewportPosition(1));

  // A second widget for the section replaces and deletes the first; a
  // destroyed one is forgotten.
  auto* second = new QWidget;
  s.header->setSectionWidget(1, second);
  // Null straight after the call, with no event loop in between, so the replaced widget is deleted
  // at once.
  EXPECT_TRUE(first.isNull());
  delete second;
  s.header->resizeSection(1, 60);  // would touch the deleted widget
  // Passing null when no widget is left has to be harmless.
  s.header->setSectionWidget(1, nullptr);
}

}  // namespace

namespace {

TEST_F(PreferenceHeaderViewTest, AWidgetLeftOnASectionGoesWithTheHeaderWithoutCallingBack) {
  Session s = Open(PreferenceHeaderView::UserColumns, kProperties, 1, QString());
  QPointer<QWidget> widget = new QWidget;
  // The widget is left in place on purpose, neither replaced nor taken off, so that it is still
  // alive when the view is destroyed.
  s.header->setSectionWidget(0, widget);
  // The viewport deletes it once the header's own part is gone (the
  // sanitizer sees a call into that part).
  s.view.reset();
  // The test never deletes the widget itself, so the null pointer shows that it went with the
  // header's viewport.
  EXPECT_TRUE(widget.isNull());
}

}  // namespace
