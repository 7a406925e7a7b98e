// The spec list page over the fake-context store: its stored query, detail
// panes and "New" action per page, the filter disclosure state and the
// splitter state it keeps, the change a file row selects, its two
// commands, the page-type mapping, and the workspaces page floated on
// screen.

#include "desktop/widgets/uispeclist.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "desktop/gui/commandids.h"
#include "desktop/gui/panes/formdetailspane.h"
#include "desktop/gui/panes/revdetails.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/features.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/widgets/uilistwidget.h"
#include "desktop/widgets/uisplitter.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using namespace SpecListsTest;
using ShellViewsTest::Model;

// Keeps the pages of a test alive together, so that several can be made in a loop, and drops them
// before the base fixture closes the workspace they were initialised on.
struct UISpecListTest : ListTest {
  void close() override {
    pages.clear();
    ListTest::close();
  }
  UISpecList* make(ShowPage::PageType type, const Query& q = Query()) {
    auto* page = new UISpecList(q, nullptr);
    // The page is stored before init runs, so it has an owner even if init fails.
    pages.emplace_back(page);
    // An EXPECT, because the fatal ASSERT forms can't be used in a function that returns a value.
    EXPECT_TRUE(page->init(ShowPage(type), workspace.get(), false));
    return page;
  }
  // The key takes the place of %1, so "ClientWindow" reads "%:SpecLists/ClientWindow/Splitter". A
  // null array means that nothing has been stored.
  QByteArray splitterStored(const QString& key) const {
    return Prefs::Value<QByteArray>(Prefs::WS(workspace->scopeName(), "%:SpecLists/%1/Splitter", key), QByteArray());
  }
  std::vector<std::unique_ptr<UISpecList>> pages;
};

// Packs the tabs that are set into one number, so that a case can name them all at once. It tries
// single bits up to FolderDetailsTab; a tab with a higher bit would need the loop to go further.
quint32 Mask(const RevDetails* details) {
  quint32 mask = 0;
  for (quint32 bit = 1; bit <= FolderDetailsTab; bit <<= 1)
    if (details->isSet(TabType(bit))) mask |= bit;
  return mask;
}

// Needs no workspace and no init, as the query is settled when the page is constructed. A lone
// comparison becomes the single member of an AND, so code that reads the stored query can expect a
// compound.
TEST(UISpecListQueryTest, ASingleComparisonIsStoredInsideAnAnd) {
  const Query one = Value("Owner", "alice");
  UISpecList single(one, nullptr);
  const Query stored = single.defaultQuery();
  EXPECT_EQ(stored.type(), Query::TypeCompound);
  EXPECT_EQ(stored.compoundType(), Query::CompoundTypeAnd);
  ASSERT_EQ(stored.subQueries().size(), 1);
  EXPECT_EQ(stored.subQueries().first(), one);
  const Query both = Query::CompoundQuery(Query::CompoundTypeOr, {one, Value("Client", "ws1")});
  // A query that is compound already comes back as given, even an OR, and a null query stays null
  // instead of turning into an empty AND.
  EXPECT_EQ(UISpecList(both, nullptr).defaultQuery(), both);
  EXPECT_TRUE(UISpecList(Query(), nullptr).defaultQuery().isNull());
}

TEST(UISpecListTypesTest, PagesAndObjectTypesInvertEachOther) {
  const Obj::ObjectType specs[] = {Obj::DEPOT, Obj::BRANCH, Obj::CLIENT,  Obj::GROUP,          Obj::JOB,
                                   Obj::LABEL, Obj::CHANGE, Obj::USER,    Obj::PENDING_CHANGE, Obj::STREAM};
  for (Obj::ObjectType type : specs) {
    SCOPED_TRACE(type);
    const ShowPage page = UISpecList::ObjFormToFormType(type);
    EXPECT_FALSE(page.empty());
    // Going to the page and back must end at the type it began with, so no two of these types can
    // share a page.
    EXPECT_EQ(UISpecList::ViewToObjectType(page), type);
  }
  EXPECT_EQ(UISpecList::ObjFormToFormType(Obj::DEPOT), ShowPage(ShowPage::DepotsPage));
  EXPECT_EQ(UISpecList::ObjFormToFormType(Obj::GROUP), ShowPage(ShowPage::GroupsPage));
  // Types without a list page give an empty ShowPage, and a page that lists no specs gives UNKNOWN
  // in the other direction.
  for (Obj::ObjectType other : {Obj::FILE, Obj::TEXT, Obj::PROTECT, Obj::UNKNOWN}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(UISpecList::ObjFormToFormType(other), ShowPage());
    EXPECT_EQ(UISpecList::ObjFormToFormType(other).type(), ShowPage::NoPage);
  }
  EXPECT_EQ(UISpecList::ViewToObjectType(ShowPage(ShowPage::LogPage)), Obj::UNKNOWN);
}

