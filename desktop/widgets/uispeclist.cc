/*
 * Assembles the page of one spec type and keeps its list, filter and detail tabs in step. init()
 * does the building in a fixed order: base page, splitter, hidden panels, list, filter bar,
 * details, then sizes. From then on a change of the list's selection runs through
 * handleSelectionChanged() and handleListSelection(), which pick the form to show, remember it in
 * current and set the Edit button. The filter's open state and the splitter layout go to the
 * preferences under the workspace's scope and keyName(), so a page with an empty key stores
 * neither here. Most methods use the list, splitter or details without a null check and so need a
 * successful init() first.
 */
#include "desktop/widgets/uispeclist.h"

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "desktop/agents/formagents.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/gui/panes/formdetailspane.h"
#include "desktop/gui/panes/revdetails.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/features.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/widgets/uijoblistwidget.h"
#include "desktop/widgets/uilistwidget.h"
#include "desktop/widgets/uiquerylists.h"
#include "desktop/widgets/uisplitter.h"

namespace {

const char kFilterDisclosureKey[] = "%:SpecLists/%1/FilterDisclosureButton";
// The splitter gets this key in init() and onFiltDiscBtnToggled() writes to it directly, so both
// places must go on using the same one.
const char kSplitterKey[] = "%:SpecLists/%1/Splitter";

QString ListText(const char* text) { return QCoreApplication::translate("UISpecList", text); }

struct PageType {
  ShowPage::PageType page;
  Obj::ObjectType type;
};

// Read in both directions, by page and by type, with the first match winning. Each page and each
// type stands here once, which makes the two lookups inverse to each other; a second row for the
// same type would never be found by type. A page without a row maps to UNKNOWN.
const PageType kPageTypes[] = {
    {ShowPage::DepotsPage, Obj::DEPOT},       {ShowPage::BranchesPage, Obj::BRANCH},
    {ShowPage::WorkspacesPage, Obj::CLIENT},  {ShowPage::GroupsPage, Obj::GROUP},
    {ShowPage::JobsPage, Obj::JOB},           {ShowPage::LabelsPage, Obj::LABEL},
    {ShowPage::PendingChangesPage, Obj::PENDING_CHANGE}, {ShowPage::SubmittedChangesPage, Obj::CHANGE},
    {ShowPage::UsersPage, Obj::USER},         {ShowPage::StreamsPage, Obj::STREAM},
};

// Null for an invalid index, and also when the role holds no item pointer, because
// QVariant::value() then yields a null pointer.
Obj::ObjectTreeItem* ItemOf(const QModelIndex& index) {
  return index.isValid() ? index.data(Obj::ObjectTreeItemRole).value<Obj::ObjectTreeItem*>() : nullptr;
}

// Null for a null item and for an item whose object is not a form; handleListSelection() relies on
// this to fall back to the parent row.
Ptr<Obj::Form> FormOf(Obj::ObjectTreeItem* item) {
  if (!item) return Ptr<Obj::Form>();
  Ptr<Obj::Object> object = item->object();
  return Ptr<Obj::Form>(qobject_cast<Obj::Form*>(object.get()));
}

bool IsValid(const QModelIndex& index) { return index.row() >= 0 && index.column() >= 0 && index.model(); }

}  // namespace

const QList<int> UISpecList::DEFAULT_FILTERLESS_SPLITTER_SIZES = {100, 130};

// A lone comparison is wrapped in an And compound with that one child, so defaultQuery() never
// returns a bare comparison. A query of another type is kept as it is.
UISpecList::UISpecList(const Query& initial, QWidget* parent) : UITabFloater(parent) {
  if (initial.type() == Query::TypeComparison) {
    query = Query::CompoundQuery(Query::CompoundTypeAnd, {});
    query << initial;
  } else {
    query = initial;
  }
}

UISpecList::~UISpecList() = default;

// The new page is docked (tearOff is false). When init() fails the half-built page is deleted
// along with its children, so the caller has nothing to release.
UISpecList* UISpecList::Create(const ShowPage& page, Shell::Workspace* workspace, const Query& q, QWidget* parent) {
  auto* list = new UISpecList(q, parent);
  if (!list->init(page, workspace, false)) {
    delete list;
    return nullptr;
  }
  return list;
}

Obj::ObjectType UISpecList::ViewToObjectType(const ShowPage& page) {
  for (const PageType& p : kPageTypes)
    if (page == p.page) return p.type;
  return Obj::UNKNOWN;
}

