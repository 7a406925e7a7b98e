/*
 * Gives each list the parts in which its spec type differs, and leaves building, storing and
 * applying the filter to the base classes. The base init() asks for the delegate and, when neither
 * the caller nor the store has a filter, uses the default built here from session variables.
 * Options take a second path: a check box or slot writes them into meta, which is stored with the
 * filter and read back when the list opens. The model's filter gets an option either as an extra
 * condition, as with the host box, or as a server option set by applyMetadata(). The workspace
 * slots then decide whether a switch of workspace calls for a new fetch.
 */
#include "desktop/widgets/uiquerylists.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolButton>
#include <QtDebug>

#include "desktop/core/util/queryexpression.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/streamhierarchymodel.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/widgets/filterdelegates.h"
#include "desktop/widgets/namedfilters.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/speclistfilterwidget.h"

// A static library's resources are registered only when asked for. At
// global scope: Q_INIT_RESOURCE declares its function in the enclosing one.
static void InitListImages() {
  // The initializer of a local static runs once, so only the first call registers the images and
  // later calls cost nothing.
  static const bool done = [] {
    Q_INIT_RESOURCE(lists);
    return true;
  }();
  (void)done;
}

namespace {
// Both strings are keys in the metadata of stored filters. With a changed spelling, the value in a
// filter stored earlier would no longer be found.
const char* const kFilterByHost = "filterByHost";
const char* const kIncludeDeepIntegrations = "includeDeepIntegrations";

QString Key(const char* key) { return QLatin1String(key); }
}  // namespace

// One pair still gives an "and" with a single condition, so callers get a compound query in every
// case. {{User, QXUSER}, {Client, QXCLIENT}} becomes User = QXUSER and Client = QXCLIENT, with the
// variables left unresolved.
Query VariableDefaultQuery(const QList<QPair<QString, QString>>& fieldsAndVariables) {
  QList<Query> subs;
  // As the filter editor gives them back: its values allow empty ones.
  for (const auto& fv : fieldsAndVariables)
    subs.append(Query::ComparisonQuery(fv.first, Query::ComparisonTypeEqualTo,
                                       QueryExpression(QueryExpression::TypeVariableName, fv.second, true)));
  return Query::CompoundQuery(Query::CompoundTypeAnd, subs);
}

// Looks at how the condition is written, not at what it resolves to: a workspace name typed as
// text gives false even if it is the current workspace. A query without a "Client" condition gives
// false too.
bool ComparesClientWithSessionWorkspace(const Query& query) {
  const Query client = query.subQueryForPropertyName(FilterField::Client());
  return !client.isNull() && client.rightExpression().type() == QueryExpression::TypeVariableName &&
         client.rightExpression().value().toString() == QLatin1String("QXCLIENT");
}

// Storing variables instead of names lets the filter follow the session, and makes
// ComparesClientWithSessionWorkspace() true for an unchanged default.
static Query UserAndClientDefault() {
  return VariableDefaultQuery({{FilterField::User(), QStringLiteral("QXUSER")},
                               {FilterField::Client(), QStringLiteral("QXCLIENT")}});
}

static Query OwnerDefault() { return VariableDefaultQuery({{FilterField::Owner(), QStringLiteral("QXUSER")}}); }

// Picks the row by the bar's present visibility, so call it again after the bar was opened or
// collapsed. Without a fitting row the buttons stay where they are and only their visibility
// changes.
void PlaceTabButtons(SpecListFilterWidget* bar, bool visible) {
  bar->setFloatParent(visible);
  QBoxLayout* target = nullptr;
  if (!bar->isVisible()) {
    target = bar->collapsedFilterBarLayout();
  } else if (QLayoutItem* first = bar->layout() ? bar->layout()->itemAt(0) : nullptr) {
    // The cast gives null when the first item is a widget or another kind of layout, and the
    // buttons are then not moved.
    target = qobject_cast<QHBoxLayout*>(first->layout());
  }
  for (QAbstractButton* button : bar->tabButtons()) {
    if (target) {
      if (QLayout* old = button->parentWidget() ? button->parentWidget()->layout() : nullptr) old->removeWidget(button);
      // Keeps the last two items of the row at its end. In a row of five that holds none of the
      // buttons, the first goes to index 3 and the next, with six items now, to index 4, so their
      // order is kept. qMax() covers rows with fewer than two items.
      target->insertWidget(qMax(0, target->count() - 2), button);
    }
    button->setVisible(visible);
  }
}

