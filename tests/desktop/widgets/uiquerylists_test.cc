/*
 * Checks how query lists turn the query in their editor into the filter they apply, the filter
 * they store and the summary they show. The editor may hold the path variable, which is also what
 * gets stored, while the applied query has the selected folder in its place; user variables stay
 * as they are in both. Setting the editor's query applies nothing until applyFilter, a drop or an
 * option does so. The fixture's make runs init with a null query, so a stored filter must be
 * written before it, and a further make destroys the earlier list. The closing tests put a list in
 * a real window and take a filter through the save dialog, the menu and the manager.
 */
#include "desktop/widgets/uiquerylists.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTextEdit>
#include <QToolButton>

#include "desktop/definitions/definitionmodel.h"
#include "desktop/definitions/querydef.h"
#include "desktop/definitions/queryfilters.h"
#include "desktop/definitions/qxvqueries.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/widgets/filterdelegates.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/namedfilters.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using namespace SpecListsTest;

// The rich text for a filter without conditions. The filter widget's own summary gives the same
// words without markup.
const QString kNoneApplied = QStringLiteral("<font color=\"gray\">none applied</font>");

// Summarises a comparison as its field name alone.
class OneWordDelegate : public QXQueryEditorDelegate {
 public:
  OneWordDelegate() : QXQueryEditorDelegate(nullptr) {}
  QStringList getSummaryTextForQuery(const Query& q, QSet<int>*, QSet<int>*,
                                     const QHash<QString, QVariant>&) const override {
    // Leaves out operator and value, so a summary made with this delegate shows the joining words
    // and nothing else that could vary.
    return {q.propertyName()};
  }
};

// A query list on labels with the delegate of workspaces (names that
// compare with case) or of changes (file paths).
class QueryList : public UISimpleQueryListWidget {
 public:
  // The list is one of labels whatever type is passed; the type just picks the delegate. That is
  // why tests that make it for CHANGE or CLIENT store and read their filter under LABEL. The
  // parent argument is ignored, as the fixture owns the list.
  QueryList(Gui::Workspace* ws, Obj::ObjectType delegateType, QWidget*)
      : UISimpleQueryListWidget(ws, Obj::LABEL, nullptr), names(delegateType == Obj::CLIENT) {}
  // Reads names, which is set after the base constructor has run, so the delegate has to be
  // created once construction is over.
  QueryEditorDelegate* createQueryFilterDelegate() const override {
    if (names) return new ClientQueryEditorDelegate(FilterDelegateWorkspace(workspace()));
    return new PendingChangeQueryEditorDelegate(FilterDelegateWorkspace(workspace()));
  }
  bool names;
};

struct QueryListTest : ListTest {
  void close() override {
    list.reset();
    ListTest::close();
  }
  // Works for list classes with this three-argument constructor that derive from
  // UISimpleQueryListWidget. The fixture keeps ownership, and the returned pointer is good until
  // the next make or close.
  template <class L>
  L* make(Obj::ObjectType type) {
    auto* l = new L(workspace.get(), type, nullptr);
    list.reset(l);
    // A null query makes init fall back to the stored filter, or to the type's default if there is
    // none.
    l->init(Query());
    return l;
  }
  void storeFilter(Obj::ObjectType type, const Query& q) {
    QueryFilters filters(workspace->scopeName());
    filters.setQuery(type, q);
    ASSERT_TRUE(filters.save());
  }
  // Opens the storage anew at each call, so it tells what was saved and not what a widget
  // remembers. The result is null if nothing is stored for the type.
  Query stored(Obj::ObjectType type) const { return QueryFilters(workspace->scopeName()).getQuery(type, Query()); }
  std::unique_ptr<UISimpleQueryListWidget> list;
};

TEST_F(QueryListTest, AClearedListWithoutOptionsShowsNoneApplied) {
  auto* l = make<QueryList>(Obj::CHANGE);
  l->clearFilter();
  EXPECT_EQ(l->richTextFilterSummary(), kNoneApplied);
  EXPECT_EQ(l->filterWidget()->filterSummaryText(), QStringLiteral("none applied"));
  EXPECT_FALSE(l->filterWidget()->canClear());
}