ShowPage UISpecList::ObjFormToFormType(Obj::ObjectType type) {
  for (const PageType& p : kPageTypes)
    if (p.type == type) return ShowPage(p.page);
  return ShowPage();
}

// With the name "a:b:c" the first colon is at 1 and the key is "b:c"; "jobs" has no colon and is
// its own key, while "a:" gives an empty one.
QString UISpecList::keyName() const {
  const QString name = objectName();
  const int colon = name.indexOf(QLatin1Char(':'));
  return colon < 0 ? name : name.mid(colon + 1);
}

// Null before init() has created the details, and whenever the pane found for that tab is of
// another class, so callers have to check.
FormDetailsPane* UISpecList::formDetailsPane() const {
  return detailPanes ? qobject_cast<FormDetailsPane*>(detailPanes->pane(FormDetailsTab)) : nullptr;
}

// The default covers depots, groups and users as well as UNKNOWN. init() makes this call, not the
// constructor, so a subclass's override takes effect.
UIListWidget* UISpecList::createListWidget(Shell::Workspace* workspace, Obj::ObjectType type, QWidget* parent) {
  switch (type) {
    case Obj::BRANCH: return new UIBranchListWidget(workspace, type, parent);
    case Obj::CLIENT: return new UIClientListWidget(workspace, type, parent);
    case Obj::JOB: return new UIJobListWidget(workspace, type, parent);
    case Obj::LABEL: return new UILabelListWidget(workspace, type, parent);
    case Obj::PENDING_CHANGE: return new UIPendingListWidget(workspace, type, parent);
    case Obj::CHANGE: return new UIChangeListWidget(workspace, type, parent);
    case Obj::STREAM: return new UIStreamListWidget(workspace, type, parent);
    default: return new UIListWidget(workspace, type, parent);
  }
}

bool UISpecList::init(const ShowPage& page, Shell::Workspace* workspace, bool tearOff) {
  if (!UITabFloater::init(page, workspace, tearOff)) return false;
  const Obj::ObjectType type = ViewToObjectType(page);
  setIcon(QIcon(Gui::IconManager::FormIcon(type)));
  setWindowTitle(label(false));

  split = new UISplitter(this, workspace);
  split->setContentsMargins(0, 0, 0, 0);
  setContentsMargins(0, 0, 0, 0);
  split->setObjectName(QStringLiteral("SpecListSplitter"));

  // Both panels add themselves to the page layout, so building them before the filter bar is added
  // places them above it. They stay hidden until their label text is set.
  if (page == ShowPage::WorkspacesPage) buildSelectWorkspacePanel();
  if (page == ShowPage::StreamsPage) buildStreamMergePanel();

  list = createListWidget(workspace, type, split);
  list->setObjectName(QStringLiteral("specListWidget"));
  list->init(defaultQuery());
  list->setMinimumHeight(100);

  SpecListFilterWidget* filter = list->filterWidget();
  // The collapsed bar lies in the page layout, outside the splitter, so it can stay visible while
  // the filter pane inside the splitter is hidden.
  pageLayout()->addWidget(filter->collapsedFilterBar());
  pageLayout()->addWidget(split, 100);
  // The object name has to be set by now: the splitter is given this key once, and a later rename
  // would leave it with the old one.
  const QString key = keyName();
  split->init(filter, kSplitterKey, key, Qt::Vertical);

  // Connected only after the list's own init, so a toggle emitted during that step is not written
  // to the preferences.
  connect(list, &UIListWidget::filtDiscBtnToggled, this, &UISpecList::onFiltDiscBtnToggled);
  split->addWidget(list);
  // With the filter pane at index 0, index 1 is the list. The user can't drag it shut, and a
  // change in the order of the panes must change this index too.
  split->setCollapsible(1, false);
  connect(list, &UIListWidget::listSelectionChanged, this, &UISpecList::handleSelectionChanged);

  if (page == ShowPage::PendingChangesPage) {
    // A floating page shows the list's own sort button, a docked one gets a separate button in the
    // tab's toolbar. configHeaderDisplay() later swaps between them; on a page built torn off,
    // sortButtonWidget stays null.
    if (auto* pending = qobject_cast<UIPendingListWidget*>(list)) {
      if (tearOff) {
        pending->setSortButtonVisible(true);
      } else {
        auto* frame = new QFrame(this);
        frame->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        QWidget* button = pending->createSortButton();
        row->addWidget(button);
        sortButtonWidget = button;
        setTabToolbar(frame);
      }
    }
  }

  // The selection handler is already connected and uses detailPanes, so no step between that
  // connection and this line may change the selection.
  detailPanes = new RevDetails(split);
  split->addWidget(detailPanes);
  // The mask is a set of tab bits. Submitted changes replace FormDetailsTab instead of adding to
  // it, and get the jobs tab only if the workspace has the jobs feature; a null workspace counts
  // as not having it.
  quint32 mask = FormDetailsTab;
  if (type == Obj::CHANGE) {
    mask = workspace && workspace->isFeatureEnabled(Gui::Features::JOBS)
               ? SubmittedDetailsTab | JobsRevTab | FolderFilesTab
               : SubmittedDetailsTab | FolderFilesTab;
  } else if (type == Obj::LABEL) {
    mask = FormDetailsTab | FolderFilesTab;
  }
  detailPanes->init(workspace, TabType(mask), type);
  connect(list, &UIListWidget::updateDetailsFilter, detailPanes, &RevDetails::filterChanged);

  if (FormDetailsPane* pane = formDetailsPane()) {
    // pickerMode is read here once, so a subclass must set it before init(). In that mode the Edit
    // button's holder is hidden and the click is never connected.
    if (pickerMode) {
      if (pane->mEditButtonHolder) pane->mEditButtonHolder->hide();
    } else if (pane->mEditButton) {
      // Inside a dialog a push button is auto-default, and Enter could then trigger Edit.
      pane->mEditButton->setAutoDefault(false);
      connect(pane->mEditButton, &QPushButton::clicked, this, &UISpecList::handleEditClicked);
    }
  }

  list->resize(list->maximumSize());
  // Comes last because it sizes the splitter, which needs its panes in place.
  initSizes();
  return true;
}