// Submitted changelists.

UIChangeListWidget::UIChangeListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent)
    : UISimpleQueryListWidget(workspace, type, parent, NamedFiltersMenu::CreateNamedFiltersMenu(parent, workspace, type)) {}

// Makes a new delegate on each call. The base init() hands the result to the query editor;
// afterwards use delegate() to reach the one in use.
QueryEditorDelegate* UIChangeListWidget::createQueryFilterDelegate() const {
  return new SubmittedChangeQueryEditorDelegate(FilterDelegateWorkspace(workspace()));
}

// Only a fallback: init() passes it to storedQuery() when it was given an empty query.
Query UIChangeListWidget::initDefaultQuery() const { return UserAndClientDefault(); }

// Does nothing while the model has no form list, and the getter below then answers false.
void UIChangeListWidget::setIncludesIntegratedRevisions(bool on) {
  if (Obj::FormListFilter* f = filter()) f->setServerOption(Obj::FormListFilter::ServerOptionFollowsIntegrations, on);
}

bool UIChangeListWidget::includesIntegratedRevisions() const {
  const Obj::FormListFilter* f = filter();
  return f && f->testServerOption(Obj::FormListFilter::ServerOptionFollowsIntegrations);
}

// Runs inside applyFilter(), after the query is set and before the base applies it, so the server
// option is up to date by then. A missing key is entered as false, so the stored metadata names
// the option either way.
void UIChangeListWidget::applyMetadata() {
  if (!meta.contains(Key(kIncludeDeepIntegrations))) meta.insert(Key(kIncludeDeepIntegrations), false);
  setIncludesIntegratedRevisions(meta.value(Key(kIncludeDeepIntegrations)).toBool());
}

// Both copies must be reset: applyMetadata() sets the server option from meta, and a true left
// there would switch it on again with the next filter applied.
void UIChangeListWidget::resetOptionsQueryEditor() {
  setIncludesIntegratedRevisions(false);
  // A cleared list stays without integrated changes when it is reopened.
  meta.insert(Key(kIncludeDeepIntegrations), false);
}

// Records the choice without setting the server option here; applyMetadata() carries it over when
// the filter is applied.
void UIChangeListWidget::onDeepIntegrationsChanged(bool on) {
  meta.insert(Key(kIncludeDeepIntegrations), on);
  editedFilterDidChange();
}

void UIChangeListWidget::onWorkspaceChanged() {
  emit updateVariableMenuItems();
  const Query edited = queryEditor()->query();
  // A filter on a fixed workspace, or on none, keeps its meaning after the switch, so only its
  // paths are brought up to date. One that uses the variable must be applied again even if its
  // text is unchanged, since the variable now stands for another workspace.
  if (!ComparesClientWithSessionWorkspace(edited)) {
    onItemSelected();
    return;
  }
  const Query files = edited.subQueryForPropertyName(FilterField::Files());
  if (!files.isEmpty() && files.rightExpression().type() == QueryExpression::TypeAggregate) {
    // Compared with the paths in the model's filter, not with the editor's, because the editor may
    // still show the variable where the filter holds a path.
    const QStringList replaced = replacedQXPathAndValidatedPath(PathValues(files));
    if (replaced != PathValues(filterQuery().subQueryForPropertyName(FilterField::Files())))
      setQuery(WithFilesList(filterQuery(), replaced));
  }
  applyFilter();
}

// Pending changelists.

UIPendingListWidget::UIPendingListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent)
    : UISimpleQueryListWidget(workspace, type, parent, NamedFiltersMenu::CreateNamedFiltersMenu(parent, workspace, type)) {
  sort = createSortButton();
  // Stays hidden until setSortButtonVisible() has put it into the bar's current row.
  sort->hide();
  setTabButtons({sort});
}