TEST_F(QueryListTest, ThePathVariableStaysInTheEditorWhileTheFilterFollowsTheSelectedFolder) {
  storeFilter(Obj::LABEL, All({FilesList({"QXPATH"})}));
  select(depotFolder("//depot/main"));
  auto* l = make<QueryList>(Obj::CHANGE);
  // The editor shows the variable as the user wrote it, while the applied query already holds the
  // folder with its dots.
  EXPECT_EQ(Paths(l->queryEditor()->query()), QStringList{"QXPATH"});
  EXPECT_EQ(Paths(l->query()), QStringList{"//depot/main/..."});
  // Selecting another folder is enough: the applied filter moves along without a call to
  // applyFilter.
  select(depotFolder("//depot/dev"));
  EXPECT_EQ(Paths(l->query()), QStringList{"//depot/dev/..."});
  EXPECT_EQ(Paths(l->queryEditor()->query()), QStringList{"QXPATH"});
  // What is stored keeps the variable, for the next selection.
  EXPECT_EQ(Paths(stored(Obj::LABEL)), QStringList{"QXPATH"});
}

TEST_F(QueryListTest, TheVariableWithItsSignIsSubstitutedToo) {
  select(depotFolder("//depot/main"));
  auto* l = make<QueryList>(Obj::CHANGE);
  l->queryEditor()->setQuery(All({FilesList({"$QXPATH"})}));
  // Setting the editor's query leaves the applied filter alone; this call does the substitution.
  l->applyFilter();
  EXPECT_EQ(Paths(l->query()), QStringList{"//depot/main/..."});
}

TEST_F(QueryListTest, ANamedFilterIsLoadedWithLocalPathsOutsideTheViewEmptied) {
  auto* l = make<QueryList>(Obj::CHANGE);
  // Loads the query into the editor and applies it in one step. The outside path is emptied in
  // both places, unlike a variable, which the editor would keep. It leaves an empty entry behind,
  // so the second path stays second.
  l->changeQuery(All({FilesList({"/elsewhere/a.c", "//depot/x/"})}));
  EXPECT_EQ(Paths(l->queryEditor()->query()), (QStringList{"", "//depot/x/..."}));
  EXPECT_EQ(Paths(l->query()), (QStringList{"", "//depot/x/..."}));
}

TEST_F(QueryListTest, AFolderDropReplacesTheFilesConditionAndApplies) {
  auto* l = make<QueryList>(Obj::CHANGE);
  // Two conditions, so that the drop can be seen to replace the files and spare the user.
  l->queryEditor()->setQuery(All({Variable("User", "QXUSER"), FilesList({"//old/..."})}));
  ASSERT_TRUE(Drop(l, {depotFolder("//depot/main")}));
  EXPECT_EQ(Paths(l->queryEditor()->query()), QStringList{"//depot/main/..."});
  EXPECT_EQ(Paths(l->query()), QStringList{"//depot/main/..."});
  EXPECT_FALSE(l->query().subQueryForPropertyName("User").isNull());
  // A list without a "Files" field takes no drop.
  auto* names = make<QueryList>(Obj::CLIENT);
  // The earlier list was destroyed when this one was made, as the fixture holds a single list.
  EXPECT_FALSE(Drop(names, {depotFolder("//depot/main")}));
}

TEST_F(QueryListTest, MatchCaseWithoutANameConditionNeitherAppliesNorStores) {
  auto* l = make<QueryList>(Obj::CLIENT);
  ASSERT_TRUE(l->matchCaseBox());
  l->queryEditor()->setQuery(All({Variable("Owner", "QXUSER")}));
  const Query before = l->query();
  // There is no Client condition whose comparison could change, so ticking the box does nothing,
  // and the Owner condition waiting in the editor is not applied along with it.
  l->matchCaseBox()->setChecked(true);
  EXPECT_EQ(l->query(), before);
  EXPECT_TRUE(stored(Obj::LABEL).isNull());
  l->queryEditor()->setQuery(All({Value("Client", "ws1")}));
  // The box is still ticked from above, and setChecked with an unchanged state sends no toggled
  // signal. Unticking first makes the next call a real change.
  l->matchCaseBox()->setChecked(false);
  l->matchCaseBox()->setChecked(true);
  // This time the tick applies the editor's query by itself and stores it, with the case flag in
  // both.
  EXPECT_EQ(l->query().subQueryForPropertyName("Client").caseSensitivity(), Qt::CaseSensitive);
  EXPECT_EQ(stored(Obj::LABEL).subQueryForPropertyName("Client").caseSensitivity(), Qt::CaseSensitive);
}

