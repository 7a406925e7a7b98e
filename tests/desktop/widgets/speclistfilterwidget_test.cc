/*
 * Drives a SpecListFilterWidget through its public calls and through child widgets found by object
 * name, and checks that the expanded bar and the separate collapsed bar stay in step. Most tests
 * build a Host, which lays out both forms in one window; that window must be shown before
 * isVisible() means anything, since a child of a hidden window is not visible. Signals are
 * recorded by lambdas or QSignalSpy, so their order and number can be compared with the calls that
 * caused them. The last test puts a real query editor in the bar and measures both forms on
 * screen.
 */
#include "desktop/widgets/speclistfilterwidget.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/widgets/formfilters/formdescqueryeditordelegate.h"
#include "desktop/widgets/queryeditor.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

// A window that holds the collapsed bar above the bar, as a list's page does.
struct Host {
  // The collapsed bar goes into the layout as a sibling of the bar, so it can stay visible while
  // the bar is hidden. The menu may be null, which gives a bar without saved filters buttons.
  explicit Host(QMenu* menu) : bar(new SpecListFilterWidget(&window, menu)) {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(bar->collapsedFilterBar());
    layout->addWidget(bar);
  }
  // Searches from the window, not from bar, because the collapsed widgets are outside the bar. The
  // result is null unless both the name and the type match, and the test without a menu relies on
  // that to show that a button is absent.
  template <class W>
  W* child(const char* name) const {
    return window.findChild<W*>(QLatin1String(name));
  }
  // Must stay declared before bar: members are built in this order and the bar's initializer takes
  // &window. The window deletes its children when it goes, the bar among them, so bar is never
  // deleted here.
  QWidget window;
  SpecListFilterWidget* bar;
};

// Spacers and nested layouts have no widget and are skipped, so positions in the result count
// widgets only. A widget without a name still takes a place, as an empty string.
QStringList Names(const QBoxLayout* layout) {
  QStringList out;
  for (int i = 0; i < layout->count(); ++i)
    if (QWidget* w = layout->itemAt(i)->widget()) out << w->objectName();
  return out;
}

TEST(SpecListFilterWidgetTest, MatchLabelsFollowTheCountAndWhetherAllRowsAreFetched) {
  Host h(nullptr);
  auto* expanded = h.child<QLabel>("FilterMatchesLabel");
  auto* collapsed = h.child<QLabel>("CollapsedFilterMatchesLabel");
  ASSERT_TRUE(expanded && collapsed);
  EXPECT_FALSE(h.bar->allItemsFetched());
  // The text depends on both values: 5 rows read "5+" until all are fetched, 0 reads "no matches"
  // even while more may come, and -1 gives an empty label.
  const struct {
    int count;
    bool fetched;
    const char* label;
  } steps[] = {{0, false, "no matches"}, {5, false, "5+ match(es)"}, {5, true, "5 match(es)"}, {-1, true, ""},
               {1, true, "1 match(es)"}, {1, false, "1+ match(es)"}};
  for (const auto& s : steps) {
    h.bar->setMatchCount(s.count);
    h.bar->setAllItemsFetched(s.fetched);
    EXPECT_EQ(expanded->text(), QLatin1String(s.label)) << s.count << s.fetched;
    EXPECT_EQ(collapsed->text(), QLatin1String(s.label)) << s.count << s.fetched;
  }
  // A value that does not change leaves the labels alone.
  expanded->setText(QStringLiteral("kept"));
  // 1 and false are what the last step left behind, so neither setter may rewrite the text; a
  // rewrite would turn "kept" into "1+ match(es)".
  h.bar->setMatchCount(1);
  h.bar->setAllItemsFetched(false);
  EXPECT_EQ(expanded->text(), QStringLiteral("kept"));
  EXPECT_EQ(h.bar->property("matchCount").toInt(), 1);
}