TEST_F(UISpecListTest, DetailPanesByPage) {
  struct Case {
    ShowPage::PageType page;
    bool jobs;
    quint32 mask;
  };
  // The masks are sums of tab bits. 1600 is 1024 + 512 + 64 and 1088 is 1024 + 64, so switching
  // jobs off takes away the 512 bit and nothing else. Labels have 256 + 64, and the last three
  // pages 256 alone.
  const Case cases[] = {
      {ShowPage::SubmittedChangesPage, true, 1600},
      {ShowPage::SubmittedChangesPage, false, 1088},
      {ShowPage::LabelsPage, true, 320},
      {ShowPage::WorkspacesPage, true, 256},
      {ShowPage::UsersPage, true, 256},
      {ShowPage::StreamsPage, true, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + (c.jobs ? " with jobs" : " without jobs"));
    // Set before the page is made, so that the page is built with the feature in its final state.
    workspace->setFeatureEnabled(Gui::Features::JOBS, c.jobs);
    UISpecList* page = make(c.page);
    EXPECT_EQ(Mask(page->details()), c.mask);
    EXPECT_EQ(page->details()->parent(), page->splitter());
    // The order of the three widgets matters beyond looks: splitter sizes are given by position,
    // so the first number in setSizes or sizes is the filter's.
    EXPECT_EQ(page->splitter()->widget(0), page->listWidget()->filterWidget());
    EXPECT_EQ(page->splitter()->widget(1), page->listWidget());
    EXPECT_EQ(page->splitter()->widget(2), page->details());
    EXPECT_EQ(page->splitter()->objectName(), "SpecListSplitter");
    EXPECT_EQ(page->listWidget()->objectName(), "specListWidget");
    EXPECT_FALSE(page->headerFrame()) << "a spec list has no header";
  }
}