TEST_F(QueryListTest, SummariesJoinGrayAndQuoteTheirWords) {
  auto* l = make<QueryList>(Obj::CHANGE);
  OneWordDelegate oneWord;
  // The strings are compared to the letter: joining with "and" leaves two spaces before the second
  // word, joining with "or" just one.
  EXPECT_EQ(l->DisplayableSummaryOfQuery(All({Value("x", ""), Value("y", "")}), &oneWord, Qt::PlainText),
            QStringLiteral("x and  y"));
  EXPECT_EQ(l->DisplayableSummaryOfQuery(Query::CompoundQuery(Query::CompoundTypeOr, {Value("x", ""), Value("y", "")}),
                                         &oneWord, Qt::PlainText),
            QStringLiteral("x or y"));
  // Conditions that are empty themselves add no joining word. Two of them give an empty string,
  // which richTextFilterSummary then shows as no filter.
  EXPECT_EQ(l->DisplayableSummaryOfQuery(All({All({}), All({})}), l->delegate(), Qt::RichText), QString());
  l->setQuery(All({All({}), All({})}));
  EXPECT_EQ(l->richTextFilterSummary(), kNoneApplied);
  // The value is escaped, so a user called "<b>" appears as text instead of turning the rest of
  // the summary bold.
  EXPECT_EQ(l->DisplayableSummaryOfQuery(Value("User", "<b>"), l->delegate(), Qt::RichText),
            QStringLiteral("<font color=\"gray\">User is</font> \"&lt;b&gt;\""));
  // A variable is shown by its value, here the connection's user, although the query keeps the
  // variable.
  EXPECT_EQ(l->DisplayableSummaryOfQuery(Variable("User", "QXUSER"), l->delegate(), Qt::RichText),
            QStringLiteral("<font color=\"gray\">User is</font> \"alice\""));
  // Field names and joining words are gray and the values are not. The Client field is shown under
  // the name Workspace.
  EXPECT_EQ(l->DisplayableSummaryOfQuery(All({Value("User", "a"), Value("Client", "b")}), l->delegate(), Qt::RichText),
            QStringLiteral("<font color=\"gray\">User is</font> \"a\" <font color=\"gray\">and </font> "
                           "<font color=\"gray\">Workspace is</font> \"b\""));
}

TEST_F(QueryListTest, OnlyANormalConnectionRefreshesTheList) {
  auto* l = make<QueryList>(Obj::CHANGE);
  QSignalSpy refreshed(l, &UISimpleQueryListWidget::connectionStatusChanged);
  for (Op::ConnectionStatus s : {Op::CS_LoggingIn, Op::CS_GettingLoginPassword, Op::CS_Normal})
    emit stash->connectionStatusChanged(s, Op::Message());
  // Three states are sent and the list passes on one: the two states of a login in progress must
  // not start a read.
  EXPECT_EQ(refreshed.count(), 1);
}

TEST_F(QueryListTest, AFreshWorkspaceListFiltersOnTheConnectionsUser) {
  auto* l = make<UIClientListWidget>(Obj::CLIENT);
  // Nothing is stored here, so the default applies. The query holds the variable while the summary
  // shows the name it stands for, and the default counts as a filter that can be cleared.
  EXPECT_EQ(l->query(), All({Variable("Owner", "QXUSER")}));
  EXPECT_EQ(l->filterWidget()->filterSummaryText(), QStringLiteral("Owner is \"alice\""));
  EXPECT_TRUE(l->filterWidget()->canClear());
}