// A floating page is brought up before the object is looked for in the list. The result is true
// whether or not the list finds it.
bool UISpecList::open(Ptr<Obj::Object> object) {
  if (UIFloatWindow* window = floatingWindow()) {
    if (workspace() && workspace()->windowManager())
      workspace()->windowManager()->showWindow(window);
  }
  list->findSelection(object);
  return true;
}

bool UISpecList::restoreSplitter() { return split->restoreSplitter(); }

void UISpecList::adjustSettings() { split->saveSplitterState(); }

bool UISpecList::restoreFilterButton() {
  const QString key = keyName();
  if (key.isEmpty()) return false;
  const QString scope = workspace() ? workspace()->scopeName() : QString();
  const bool open = Prefs::Value<bool>(Prefs::WS(scope, kFilterDisclosureKey, key), false);
  list->filterWidget()->setFilterDislosureButton(open);
  return open;
}

// The state is stored first, then the layout follows. On opening, a splitter that can't restore a
// layout is helped by swapping the bar for the filter pane by hand; openFilter is emitted in
// either case.
void UISpecList::onFiltDiscBtnToggled(bool disclosed) {
  const QString key = keyName();
  const QString scope = workspace() ? workspace()->scopeName() : QString();
  if (!key.isEmpty()) Prefs::SetValue<bool>(Prefs::WS(scope, kFilterDisclosureKey, key), disclosed);
  SpecListFilterWidget* filter = list->filterWidget();
  if (disclosed) {
    if (!split->restoreSplitter()) {
      filter->collapsedFilterBar()->hide();
      filter->show();
    }
    emit openFilter();
  } else {
    // A layout is saved on closing only while the filter pane still has height. Sizes of {130,
    // 300, 200} are stored, {0, 430, 200} are not, so a collapsed pane doesn't overwrite the
    // layout that the next opening restores.
    const QList<int> sizes = split->sizes();
    if (!sizes.isEmpty() && sizes.first() != 0 && !key.isEmpty())
      Prefs::SetValue<QByteArray>(Prefs::WS(scope, kSplitterKey, key), split->saveState());
  }
}

// An unnamed page returns at once and keeps the splitter's own sizes. Otherwise the stored button
// state decides whether the filter starts open; setHasFilter(false) has to be called before this
// runs to leave the bar and pane untouched.
void UISpecList::initSizes() {
  if (keyName().isEmpty()) return;
  const bool open = restoreFilterButton();
  if (!open && hasFilter()) {
    list->filterWidget()->collapsedFilterBar()->show();
    list->filterWidget()->hide();
  }
  split->initSizes(kOpenFilterSize, DEFAULT_FILTERLESS_SPLITTER_SIZES, open);
}