TEST_F(UISpecListTest, NewSpecActionPerPage) {
  struct Case {
    ShowPage::PageType page;
    bool enabled;
    const char* text;  // when enabled
  };
  const Case cases[] = {
      {ShowPage::UsersPage, false, nullptr},
      {ShowPage::GroupsPage, false, nullptr},
      {ShowPage::SubmittedChangesPage, false, nullptr},
      {ShowPage::WorkspacesPage, true, "&New Workspace..."},
      {ShowPage::LabelsPage, true, "&New Label..."},
      {ShowPage::StreamsPage, true, "&New Stream..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    UISpecList* page = make(c.page);
    QAction action(QStringLiteral("before"), nullptr);
    // The action starts in the opposite state, so a call that left it alone would fail in both
    // kinds of case.
    action.setEnabled(!c.enabled);
    page->customizeAction(CMD_NEW_SPEC, &action);
    EXPECT_EQ(action.isEnabled(), c.enabled);
    // Where no new spec can be made the action is disabled and keeps its old text.
    EXPECT_EQ(action.text(), c.enabled ? QString::fromLatin1(c.text) : QStringLiteral("before"));
  }
}

TEST_F(UISpecListTest, UnnamedPagesKeepNoDisclosureStateAndRestoreNoSizes) {
  // What the unsubstituted path holds; an unnamed page neither reads nor
  // moves it, as its splitter never gets its sizes set up.
  const Prefs::Path unnamed = Prefs::WS(workspace->scopeName(), "%:SpecLists/%1/Splitter");
  const QByteArray stored = QByteArray("kept as it is");
  // The bytes need not be a valid splitter state, as the test just looks at whether they change.
  Prefs::SetValue<QByteArray>(unnamed, stored);
  for (ShowPage::PageType type : {ShowPage::UsersPage, ShowPage::GroupsPage, ShowPage::DepotsPage}) {
    SCOPED_TRACE(type);
    UISpecList* page = make(type);
    EXPECT_TRUE(page->keyName().isEmpty());
    EXPECT_FALSE(page->restoreFilterButton());
    // On a page with a key name, switching on stores the button's state and switching off stores
    // the splitter's. Without a name both would end up under the path with %1 still in it, shared
    // by the unnamed pages.
    page->onFiltDiscBtnToggled(true);
    page->onFiltDiscBtnToggled(false);
    EXPECT_FALSE(Prefs::ContainsVariant(
        Prefs::WS(workspace->scopeName(), "%:SpecLists/%1/FilterDisclosureButton"), QVariant::Bool));
    // Sent by hand, as a user's drag would; the bytes stored above must survive it.
    emit page->splitter()->splitterMoved(0, 1);
    EXPECT_EQ(Prefs::Value<QByteArray>(unnamed, QByteArray()), stored);
  }
}

TEST_F(UISpecListTest, TheDisclosureButtonStoresAndAppliesTheSplitterState) {
  UISpecList* page = make(ShowPage::WorkspacesPage);
  // The page gets a real size and is shown, so that its splitter lays out its children and the
  // sizes checked below mean something.
  page->resize(400, 600);
  page->show();
  ASSERT_EQ(page->keyName(), "ClientWindow");
  SpecListFilterWidget* filter = page->listWidget()->filterWidget();
  QWidget* bar = filter->collapsedFilterBar();
  EXPECT_EQ(bar->parentWidget(), page) << "the collapsed bar stands above the splitter";
  EXPECT_FALSE(bar->isHidden());
  EXPECT_TRUE(filter->isHidden());
  // Connected before the first toggle, so the counts below cover each opening in this test.
  // Closing the filter must not add to them.
  QSignalSpy opened(page, &UISpecList::openFilter);

  // On without a stored state: the filter shows and the bar hides.
  ASSERT_TRUE(splitterStored("ClientWindow").isNull());
  filter->setFilterDislosureButton(true);
  EXPECT_EQ(opened.count(), 1);
  EXPECT_FALSE(filter->isHidden());
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(Prefs::Value<bool>(
      Prefs::WS(workspace->scopeName(), "%:SpecLists/%1/FilterDisclosureButton", "ClientWindow"), false));
  // With no layout to restore, the filter gets a fixed opening size; otherwise it could come up
  // with no height.
  EXPECT_EQ(page->splitter()->sizes().value(0), UISpecList::kOpenFilterSize) << "the splitter opened the filter";

  // Off with height: the open layout is stored.
  page->splitter()->setSizes({140, 200, 200});
  // Taken while the filter is still open. This is the layout that closing has to store, and after
  // the toggle the splitter would no longer describe it.
  const QByteArray open = page->splitter()->saveState();
  filter->setFilterDislosureButton(false);
  EXPECT_EQ(opened.count(), 1);
  EXPECT_EQ(splitterStored("ClientWindow"), open);

  // On with a stored state: applied; the page leaves the forms to the bar,
  // which shows its expanded form.
  EXPECT_FALSE(bar->isHidden());
  EXPECT_TRUE(filter->isHidden());
  page->splitter()->setSizes({0, 300, 200});
  filter->setFilterDislosureButton(true);
  EXPECT_EQ(opened.count(), 2);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(filter->isHidden());
}

TEST_F(UISpecListTest, NoticePanelsShowOnlyThroughTheirSetters) {
  // The workspaces page has the panel for choosing a workspace and the streams page the one for
  // merging. They start hidden, and the setters below both fill and show them.
  UISpecList* workspaces = make(ShowPage::WorkspacesPage);
  QWidget* panel = workspaces->selectWorkspacePanel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->objectName(), "select_workspace_widget");
  EXPECT_TRUE(panel->isHidden());
  EXPECT_FALSE(workspaces->streamMergePanel());
  // The command decides the wording: merging down gives "complete the Merge" and "Merge to stream:
  // ". The stream itself goes into the line edit and not into a label.
  workspaces->setMergeTargetLabelText(QStringLiteral("//streams/dev"), CMD_MERGE_DOWN);
  EXPECT_FALSE(panel->isHidden());
  QStringList texts;
  // The labels are gathered by their text, so the test does not depend on their order in the
  // panel.
  for (QLabel* l : panel->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("Your current workspace is not associated with the following stream.  Switch to another "
                             "workspace to complete the Merge."))
      << qPrintable(texts.join('|'));
  EXPECT_TRUE(texts.contains("Merge to stream: "));
  EXPECT_EQ(panel->findChild<QLineEdit*>()->text(), "//streams/dev");

  UISpecList* streams = make(ShowPage::StreamsPage);
  QWidget* merge = streams->streamMergePanel();
  ASSERT_TRUE(merge);
  EXPECT_TRUE(merge->isHidden());
  streams->setSelectStreamLabelText(QStringLiteral("//streams/main"));
  EXPECT_FALSE(merge->isHidden());
  QSignalSpy reset(streams, &UISpecList::resetFilters);
  QLabel* link = nullptr;
  // The link is recognised by the start of its markup, as the panel has other labels too.
  for (QLabel* l : merge->findChildren<QLabel*>())
    if (l->text().startsWith("<a href>")) link = l;
  ASSERT_TRUE(link);
  // Activated twice in a row, as a double click might do. The first one hides the panel and opens
  // the filter container, and the second must not ask for another reset.
  for (int i = 0; i < 2; ++i) emit link->linkActivated(QString());
  EXPECT_EQ(reset.count(), 1) << "the link acts once";
  EXPECT_TRUE(merge->isHidden());
  EXPECT_TRUE(streams->listWidget()->filterWidget()->showFilterContainerWidget());
}