TEST_F(QueryListTest, TheHostBoxAddsTheHostConditionAndComesBackTicked) {
  auto* l = make<UIClientListWidget>(Obj::CLIENT);
  // Ticking the box is enough to apply and store the option, with no call to applyFilter.
  l->hostBox()->setChecked(true);
  EXPECT_EQ(l->metaData().value("filterByHost"), QVariant(true));
  EXPECT_EQ(stored(Obj::CLIENT).metaData().value("filterByHost"), QVariant(true));
  EXPECT_EQ(l->query().subQueryForPropertyName("Host"), Obj::FormListFilter::ValidHostQuery());
  // The host text is added after the summary of the query's own conditions, so just the end is
  // compared.
  EXPECT_TRUE(l->richTextFilterSummary().endsWith(
      QStringLiteral(" <font color=\"gray\">and</font> <font color=\"gray\">Workspace</font> can be used by this computer")))
      << qPrintable(l->richTextFilterSummary());
  // The user's own condition remains, and the one that came from the box is left out.
  EXPECT_FALSE(l->queryWithoutOptions().subQueryForPropertyName("Owner").isNull());
  EXPECT_TRUE(l->queryWithoutOptions().subQueryForPropertyName("Host").isNull());

  // A second list on the same workspace, which has to find the option in the stored metadata. The
  // first list no longer exists.
  auto* again = make<UIClientListWidget>(Obj::CLIENT);
  // Collapsed, as the list's page restores it by default.
  again->filterWidget()->setFilterDislosureButton(false);
  EXPECT_FALSE(again->showFilterContainerWidget());
  EXPECT_TRUE(again->hostBox()->isChecked());
  // isHidden tells of an explicit hide. isVisible would be false in either case, as this list is
  // never shown on screen.
  EXPECT_TRUE(again->hostBox()->isHidden());
  EXPECT_EQ(again->query().subQueryForPropertyName("Host"), Obj::FormListFilter::ValidHostQuery());

  // Clearing unticks the box and drops its condition together with the Owner one, so the query
  // ends up empty.
  again->clearFilter();
  EXPECT_FALSE(again->hostBox()->isChecked());
  EXPECT_TRUE(again->query().isEmpty());
}

TEST_F(QueryListTest, EachTypeStartsFromItsOwnDefaultFilter) {
  const Query userAndClient = All({Variable("User", "QXUSER"), Variable("Client", "QXCLIENT")});
  const Query owner = All({Variable("Owner", "QXUSER")});
  // These lists are never initialised; initDefaultQuery is asked directly, so neither a stored
  // filter nor a server answer plays a part. As locals they are gone when the test body ends.
  UIChangeListWidget changes(workspace.get(), Obj::CHANGE, nullptr);
  UIPendingListWidget pending(workspace.get(), Obj::PENDING_CHANGE, nullptr);
  UIClientListWidget clients(workspace.get(), Obj::CLIENT, nullptr);
  UILabelListWidget labels(workspace.get(), Obj::LABEL, nullptr);
  UIBranchListWidget branches(workspace.get(), Obj::BRANCH, nullptr);
  const struct {
    const char* name;
    UISimpleQueryListWidget* list;
    Query expected;
  } cases[] = {{"changes", &changes, userAndClient}, {"pending", &pending, userAndClient},
               {"workspaces", &clients, owner},      {"labels", &labels, owner},
               {"branches", &branches, owner}};
  for (const auto& c : cases) EXPECT_EQ(c.list->initDefaultQuery(), c.expected) << c.name;
}

TEST_F(QueryListTest, AWorkspaceChangeReloadsTheWorkspaceListOnlyForAFilterOnTheSessionWorkspace) {
  for (bool onSession : {false, true}) {
    const Query filter = All({onSession ? Variable("Client", "QXCLIENT") : Value("Client", "ws9")});
    storeFilter(Obj::CLIENT, filter);
    auto* l = make<UIClientListWidget>(Obj::CLIENT);
    // Typed into the editor but not applied, so it can tell a reload from no reload.
    const Query other = All({Value("Owner", "bob")});
    l->queryEditor()->setQuery(other);
    emit workspace->workspaceChanged();
    // A reload puts the stored filter back into the editor and loses the typed query. With a fixed
    // workspace name the change does not concern the filter, and the typed query stays.
    EXPECT_EQ(l->queryEditor()->query(), onSession ? filter : other) << onSession;
    // The applied query is the stored one in both rounds, as the typed one never reaches it.
    EXPECT_EQ(l->query(), filter) << onSession;
  }
}