void UISpecList::handleSelectionChanged(const QModelIndex& index) {
  FormDetailsPane* pane = formDetailsPane();
  if (IsValid(index)) {
    // Only a first setting: handleListSelection() may then turn the button off through canEdit(),
    // so the two calls can't change places. Without a selection, current keeps the last form and
    // only the details and the button are reset.
    if (pane) pane->enableEditButton(true);
    handleListSelection(index);
  } else {
    detailPanes->clear();
    if (pane) pane->enableEditButton(false);
  }
}

void UISpecList::handleListSelection(const QModelIndex& index) {
  Obj::ObjectTreeItem* item = ItemOf(index);
  Ptr<Obj::Form> form = FormOf(item);
  const QModelIndex parent = index.parent();
  if (Obj::ObjectTreeItem* parentItem = ItemOf(parent)) {
    item = parentItem;
    const Ptr<Obj::Form> parentForm = FormOf(parentItem);
    // A row under a parent shows its own form only if that has the parent's type. A job under a
    // pending change is a JOB against a PENDING_CHANGE, so the change is shown; a row without a
    // form also takes the parent's. If neither has one, the details stay as they were.
    if (!form || (parentForm && form->objectType() != parentForm->objectType())) form = parentForm;
  }
  if (!form) return;
  // Just one form is connected at a time. Selecting the same form again skips the connect, which
  // would otherwise make each update call the slot twice.
  if (form != current) {
    if (current)
      disconnect(current.get(), QOverload<>::of(&Obj::Object::updated), this, &UISpecList::handleSelectionUpdated);
    current = form;
    connect(current.get(), QOverload<>::of(&Obj::Object::updated), this, &UISpecList::handleSelectionUpdated);
  }
  detailPanes->objectChanged(form.get());
  enableButtons(dynamic_cast<Gui::Form*>(item));
}

// Asks the list for its current row instead of using current, so an update that arrives when
// nothing is selected changes nothing.
void UISpecList::handleSelectionUpdated() {
  const QModelIndex index = list->currentItem();
  if (Obj::ObjectTreeItem* item = ItemOf(index)) enableButtons(dynamic_cast<Gui::Form*>(item));
}

// Does nothing for a null item, which is what the callers' dynamic_cast gives for a row that is no
// Gui::Form.
void UISpecList::enableButtons(Gui::Form* item) {
  FormDetailsPane* pane = formDetailsPane();
  if (item && pane) pane->enableEditButton(item->canEdit());
}

// Sends the form being shown, not the selected row's object: with a job row under a pending change
// selected, Edit opens the change.
void UISpecList::handleEditClicked() {
  Gui::CommandHandler::Handle(Gui::Command(CMD_OPEN_SPEC, Ptr<Obj::Object>(current), 1), workspace(), QVariant());
}

// Does nothing without a workspace or its stash. The agent serves only to make a form of the
// page's type, and data is passed on unchanged to the command handler.
void UISpecList::newSpec(const QVariant& data) {
  Shell::Workspace* ws = workspace();
  Obj::Stash* stash = ws ? ws->stash() : nullptr;
  if (!stash) return;
  // Never run, so it is ours to delete.
  std::unique_ptr<Obj::FormCreateAgent> agent(new Obj::FormCreateAgent(stash));
  const Ptr<Obj::Form> form = agent->setFormType(ViewToObjectType(pageType()), QString());
  Gui::CommandHandler::Handle(Gui::Command(CMD_NEW_SPEC, Ptr<Obj::Object>(form), 0), ws, data);
}

// For a title of "Label" the action reads "&New Label...". A type that can't be created only
// disables the action and leaves its text. The base class sees every command, this one included,
// after the change here.
void UISpecList::customizeAction(const StringID& command, QAction* action) {
  if (command == CMD_NEW_SPEC && action) {
    const Obj::ObjectType type = ViewToObjectType(pageType());
    if (Gui::Form::CanCreate(type)) {
      action->setEnabled(true);
      action->setText(ListText("&New %1...").arg(Gui::Form::FormTitle(type)));
    } else {
      action->setEnabled(false);
    }
  }
  Responder::customizeAction(command, action);
}