TEST_F(UISpecListTest, AFileRowUnderAPendingChangeShowsTheChange) {
  UISpecList* page = make(ShowPage::PendingChangesPage);
  // A model filled by the test stands in for the page's own list. handleListSelection is called
  // directly and takes what it needs from the index.
  Model* rows = model(Obj::PENDING_CHANGE);
  const Ptr<Obj::FormList> changes = stash->formListForType(Obj::PENDING_CHANGE);
  ASSERT_TRUE(changes);
  const Ptr<Obj::Form> change = changes->newFormWithID(QStringLiteral("12"));
  ASSERT_TRUE(qobject_cast<Obj::PendingChange*>(change.get()));
  Ptr<Obj::File> file(stash->createFile("//depot/main/a.c"));
  Obj::ObjectTreeItem* changeItem = Append(*rows, Ptr<Obj::Object>(change));
  // The file is placed below the change. A file has no form of its own, so the page has to go up
  // to the parent row to find one.
  Obj::ObjectTreeItem* fileItem = Append(*rows, Ptr<Obj::Object>(file), changeItem);
  page->handleListSelection(rows->index(fileItem, 0));
  EXPECT_EQ(page->currentForm().get(), change.get());
  // A row without a form leaves the details as they were.
  Model* texts = model(Obj::TEXT);
  Obj::ObjectTreeItem* lone = Append(*texts, Ptr<Obj::Object>(file));
  // The same file, now at the top level, has no change above it to fall back on.
  page->handleListSelection(texts->index(lone, 0));
  EXPECT_EQ(page->currentForm().get(), change.get());
}