QToolButton* UIPendingListWidget::createSortButton() {
  // Must come before the pixmap is loaded: with the image unregistered the pixmap would be null,
  // and the icon size taken from it would be empty.
  InitListImages();
  auto* button = new QToolButton(this);
  const QPixmap pixmap(QStringLiteral(":/sort_icon.png"));
  button->setIcon(QIcon(pixmap));
  button->setIconSize(pixmap.size());
  button->setAutoRaise(true);
  button->setObjectName(QStringLiteral("sort"));
  auto* menu = new QMenu(button);
  connect(menu, &QMenu::aboutToShow, this, &UIPendingListWidget::aboutToShowFileMenu);
  button->setMenu(menu);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setToolTip(tr("Change the sort order of files in pending changelists"));
  return button;
}

// Each button made by createSortButton() has its own menu but shares this slot, so sender() tells
// which one is opening. Called directly, without a sender, it returns at once.
void UIPendingListWidget::aboutToShowFileMenu() {
  auto* menu = qobject_cast<QMenu*>(sender());
  if (!menu || !listView()) return;
  // The menu is filled afresh at each opening and shows just the actions that fileSortMenu()
  // returns this time.
  menu->clear();
  menu->addActions(listView()->fileSortMenu(menu));
}

void UIPendingListWidget::setSortButtonVisible(bool visible) { PlaceTabButtons(filterWidget(), visible); }

QueryEditorDelegate* UIPendingListWidget::createQueryFilterDelegate() const {
  return new PendingChangeQueryEditorDelegate(FilterDelegateWorkspace(workspace()));
}

Query UIPendingListWidget::initDefaultQuery() const { return UserAndClientDefault(); }

// Workspaces.

UIClientListWidget::UIClientListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent)
    : UISimpleQueryListWidget(workspace, type, parent, NamedFiltersMenu::CreateNamedFiltersMenu(parent, workspace, type)) {
  host = new QCheckBox(tr("Show only workspaces available for use on this computer"), this);
  host->setObjectName(QStringLiteral("filterByHost"));
  filterWidget()->setOptionsWidget(host);
}

QueryEditorDelegate* UIClientListWidget::createQueryFilterDelegate() const {
  return new ClientQueryEditorDelegate(FilterDelegateWorkspace(workspace()));
}

Query UIClientListWidget::initDefaultQuery() const { return OwnerDefault(); }

// The box takes its state from meta before its slot is connected, so restoring it neither writes
// meta nor applies the filter.
void UIClientListWidget::init(const Query& initialQuery) {
  UISimpleQueryListWidget::init(initialQuery);
  if (meta.contains(Key(kFilterByHost))) {
    const QSignalBlocker quiet(host);
    host->setChecked(meta.value(Key(kFilterByHost)).toBool());
  }
  connect(host, &QCheckBox::toggled, this, &UIClientListWidget::onFilterByHostChanged);
  // Brings the host condition into the model's filter if the box is checked: an editor with Owner
  // = QXUSER gives Owner = QXUSER and the host condition.
  setQuery(editedQuery());
}

void UIClientListWidget::setStream(const QString&) { qDebug("modify the stream parameter in the query"); }

// The option as applied, read from the model's filter; editedOptionsQuery() gives it as the box
// shows it.
Query UIClientListWidget::optionsQuery() const { return filterQuery().subQueryForPropertyName(FilterField::Host()); }

// The null query for an unchecked box makes editedQuery() return the editor's query without an
// addition.
Query UIClientListWidget::editedOptionsQuery() const {
  return host->isChecked() ? Obj::FormListFilter::ValidHostQuery() : Query();
}

// Keeps the host condition out of the query editor and the main summary, as the box stands for it.
// Only comparisons at the top level are dropped: Owner = QXUSER and Host = h leaves an "and" with
// the owner alone. A query that is not compound comes back whole.
Query UIClientListWidget::queryWithoutOptions() const {
  Query q = filterQuery();
  if (q.type() != Query::TypeCompound) return q;
  QList<Query> kept;
  for (const Query& sub : q.subQueries())
    if (sub.type() != Query::TypeComparison || sub.propertyName() != FilterField::Host()) kept.append(sub);
  q.setSubQueries(kept);
  return q;
}