// Shows one of the two sort buttons and hides the other, for pending changes only.
void UISpecList::configHeaderDisplay(bool floating) {
  if (pageType() != ShowPage::PendingChangesPage) return;
  if (auto* pending = qobject_cast<UIPendingListWidget*>(list)) pending->setSortButtonVisible(floating);
  if (sortButtonWidget) sortButtonWidget->setVisible(!floating);
}

void UISpecList::buildSelectWorkspacePanel() {
  selectWorkspace = new QWidget(this);
  selectWorkspace->setObjectName(QStringLiteral("select_workspace_widget"));
  auto* grid = new QGridLayout(selectWorkspace);
  grid->setObjectName(QStringLiteral("select_workspace_grid_layout"));
  selectWorkspaceMessage = new QLabel(selectWorkspace);
  selectWorkspaceMessage->setWordWrap(true);
  grid->addWidget(selectWorkspaceMessage, 0, 0);
  auto* row = new QHBoxLayout;
  row->setObjectName(QStringLiteral("select_workspace_hl_layout"));
  selectWorkspaceVerb = new QLabel(selectWorkspace);
  selectWorkspaceTarget = new QLineEdit(selectWorkspace);
  // Read-only and frameless, the field looks like a label, but its text can be selected and a long
  // stream name doesn't widen the page.
  selectWorkspaceTarget->setReadOnly(true);
  selectWorkspaceTarget->setFrame(false);
  row->addWidget(selectWorkspaceVerb);
  row->addWidget(selectWorkspaceTarget);
  grid->addLayout(row, 1, 0);
  grid->addWidget(new QLabel(ListText("Showing only workspaces available for use on this computer."), selectWorkspace),
                  2, 0);
  selectWorkspace->hide();
  pageLayout()->addWidget(selectWorkspace);
}

void UISpecList::buildStreamMergePanel() {
  streamMerge = new QWidget(this);
  auto* grid = new QGridLayout(streamMerge);
  const QString choose = ListText("Choose a stream from the list below to merge to the target stream: ");
  grid->addWidget(new QLabel(choose, streamMerge), 0, 0);
  streamMergeLabel = new QLabel(streamMerge);
  streamMergeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid->addWidget(streamMergeLabel, 0, 1);
  streamMergeLink = new QLabel(
      ListText("<a href>Display all streams</a> if you need to bypass the configured flow of change and merge from "
               "another stream."),
      streamMerge);
  grid->addWidget(streamMergeLink, 1, 0, 1, 2);
  // Column 1 takes the spare width, which keeps the stream name right next to the prompt.
  grid->setColumnStretch(1, 100);
  connect(streamMergeLink, &QLabel::linkActivated, this, &UISpecList::selectStreamLinkClicked);
  streamMerge->hide();
  pageLayout()->addWidget(streamMerge);
}

// Has an effect only on the workspaces page, where init() built the panel. For CMD_COPY_UP the
// message ends in "complete the Copy." and the label reads "Copy to stream: "; any command other
// than merge down and copy up gives "Switch".
void UISpecList::setMergeTargetLabelText(const QString& text, const StringID& command) {
  if (!selectWorkspace) return;
  QString verb = ListText("Switch");
  if (command == CMD_MERGE_DOWN)
    verb = ListText("Merge");
  else if (command == CMD_COPY_UP)
    verb = ListText("Copy");
  selectWorkspaceMessage->setText(ListText("Your current workspace is not associated with the following stream.  "
                                           "Switch to another workspace to complete the %1.")
                                      .arg(verb));
  selectWorkspaceVerb->setText(ListText("%1 to stream: ").arg(verb));
  selectWorkspaceTarget->setText(text);
  selectWorkspace->show();
}

// Ignored on pages other than streams, which have no such panel.
void UISpecList::setSelectStreamLabelText(const QString& text) {
  if (!streamMerge) return;
  streamMergeLabel->setText(text);
  streamMerge->show();
}

// Opens the filter by hand: the button, the bar and the pane have to change together, as the bar
// stands in for the closed pane. The query itself isn't touched here; that is left to whoever
// listens to resetFilters.
void UISpecList::selectStreamLinkClicked() {
  SpecListFilterWidget* filter = list->filterWidget();
  filter->setFilterDislosureButton(true);
  filter->collapsedFilterBar()->hide();
  filter->show();
  disconnect(streamMergeLink, &QLabel::linkActivated, this, &UISpecList::selectStreamLinkClicked);
  streamMerge->hide();
  emit resetFilters();
}