TEST_F(UISpecListTest, EditOpensTheCurrentSpecAndNewSpecMakesAForm) {
  std::vector<ShellViewsTest::CommandRun> runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_OPEN_SPEC, new ShellViewsTest::RecordingHandler(&runs));
  map.registerHandler(CMD_NEW_SPEC, new ShellViewsTest::RecordingHandler(&runs));
  // Notes the option a command was sent with, next to the recording handler, which keeps the
  // command's name, objects and data. Both are registered for the two commands, and both have to
  // see them.
  struct OptionHandler : Gui::CommandHandler {
    explicit OptionHandler(QList<int>* options) : options(options) {}
    bool handle(const Gui::Command& command, Gui::Workspace*, const QVariant&) override {
      *options << command.option();
      // Leaves the command unclaimed, so that this handler just watches.
      return false;
    }
    QList<int>* options;
  };
  QList<int> options;
  map.registerHandler(CMD_OPEN_SPEC, new OptionHandler(&options));
  map.registerHandler(CMD_NEW_SPEC, new OptionHandler(&options));

  UISpecList* page = make(ShowPage::LabelsPage);
  Model* rows = model(Obj::LABEL);
  const Ptr<Obj::Form> label = stash->formListForType(Obj::LABEL)->newFormWithID(QStringLiteral("rel1"));
  ASSERT_TRUE(label);
  page->handleListSelection(rows->index(Append(*rows, Ptr<Obj::Object>(label)), 0));
  ASSERT_EQ(page->currentForm().get(), label.get());
  FormDetailsPane* pane = page->formDetailsPane();
  ASSERT_TRUE(pane && pane->mEditButton);
  EXPECT_FALSE(pane->mEditButton->autoDefault());
  // click() does nothing on a disabled button, so it is enabled by hand and the test need not wait
  // for the spec to be read.
  pane->mEditButton->setEnabled(true);
  pane->mEditButton->click();
  page->newSpec(QVariant(7));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].command, "openSpec");
  EXPECT_EQ(runs[0].objects, QStringList{"rel1"});
  EXPECT_EQ(runs[1].command, "newSpec");
  ASSERT_EQ(runs[1].objects.size(), 1);
  EXPECT_NE(runs[1].objects[0], "null") << "a new form from the agent";
  // The argument of newSpec travels along unchanged as the command's data.
  EXPECT_EQ(runs[1].data, QVariant(7));
  // In the order of sending: option 1 with the edit button's openSpec and option 0 with newSpec.
  EXPECT_EQ(options, (QList<int>{1, 0}));
}

TEST_F(UISpecListTest, APageClosedWhileItsSpecIsReadLeavesTheSpecWhole) {
  // The page holds the last reference when the read of its spec ends.
  UISpecList* page = make(ShowPage::LabelsPage);
  Model* rows = model(Obj::LABEL);
  {
    // The scope ends the test's own reference to the form; what remains is held by the row and the
    // page.
    const Ptr<Obj::Form> label = stash->formListForType(Obj::LABEL)->newFormWithID(QStringLiteral("rel2"));
    ASSERT_TRUE(label);
    page->handleListSelection(rows->index(Append(*rows, Ptr<Obj::Object>(label)), 0));
    ASSERT_EQ(page->currentForm().get(), label.get());
  }
  // The rows go first, so that the page is the last holder when it is destroyed. The other way
  // round the model would keep the form alive and the case would not arise.
  models.clear();
  pages.clear();
  // The answer to the read arrives after the page has gone and must still find a whole form to
  // fill.
  EXPECT_TRUE(store->context.deliver());
}

// The pixels of the grab inside the rectangle whose grey differs clearly
// from the background colour: the ink of text drawn there.
int Ink(const QImage& shot, const QRect& r, QRgb background) {
  int ink = 0;
  // Clipped to the image, as QImage::pixel is not defined outside it. A rectangle wholly outside
  // leaves nothing to loop over and gives 0.
  const QRect inside = r.intersected(shot.rect());
  // The bottom and right of a QRect belong to it, hence the <=. A pixel counts if its grey is more
  // than 60 away from the background on the scale of 0 to 255, which leaves out faint shades and
  // soft text edges.
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (qAbs(qGray(shot.pixel(x, y)) - qGray(background)) > 60) ++ink;
  return ink;
}