TEST_F(QueryListTest, IntegratedChangesFollowTheStoredOptionAndGoWithAClear) {
  Query q = All({Variable("User", "QXUSER")});
  // The option travels in the filter's metadata and not as a condition, so it has to be restored
  // by init and reset by clearFilter apart from the query.
  q.setMetaData({{QStringLiteral("includeDeepIntegrations"), true}});
  storeFilter(Obj::CHANGE, q);
  auto* l = make<UIChangeListWidget>(Obj::CHANGE);
  EXPECT_TRUE(l->includesIntegratedRevisions());
  l->clearFilter();
  EXPECT_FALSE(l->includesIntegratedRevisions());
}

TEST_F(QueryListTest, ThePendingSortButtonStartsHiddenAndFillsItsMenuFromTheView) {
  auto* l = make<UIPendingListWidget>(Obj::PENDING_CHANGE);
  QToolButton* sort = l->findChild<QToolButton*>(QStringLiteral("sort"));
  ASSERT_TRUE(sort);
  EXPECT_EQ(sort, l->sortButton());
  EXPECT_TRUE(sort->isHidden());
  EXPECT_FALSE(sort->icon().isNull());
  QMenu* menu = sort->menu();
  ASSERT_TRUE(menu);
  // The menu is filled when it is about to open. Sending the signal by hand fills it without a
  // popup on screen.
  emit menu->aboutToShow();
  QMenu probe;
  // The view fills a second menu for comparison, so the test need not know how many ways of
  // sorting there are.
  EXPECT_EQ(menu->actions().size(), l->listView()->fileSortMenu(&probe).size());
  EXPECT_FALSE(menu->actions().isEmpty());
  l->setSortButtonVisible(true);
  EXPECT_FALSE(sort->isHidden());
}

TEST_F(QueryListTest, StreamDrawingAndTheWorkspaceStreamLeaveTheFilterAlone) {
  auto* streams = make<UIStreamListWidget>(Obj::STREAM);
  streams->setDrawFlat(true);
  auto* clients = make<UIClientListWidget>(Obj::CLIENT);
  const Query before = clients->query();
  clients->setStream(QStringLiteral("//streams/main"));
  // The stream is no condition of the filter, so the query has to come out equal to the one read
  // before the call.
  EXPECT_EQ(clients->query(), before);
}

}  // namespace

namespace {

using namespace SpecListsTest;

// Owns the window and not the list: the list and the bar are its children and are deleted with it,
// before the base fixture closes the workspace.
struct QueryListScreenTest : ListTest {
  void close() override {
    window.reset();
    ListTest::close();
  }
  std::unique_ptr<QWidget> window;
};

TEST_F(QueryListScreenTest, OnScreenWorkspaceListWithTheFilterCollapsed) {
  window.reset(new QWidget);
  auto* layout = new QVBoxLayout(window.get());
  auto* list = new UIClientListWidget(workspace.get(), Obj::CLIENT, window.get());
  list->init(Query());
  // As the list's page places it and restores the disclosure by default.
  layout->addWidget(list->filterWidget()->collapsedFilterBar());
  // The stretch gives the list the spare height, which the comparison with the bar's height at the
  // end relies on.
  layout->addWidget(list, 1);
  window->resize(480, 300);
  window->show();
  // The visibility checks and the grab need a window that is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  list->filterWidget()->setFilterDislosureButton(false);
  EXPECT_FALSE(GuiTest::SaveGrab(window.get()).isEmpty());
  EXPECT_FALSE(list->showFilterContainerWidget());
  QWidget* bar = list->filterWidget()->collapsedFilterBar();
  EXPECT_TRUE(bar->isVisible());
  auto* summary = bar->findChild<QTextEdit*>(QStringLiteral("CollapsedFilterSummaryLabel"));
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->isVisible());
  // The label's plain text and its tooltip carry the same summary, the tooltip with its markup.
  EXPECT_EQ(summary->toPlainText(), QStringLiteral("Owner is \"alice\""));
  EXPECT_EQ(summary->toolTip(), QStringLiteral("<font color=\"gray\">Owner is</font> \"alice\""));
  auto* clear = bar->findChild<QToolButton*>(QStringLiteral("CollapsedClearFilterButton"));
  ASSERT_TRUE(clear);
  // The default Owner condition can be cleared, so the button is offered even with the filter
  // collapsed.
  EXPECT_TRUE(clear->isVisible() && clear->isEnabled());
  EXPECT_FALSE(list->hostBox()->isVisible());
  EXPECT_FALSE(list->queryEditor()->isVisible());
  EXPECT_TRUE(list->listView()->isVisible());
  EXPECT_GT(list->listView()->height(), bar->height());
}