QString UIClientListWidget::richTextOptionsFilterSummary() const {
  if (optionsQuery().isNull()) return QString();
  return tr("<font color=\"gray\">Workspace</font> can be used by this computer");
}

void UIClientListWidget::resetOptionsQueryEditor() {
  {
    // Clearing must not apply the edited filter again through the box.
    const QSignalBlocker quiet(host);
    host->setChecked(false);
  }
  // With its signals blocked the box does not reach onFilterByHostChanged(), so meta has to be
  // written here.
  meta.insert(Key(kFilterByHost), false);
  UISimpleQueryListWidget::resetOptionsQueryEditor();
}

// Reads the model's filter and ignores the argument. A filter that carries the host condition sets
// the key to true whatever its metadata says, so that box and condition agree.
void UIClientListWidget::initMetaData(const Query&) {
  meta = filterQuery().metaData();
  if (optionsQuery() == Obj::FormListFilter::ValidHostQuery()) meta.insert(Key(kFilterByHost), true);
}

// A change of state emits toggled(), so once init() has connected the box this can also run
// onFilterByHostChanged().
void UIClientListWidget::reloadOptionsEditor() {
  if (!meta.contains(Key(kFilterByHost))) meta.insert(Key(kFilterByHost), false);
  host->setChecked(meta.value(Key(kFilterByHost)).toBool());
}

// meta is written before the filter is applied, so that queryToStore() already finds the new
// choice there.
void UIClientListWidget::onFilterByHostChanged(bool on) {
  meta.insert(Key(kFilterByHost), on);
  editedOptionsDidChange();
  applyFilter();
}

// Decides by the stored filter and falls back to the editor's query. If that filter follows the
// session's workspace it replaces what the editor shows and is applied; otherwise editor and list
// stay as they are.
void UIClientListWidget::onWorkspaceChanged() {
  emit updateVariableMenuItems();
  const Query last = storedQuery(queryEditor()->query());
  if (!ComparesClientWithSessionWorkspace(last)) return;
  queryEditor()->setQuery(last);
  applyFilter();
}

// Labels and branches.

UILabelListWidget::UILabelListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent)
    : UISimpleQueryListWidget(workspace, type, parent, NamedFiltersMenu::CreateNamedFiltersMenu(parent, workspace, type)) {}

QueryEditorDelegate* UILabelListWidget::createQueryFilterDelegate() const {
  return new LabelQueryEditorDelegate(FilterDelegateWorkspace(workspace()));
}

// Filters on the owner alone, so ComparesClientWithSessionWorkspace() is false for this default.
Query UILabelListWidget::initDefaultQuery() const { return OwnerDefault(); }

UIBranchListWidget::UIBranchListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent)
    : UISimpleQueryListWidget(workspace, type, parent, NamedFiltersMenu::CreateNamedFiltersMenu(parent, workspace, type)) {}

QueryEditorDelegate* UIBranchListWidget::createQueryFilterDelegate() const {
  return new BranchQueryEditorDelegate(FilterDelegateWorkspace(workspace()));
}

Query UIBranchListWidget::initDefaultQuery() const { return OwnerDefault(); }

// Streams.

UIStreamListWidget::UIStreamListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent)
    : UISimpleQueryListWidget(workspace, type, parent, NamedFiltersMenu::CreateNamedFiltersMenu(parent, workspace, type)) {}

// Streams define no initDefaultQuery() here, so the inherited one supplies their starting filter.
QueryEditorDelegate* UIStreamListWidget::createQueryFilterDelegate() const {
  return new StreamQueryEditorDelegate(FilterDelegateWorkspace(workspace()));
}

// Has an effect only on a hierarchy model; with another model the cast gives null and the call is
// ignored.
void UIStreamListWidget::setDrawFlat(bool flat) {
  if (auto* hierarchy = qobject_cast<Obj::StreamHierarchyModel*>(model())) hierarchy->setDrawFlat(flat);
}

void UIStreamListWidget::setFilterButtonsVisible(bool visible) { PlaceTabButtons(filterWidget(), visible); }