TEST(SpecListFilterWidgetTest, AClickReleasedInsideALabelOrSummaryTogglesTheForm) {
  Host h(nullptr);
  h.window.show();
  for (const char* name : {"FilterLabel", "FilterSummaryLabel"}) {
    auto* target = h.child<QWidget>(name);
    ASSERT_TRUE(target) << name;
    // Each round has to start expanded, because the release inside the first label leaves the form
    // collapsed and the next one would open it instead.
    h.bar->setFilterDislosureButton(true);
    // Released outside: nothing.
    QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(-3, -3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent hands the event straight to the label with no hit test, so a release at (-3, -3)
    // still arrives there and the label itself must reject the position.
    QCoreApplication::sendEvent(target, &outside);
    EXPECT_TRUE(h.bar->showFilterContainerWidget()) << name;
    QMouseEvent inside(QEvent::MouseButtonRelease, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &inside);
    EXPECT_FALSE(h.bar->showFilterContainerWidget()) << name;
  }
  // The collapsed label expands the bar again.
  QTest::mouseClick(h.child<QWidget>("CollapsedFilterLabel"), Qt::LeftButton);
  EXPECT_TRUE(h.bar->showFilterContainerWidget());
}

TEST(SpecListFilterWidgetTest, ReturnAndTheRefreshButtonsApplyThroughTheMainQueryEditor) {
  Host h(nullptr);
  auto* editor = new QueryEditor;
  // A QPointer becomes null when its object is deleted. The check right after setMainWidget, with
  // no event loop in between, shows that the former main widget is deleted within the call.
  QPointer<QWidget> placeholder = h.bar->mainWidget();
  h.bar->setMainWidget(editor);
  EXPECT_TRUE(placeholder.isNull());
  EXPECT_EQ(h.bar->mainWidget(), editor);
  EXPECT_TRUE(h.bar->isAncestorOf(editor));
  QStringList order;
  QObject::connect(editor, &QueryEditor::applyFilterButtonClicked, [&] { order << "editor"; });
  QObject::connect(h.bar, &SpecListFilterWidget::applyFilterButtonClicked, [&] { order << "clicked"; });
  QObject::connect(h.bar, &SpecListFilterWidget::applyFilterRequested, [&] { order << "requested"; });
  // One Return key runs the whole chain: the editor's own signal first, then the bar's click
  // signal, then the request.
  QTest::keyClick(h.bar, Qt::Key_Return);
  EXPECT_EQ(order, (QStringList{"editor", "clicked", "requested"}));
  order.clear();
  h.child<QAbstractButton>("CollapsedRefreshFilterButton")->click();
  h.child<QAbstractButton>("RefreshFilterButton")->click();
  // Only "requested" is counted, one for each of the two refresh buttons; the other entries these
  // clicks add to the list do not matter here.
  EXPECT_EQ(order.count(QStringLiteral("requested")), 2);
  QSignalSpy cleared(h.bar, &SpecListFilterWidget::clearFilterRequested);
  h.child<QAbstractButton>("ClearFilterButton")->click();
  h.child<QAbstractButton>("CollapsedClearFilterButton")->click();
  EXPECT_EQ(cleared.count(), 2);
  h.bar->setCanClear(false);
  EXPECT_FALSE(h.child<QWidget>("CollapsedClearFilterButton")->isEnabled());
  EXPECT_FALSE(h.bar->canClear());
}

// The signal comes while the bar is on screen in both directions: before it is hidden on collapse,
// giving (false, true), and after it is shown on expansion, giving (true, true). Emitting at the
// same step both ways would change one of the pairs.
TEST(SpecListFilterWidgetTest, CollapsingReportsBeforeTheFormsSwitchAndExpandingAfter) {
  Host h(nullptr);
  h.window.show();
  QList<QPair<bool, bool>> seen;  // (state, bar visible at the signal)
  QObject::connect(h.bar, &SpecListFilterWidget::filtDiscBtnToggled,
                   [&](bool expanded) { seen.append({expanded, h.bar->isVisible()}); });
  h.bar->toggleFilterDisclosureButton();
  EXPECT_FALSE(h.bar->isVisible());
  EXPECT_TRUE(h.bar->collapsedFilterBar()->isVisible());
  EXPECT_FALSE(h.child<QAbstractButton>("CollapsedFilterDisclosureButton")->isChecked());
  h.child<QAbstractButton>("CollapsedFilterDisclosureButton")->click();
  EXPECT_TRUE(h.bar->isVisible());
  EXPECT_FALSE(h.bar->collapsedFilterBar()->isVisible());
  EXPECT_EQ(seen, (QList<QPair<bool, bool>>{{false, true}, {true, true}}));
}

TEST(SpecListFilterWidgetTest, TabButtonsTravelBeforeTheSavedFiltersAndRefreshButtons) {
  // Declared before the Host so that it outlives the bar whose buttons point to it.
  QMenu menu;
  Host h(&menu);
  h.window.show();
  auto* one = new QToolButton;
  one->setObjectName(QStringLiteral("one"));
  auto* two = new QToolButton;
  two->setObjectName(QStringLiteral("two"));
  h.bar->setTabButtons({one, two});
  h.bar->setFilterDislosureButton(false);
  // mid(4) drops the first four widgets of the row and leaves the tail, where the tab buttons sit
  // between the clear button and the saved filters button.
  EXPECT_EQ(Names(h.bar->collapsedFilterBarLayout()).mid(4),
            (QStringList{"CollapsedClearFilterButton", "one", "two", "CollapsedSavedFiltersButton",
                         "CollapsedRefreshFilterButton"}));
  EXPECT_TRUE(one->isHidden() && two->isHidden());
  h.bar->setFloatParent(true);
  h.bar->setFilterDislosureButton(true);
  // The header row is a layout nested as the first item of the bar's layout, so it is reached
  // through layout(). The cast gives null if something else comes first, and the assertion stops
  // the test there.
  auto* header = qobject_cast<QBoxLayout*>(h.bar->layout()->itemAt(0)->layout());
  ASSERT_TRUE(header);
  EXPECT_EQ(Names(header).mid(4), (QStringList{"ClearFilterButton", "one", "two", "SavedFiltersButton",
                                               "RefreshFilterButton"}));
  EXPECT_TRUE(one->isVisible() && two->isVisible());
  // The same two button objects move between the rows, so after expansion the collapsed row must
  // have let them go.
  EXPECT_FALSE(Names(h.bar->collapsedFilterBarLayout()).contains(QStringLiteral("one")));
}

TEST(SpecListFilterWidgetTest, OptionsWidgetsShowOnlyWhileExpandedAndAReplacementDeletesTheOldOnes) {
  Host h(nullptr);
  h.window.show();
  auto* first = new QCheckBox(QStringLiteral("first"));
  auto* second = new QCheckBox(QStringLiteral("second"));
  h.bar->insertOptionsWidget(first);
  h.bar->insertOptionsWidget(second);
  // Inserting a widget that is already there changes nothing: the list stays at two entries and
  // keeps its order.
  h.bar->insertOptionsWidget(first);
  EXPECT_EQ(h.bar->optionsWidgets(), (QList<QWidget*>{first, second}));
  // The height follows the number of options, 20 for each: 40 here with two, and 20 below once a
  // single one is left.
  EXPECT_EQ(h.child<QWidget>("OptionsWidget")->height(), 40);
  EXPECT_EQ(h.bar->optionsWidget(2), nullptr);
  EXPECT_TRUE(first->isVisible());
  h.bar->setFilterDislosureButton(false);
  EXPECT_TRUE(first->isHidden() && second->isHidden());
  h.bar->setFilterDislosureButton(true);
  EXPECT_TRUE(first->isVisible() && second->isVisible());

  QPointer<QWidget> gone(first), alsoGone(second);
  auto* only = new QCheckBox(QStringLiteral("only"));
  h.bar->setOptionsWidget(only);
  EXPECT_TRUE(gone.isNull() && alsoGone.isNull());
  // Setting the current widget again must not count as a replacement. If it deleted the old
  // widgets first, it would delete the very one being set.
  h.bar->setOptionsWidget(only);
  EXPECT_EQ(h.bar->optionsWidgets(), QList<QWidget*>{only});
  EXPECT_EQ(only->parentWidget()->objectName(), QStringLiteral("OptionsWidget"));
  EXPECT_EQ(h.child<QWidget>("OptionsWidget")->height(), 20);
}

TEST(SpecListFilterWidgetTest, WithoutAMenuThereIsNoSavedFilterButtonAndItsSettersWarn) {
  Host h(nullptr);
  EXPECT_FALSE(h.child<QWidget>("SavedFiltersButton"));
  EXPECT_FALSE(h.child<QWidget>("CollapsedSavedFiltersButton"));
  // Has to exist before the setter runs to catch its message. The comparison wants exactly one
  // warning, although both saved filters buttons are absent.
  QxTest::CapturedWarnings warnings;
  h.bar->setFilterIcon(QStringLiteral(":/clear_filter.png"));
  EXPECT_EQ(warnings.messages(),
            QStringList{"SpecListFilterWidget savedFiltersButton being used before savedFiltersButton has been set"});
}

TEST(SpecListFilterWidgetTest, TheNamedFiltersMenuStartsWithSaveAndManageThenTheOwnersEntries) {
  QMenu menu;
  Host h(&menu);
  // Stands in for the owner of the filters: loadFilters is its cue to append entries, and it has
  // to come after the two fixed ones for "mine" to land last.
  QObject::connect(h.bar, &SpecListFilterWidget::loadFilters, [&] { menu.addAction(QStringLiteral("mine")); });
  EXPECT_EQ(h.child<QToolButton>("SavedFiltersButton")->menu(), &menu);
  EXPECT_EQ(h.child<QToolButton>("CollapsedSavedFiltersButton")->menu(), &menu);
  // The second pass shows that the menu is emptied before it is filled; otherwise it would hold
  // six entries instead of three.
  for (int pass = 0; pass < 2; ++pass) {
    emit menu.aboutToShow();
    QStringList texts;
    for (QAction* a : menu.actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Save Filter...", "Manage Filters...", "mine"})) << pass;
  }
  QSignalSpy saved(h.bar, &SpecListFilterWidget::saveFilter);
  QSignalSpy managed(h.bar, &SpecListFilterWidget::manageFilters);
  menu.actions().at(0)->trigger();
  menu.actions().at(1)->trigger();
  EXPECT_EQ(saved.count(), 1);
  EXPECT_EQ(managed.count(), 1);
  EXPECT_EQ(menu.actions().at(0)->statusTip(), QStringLiteral("Save as a named filter"));
}

// A host window that builds the named filters menu itself.
class MenuHost : public QWidget {
  Q_OBJECT
 public slots:
  // setNamedQueriesMenu is given the receiver but no slot, so this one is found by its name
  // through the meta-object. Renaming it breaks the connection without a compile error, and it
  // needs Q_OBJECT and the .moc include at the end.
  void onAboutToShowNamedFiltersMenu() { ++shown; }

 public:
  int shown = 0;
};

TEST(SpecListFilterWidgetTest, AnotherMenuGoesToBothButtonsWithItsIconAndTheReceiversSlot) {
  QMenu first;
  Host h(&first);
  MenuHost receiver;
  QMenu second;
  h.bar->setNamedQueriesMenu(&second, QStringLiteral(":/clear_filter.png"), &receiver);
  EXPECT_EQ(h.bar->namedQueriesMenu(), &second);
  EXPECT_EQ(h.child<QToolButton>("SavedFiltersButton")->menu(), &second);
  EXPECT_EQ(h.child<QToolButton>("CollapsedSavedFiltersButton")->menu(), &second);
  EXPECT_FALSE(h.child<QToolButton>("CollapsedSavedFiltersButton")->icon().isNull());
  // Emitted by hand, so no popup opens. With a receiver the bar must not add its own save and
  // manage entries, hence the empty menu.
  emit second.aboutToShow();
  EXPECT_EQ(receiver.shown, 1);
  EXPECT_TRUE(second.actions().isEmpty()) << "the receiver builds this menu";
}

TEST(SpecListFilterWidgetTest, OnScreenTheExpandedBarWithASpecFormQueryEditor) {
  Op::FormDesc form;
  form.setSpecdef("Label;code:651;rq;;Owner;code:653;;", "");
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* bar = SpecListFilterWidget::CreateSpecListFilterWidget(&window, nullptr);
  layout->addWidget(bar->collapsedFilterBar());
  layout->addWidget(bar);
  auto* editor = new QueryEditor;
  editor->setDelegate(new FormDescQueryEditorDelegate(Obj::LABEL, form));
  bar->setMainWidget(editor);
  const QString summary = QStringLiteral("<font color=\"gray\">Owner is</font> \"alice\"");
  bar->setFilterSummaryText(summary);
  bar->setMatchCount(5);
  window.resize(560, 220);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(GuiTest::SaveGrab(&window).isEmpty());
  // The same 110 bounds both forms, at least that when expanded and less when collapsed, so a bar
  // that kept its size would fail one of the two checks.
  EXPECT_GE(bar->height(), 110);
  EXPECT_TRUE(editor->isVisible());
  auto* matches = bar->findChild<QLabel*>(QStringLiteral("FilterMatchesLabel"));
  ASSERT_TRUE(matches);
  EXPECT_TRUE(matches->isVisible());
  // The plus sign is there because setAllItemsFetched was not called and the flag starts out
  // false.
  EXPECT_EQ(matches->text(), QStringLiteral("5+ match(es)"));
  EXPECT_EQ(bar->filterSummaryText(), QStringLiteral("Owner is \"alice\""));

  bar->setFilterDislosureButton(false);
  QWidget* collapsed = bar->collapsedFilterBar();
  // Waits for both halves of the switch, since the collapsed line can only be measured once it is
  // shown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return collapsed->isVisible() && !bar->isVisible(); }, 5000));
  auto* line = collapsed->findChild<QTextEdit*>(QStringLiteral("CollapsedFilterSummaryLabel"));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->toPlainText(), QStringLiteral("Owner is \"alice\""));
  // The tool tip keeps the markup as it was given, while the line itself shows the text without
  // tags.
  EXPECT_EQ(line->toolTip(), summary);
  EXPECT_EQ(line->document()->lineCount(), 1);
  EXPECT_LE(line->height(), 23);
  EXPECT_LT(collapsed->height(), 110);
}

}  // namespace

#include "speclistfilterwidget_test.moc"