// The list's save command files its filter as a named filter, which its
// menu then offers and the manager shows.
TEST_F(QueryListTest, ASavedFilterIsOfferedByTheListsMenuAndShownByTheManager) {
  auto* labels = make<UILabelListWidget>(Obj::LABEL);
  {
    // Set up before saveFilter, which runs a modal dialog and does not return until that is
    // closed. The watcher fills in the name and presses OK from inside.
    GuiTest::ModalWatch watch([](QWidget* modal) {
      auto* editor = qobject_cast<EditFilterEditor*>(modal);
      ASSERT_TRUE(editor);
      EXPECT_EQ(editor->windowTitle(), QStringLiteral("Add Label Filter"));
      editor->nameEdit()->setText(QStringLiteral("mine"));
      editor->okButton()->click();
    });
    labels->saveFilter();
    EXPECT_EQ(watch.seen(), 1);
  }
  // Reads the named filters from storage, apart from the widget that saved them.
  QXVQueries store(workspace->scopeName(), Obj::LABEL, QString());
  QList<DefinitionElement*> saved = store.queries();
  ASSERT_EQ(saved.size(), 1);
  const Query mineQuery = static_cast<QueryDef*>(saved[0])->query;
  // The elements come as plain pointers that the caller must free. The query was copied out first,
  // as it would go with its element.
  DefinitionUtil::deleteAll(saved);
  EXPECT_FALSE(mineQuery.isNull());

  auto* menu = qobject_cast<NamedFiltersMenu*>(labels->filterWidget()->namedQueriesMenu());
  ASSERT_TRUE(menu);
  // The entries are put in when the menu is about to open, so a filter saved since then is picked
  // up here.
  emit menu->aboutToShow();
  QAction* mine = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == QLatin1String("mine")) mine = a;
  ASSERT_TRUE(mine);
  QSignalSpy picked(menu, &NamedFiltersMenu::changeFilter);
  mine->trigger();
  ASSERT_EQ(picked.count(), 1);
  // The menu hands on the query itself, equal to the saved one, so the receiver need not look it
  // up by name.
  EXPECT_EQ(picked[0][0].value<Query>(), mineQuery);

  labels->manageFilters();
  // The manager is still open when manageFilters returns, so it is found as the active modal
  // widget. The guarded pointer turns null once the manager is deleted.
  QPointer<FilterContainerEditor> manager = qobject_cast<FilterContainerEditor*>(QApplication::activeModalWidget());
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->typeCombo()->currentText(), QStringLiteral("Label Filters"));
  DefinitionModel* model = manager->typeModel(Obj::LABEL);
  ASSERT_EQ(model->rowCount(model->rootIndex()), 1);
  EXPECT_EQ(model->index(0, 0, model->rootIndex()).data().toString(), QStringLiteral("mine"));
  manager->close();
  // Closing just schedules the deletion. With no event loop running here, the deferred delete has
  // to be sent by hand before the pointer can be checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(manager.isNull());
}

}  // namespace