TEST_F(UISpecListTest, OnScreenTheWorkspacesPageFloatsInItsOwnWindow) {
  // The server's port stays: without it the store has no server to hold
  // the list.
  Op::Configuration c = stash->configuration();
  // The client name ends up in the workspace's caption, and through that in the window title
  // checked below.
  c.setClient(QStringLiteral("ws1"));
  workspace->setConfiguration(c);
  // What the server lists of alice's, in its own order; the page shows
  // them sorted.
  const QStringList names = {"ws1", "build-7", "alice-laptop"};
  FakeContext::Answer rows;
  for (const QString& name : names)
    rows.rows << Obj::Testing::FormStore::Row({{"Client", name},
                                               {"Owner", "alice"},
                                               {"Update", "1700000000"},
                                               {"Root", "/home/u/" + name},
                                               {"Description", "Made for " + name}});
  // The command carries the page's default filter: no query is passed or stored, so Owner is the
  // session's user and becomes "-u alice".
  store->context.script("clients -m 100 -u alice", rows);
  QWidget home;
  // Owned by home and not by the fixture's pages, because floating and docking change the page's
  // parent and the test follows where it goes.
  UISpecList* page = new UISpecList(Query(), &home);
  ASSERT_TRUE(page->init(ShowPage(ShowPage::WorkspacesPage), workspace.get(), false));
  page->floatWidget();
  UIFloatWindow* window = page->floatingWindow();
  ASSERT_TRUE(window);
  window->resize(640, 420);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Workspaces (%1)").arg(workspace->caption()));
  EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Workspaces (ws1"))) << qPrintable(window->windowTitle());
  QToolButton* dock = window->dockButton();
  EXPECT_TRUE(dock->isVisible());
  EXPECT_FALSE(dock->icon().isNull());
  EXPECT_EQ(dock->toolTip(), "Dock window");
  EXPECT_TRUE(page->isVisible());

  // Showing the page asked the server for its workspaces once.
  QTreeView* view = page->listWidget()->listView();
  QAbstractItemModel* shown = view->model();
  // The rows come in through the event loop, so the count is waited for; on a timeout the commands
  // sent so far are printed.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return shown->rowCount() == names.size(); }))
      << qPrintable(store->context.commandLines().join('|'));
  EXPECT_EQ(store->commands("clients"), QStringList{"clients -m 100 -u alice"});
  QStringList listed;
  // Read from the view's model, so this is the order on screen. The server's order was ws1,
  // build-7, alice-laptop, and the page has to show alice-laptop, build-7, ws1.
  for (int r = 0; r < shown->rowCount(); ++r) listed << shown->index(r, 0).data().toString();
  QStringList sorted = names;
  sorted.sort();
  EXPECT_EQ(listed, sorted);
  QStringList counts;
  for (QLabel* l : page->listWidget()->filterWidget()->collapsedFilterBar()->findChildren<QLabel*>())
    if (l->text().contains("match")) counts << l->text();
  EXPECT_EQ(counts, QStringList{"3 match(es)"});

  // The picture: each row's name is drawn right of its icon, and the
  // space under the last row is blank.
  QCoreApplication::processEvents();
  // Pending events were processed just before, so that late layout and painting are in the
  // picture.
  const QImage shot = window->grab().toImage();
  EXPECT_FALSE(GuiTest::SaveGrab(window).isEmpty());
  ASSERT_GT(shot.width(), 100);
  // Row rectangles are relative to the viewport and the picture to the window, so they are shifted
  // by this point. The sums take one picture pixel for one widget unit, that is, a device pixel
  // ratio of 1.
  const QPoint origin = view->viewport()->mapTo(window, QPoint(0, 0));
  const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
  QRect last;
  for (int r = 0; r < shown->rowCount(); ++r) {
    SCOPED_TRACE(qPrintable(listed.value(r)));
    const QRect cell = view->visualRect(shown->index(r, 0)).translated(origin);
    ASSERT_FALSE(cell.isEmpty());
    // Begins 4 pixels right of the icon, so that the icon's own pixels are not taken for a name.
    const QRect text(cell.left() + icon + 4, cell.top(), cell.width() - icon - 4, cell.height());
    // Sampled at the right end of the row, beyond the name, and anew for each row, as the selected
    // one may have another colour.
    const QRgb background = shot.pixel(cell.right() - 1, cell.center().y());
    EXPECT_GT(Ink(shot, text, background), 20) << "no name drawn";
    last = cell;
  }
  const QRect below(last.left(), last.bottom() + 4, last.width(), last.height());
  // The strip under the last row has to lie within the viewport; otherwise the next check would
  // look at some other widget.
  ASSERT_LT(below.bottom(), origin.y() + view->viewport()->height());
  EXPECT_EQ(Ink(shot, below, shot.pixel(below.center())), 0) << "a row under the last";
  // The first row is the current one, the form the details pane shows.
  const QString current = page->currentForm() ? page->currentForm()->name() : QString();
  // The test selected nothing, so the page chose the first row by itself. Without a form the name
  // is empty and the comparison fails.
  EXPECT_EQ(current, sorted.first());

  // Turns null when the float window is deleted, which happens some time after the click and so
  // has to be waited for.
  QPointer<UIFloatWindow> gone(window);
  dock->click();
  EXPECT_TRUE(QxTest::WaitUntil([&] { return gone.isNull(); }));
  // Docking must give the page back to its former parent, which then deletes it at the end of the
  // test.
  EXPECT_EQ(page->parent(), &home);
}

}  // namespace
