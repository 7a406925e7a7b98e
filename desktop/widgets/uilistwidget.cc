/*
 * Runs a filtered list of one object type, with a filter bar above a model and its view. init
 * builds the model and view, puts the given or stored query into the model's filter and fetches.
 * Later changes go through applyFilter or changeQuery, which store the query and refresh; the
 * model answers with listUpdated, where the counts and the selection are brought up to date. The
 * metadata in meta goes to disk with the query, and an object still to be selected waits in
 * pending across updates.
 */
#include "desktop/widgets/uilistwidget.h"

#include <QMenu>
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/queryexpression.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/definitions/queryfilters.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/shell/workspace.h"
#include "desktop/obj/changelistmodel.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/streamhierarchymodel.h"
#include "desktop/op/map.h"
#include "desktop/op/qxpath.h"
#include "desktop/shell/features.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/shell/views/streamspecview.h"
#include "desktop/shell/views/submittedchangespecview.h"
#include "desktop/widgets/filterdelegates.h"
#include "desktop/widgets/namedfilters.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/speclistfilterwidget.h"

// The bar exists from here on, but the model and view come with init, which is why several methods
// test listModel or view for null.
UIListWidget::UIListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent, QMenu* namedFiltersMenu)
    : QWidget(parent), Responder(this), space(workspace), listType(type) {
  // The list keeps a menu made for it without a parent; the bar only uses it.
  if (namedFiltersMenu && !namedFiltersMenu->parent()) namedFiltersMenu->setParent(this, namedFiltersMenu->windowFlags());
  filterBar = new SpecListFilterWidget(this, namedFiltersMenu);
  if (auto* menu = qobject_cast<NamedFiltersMenu*>(filterBar->namedQueriesMenu())) {
    connect(filterBar, &SpecListFilterWidget::loadFilters, menu, &NamedFiltersMenu::loadFilters);
    connect(menu, &NamedFiltersMenu::changeFilter, this, &UIListWidget::changeQuery);
  }
  setAcceptDrops(true);
  filterBar->setAcceptDrops(true);
  // Drags over the bar go to the bar, not to this widget; the event filters send them to the same
  // handlers as drags over the list.
  filterBar->installEventFilter(this);
  filterBar->collapsedFilterBar()->installEventFilter(this);
  connect(filterBar, &SpecListFilterWidget::manageFilters, this, QOverload<>::of(&UIListWidget::manageFilters));
  connect(filterBar, &SpecListFilterWidget::refreshFilter, this, &UIListWidget::refreshFilter);
  connect(filterBar, &SpecListFilterWidget::saveFilter, this, QOverload<>::of(&UIListWidget::saveFilter));
  connect(filterBar, &SpecListFilterWidget::filtDiscBtnToggled, this, &UIListWidget::filtDiscBtnToggled);
}

UIListWidget::~UIListWidget() = default;

Obj::FormListFilter* UIListWidget::filter() const { return listModel ? listModel->filter() : nullptr; }

QModelIndex UIListWidget::currentItem() const { return view ? view->currentIndex() : QModelIndex(); }

bool UIListWidget::showFilterContainerWidget() const { return filterBar->showFilterContainerWidget(); }

Query UIListWidget::filterQuery() const {
  const Obj::FormListFilter* f = filter();
  return f ? f->query() : Query();
}

void UIListWidget::setFilterQuery(const Query& query) {
  if (Obj::FormListFilter* f = filter()) f->setQuery(query);
}

bool UIListWidget::IsQXPathVariable(const QString& value) {
  // Older stores and the path fields write the variable with its sign.
  return value == QLatin1String("QXPATH") || value == QLatin1String("$QXPATH");
}

QStringList UIListWidget::PathValues(const Query& filesQuery) {
  QStringList out;
  for (const QVariant& v : QueryExpression::ValuesFromAggregate(filesQuery.rightExpression()))
    if (v.canConvert(QVariant::String)) out.append(v.toString());
  return out;
}

// Works on a copy. A query that is not compound has no part to replace and comes back unchanged;
// otherwise its Files comparison is given the paths as constants, in their given order.
Query UIListWidget::WithFilesList(const Query& query, const QStringList& paths) {
  QList<QVariant> values;
  for (const QString& p : paths) values.append(p);
  Query copy = query;
  if (copy.type() != Query::TypeCompound) return copy;
  copy.replaceSubQuery(Query::ComparisonQuery(
      FilterField::Files(), Query::ComparisonTypeMatchesFileSyntax,
      QueryExpression::AggregateWithValues(values, QueryExpression::TypeConstantValue)));
  return copy;
}

void UIListWidget::init(const Query& initialQuery) {
  layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Comes before the layout and the connects below: it creates the view, and its setModel call
  // gives the view the selection model they use.
  initModelView();
  connect(filterBar, &SpecListFilterWidget::applyFilterRequested, this, &UIListWidget::applyFilter);
  connect(filterBar, &SpecListFilterWidget::clearFilterRequested, this, QOverload<>::of(&UIListWidget::clearFilter));
  layout->addWidget(filterBar);
  layout->addWidget(view, 1);

  switch (listType) {
    case Obj::BRANCH:
    case Obj::JOB:
    case Obj::LABEL: view->setSelectionMode(QAbstractItemView::ExtendedSelection); break;
    case Obj::CHANGE:
    case Obj::PENDING_CHANGE: {
      view->setRootIsDecorated(true);
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
      auto* proxy = qobject_cast<Gui::DefaultProxyModel*>(view->model());
      if (proxy && !space->isFeatureEnabled(Gui::Features::JOBS)) {
        proxy->setObjectFilter(Obj::JOB);
        proxy->setFilter(1, true);
      }
      break;
    }
    case Obj::GROUP:
      view->setRootIsDecorated(true);
      view->setSelectionMode(QAbstractItemView::SingleSelection);
      break;
    case Obj::CLIENT:
    case Obj::USER: view->setSelectionMode(QAbstractItemView::SingleSelection); break;
    case Obj::STREAM:
      view->setColumnWidth(0, 150);
      view->setSelectionMode(QAbstractItemView::SingleSelection);
      view->setRootIsDecorated(qobject_cast<Obj::StreamHierarchyModel*>(listModel) != nullptr);
      break;
    default: break;
  }
  connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, &UIListWidget::handleSelectionChanged);
  connect(listModel, &Obj::SpecListModel::listUpdated, this, &UIListWidget::handleListUpdated);

  bool substituted = false;
  // A given query is used as it stands; a stored one gets its path variables replaced and its
  // paths checked.
  if (!initialQuery.isEmpty()) {
    setFilterQuery(initialQuery);
  } else {
    Query last = storedQuery(initDefaultQuery());
    const Query files = last.subQueryForPropertyName(FilterField::Files());
    if (!files.isEmpty() && files.rightExpression().type() == QueryExpression::TypeAggregate) {
      // With the depot folder //depot/a selected, the stored values $QXPATH and //depot/b/ become
      // //depot/a/ and //depot/b/, both with the recursive wildcard added. With nothing selected
      // the first becomes an empty string.
      const QStringList values = PathValues(files);
      for (const QString& v : values)
        if (IsQXPathVariable(v)) substituted = true;
      last = WithFilesList(last, replacedQXPathAndValidatedPath(values));
    }
    setFilterQuery(last);
  }
  // Reads the metadata back from the model's filter, so the query has to be set by now.
  initMetaData(initialQuery);
  applyMetadata();
  reloadOptionsEditor();
  if (substituted) {
    refreshFilter();
    filterBar->setFilterSummaryText(richTextFilterSummary());
    filterBar->setCanClear(!isFilterCleared());
  } else {
    refreshList();
  }
  // Connected last, so filter changes made during set-up do not come back as interface updates.
  if (Obj::FormListFilter* f = filter())
    connect(f, &Obj::FormListFilter::dataChanged, this, &UIListWidget::onFilterDataChanged);
}

// Lists of plain specs register the form as handler for their own type, next to a text handler;
// the other types hang it in as the root item. Types without a case get the general model and
// view.
void UIListWidget::initModelView() {
  Obj::Stash* stash = space->stash();
  auto* form = new Gui::Form(stash);
  switch (listType) {
    case Obj::CHANGE: listModel = new Obj::ChangeListModel(stash, this); break;
    case Obj::STREAM: listModel = new Obj::StreamHierarchyModel(stash, this); break;
    default: listModel = new Obj::SpecListModel(stash, listType, this); break;
  }
  switch (listType) {
    case Obj::BRANCH:
    case Obj::CLIENT:
    case Obj::JOB:
    case Obj::LABEL:
    case Obj::USER:
    case Obj::DEPOT:
      listModel->registerObjectHandler(listType, form);
      listModel->registerObjectHandler(Obj::TEXT, new Gui::Text(stash));
      listModel->setObjectTypeSort(false);
      break;
    default: listModel->setRootItem(form); break;
  }
  switch (listType) {
    case Obj::CHANGE: view = new Shell::SubmittedChangeSpecView(this); break;
    case Obj::STREAM: view = new Shell::StreamSpecView(this); break;
    default: view = new Shell::SpecListView(this); break;
  }
  const QString key = Gui::Form::FormSettingKey(listType);
  listModel->setObjectName(key);
  view->setObjectName(key);
  view->init(space);
  // The view may show a proxy, so indexes from listModel have to be mapped before the view can use
  // them, as findSelection does.
  view->setModel(view->createProxy(listModel));
  view->configureDefaultColumns();
}

// Empty when nothing is selected, when the selection is no file or folder, or when a local item
// outside the root finds no root directory. If there is one, the root folder stands in for such an
// item.
QString UIListWidget::selectionPath() const {
  Gui::SelectionManager* selection = space->selectionManager();
  Ptr<Obj::Object> selected = selection ? selection->selectedObject() : Ptr<Obj::Object>();
  auto* spec = dynamic_cast<Obj::FileSpec*>(selected.get());
  if (!spec) return QString();
  Obj::Stash* stash = space->stash();
  Ptr<Obj::FileSpec> chosen(spec);
  if (spec->isLocal() && !spec->underRootPath(stash)) {
    Ptr<Obj::Directory> root = stash->rootDirectory();
    if (!root) return QString();
    chosen = root;
  }
  QString path;
  if (chosen->objectType() == Obj::FILE) {
    path = chosen->path();
  } else if (chosen->objectType() == Obj::DIRECTORY) {
    path = chosen->path();
    // A folder stands for what is below it: //depot/a becomes //depot/a/ plus the recursive
    // wildcard. The depot root gets the wildcard with no delimiter put in first.
    if (!path.endsWith(Core::Wildcard::Recurse())) {
      if (path != Core::Path::DepotRootPath())
        path = Core::Path::ForceTrailingDelimiter(path, chosen->isLocal() ? QDir::separator() : QChar('/'));
      path += Core::Wildcard::Recurse();
    }
  } else {
    return QString();
  }
  return Op::QXPath::FromQXvEscapedPath(path).qxEscapedPath();
}

// Returns as many entries as it gets: a refused path becomes an empty string instead of dropping
// out. Without a context no local path can be shown to be mapped, so local paths are refused. A
// path variable passes as it stands.
QStringList UIListWidget::validatedPath(const QStringList& paths) const {
  Op::Context* context = space->stash() ? space->stash()->context() : nullptr;
  QStringList out;
  for (QString p : paths) {
    if (!p.isEmpty()) {
      if (Core::Path::HasTrailingDelimiter(p)) p += Core::Wildcard::Recurse();
      // A local path the view does not map would name nothing on the server.
      if (!IsQXPathVariable(p) && Core::Path::IsLocalPath(p) && !(context && Op::Map::IsMapped(p, context)))
        p.clear();
    }
    out.append(p);
  }
  return out;
}

// The selection is looked up at the first variable and reused for later ones. computed is kept
// apart from selected because an empty path is a valid answer.
QStringList UIListWidget::replacedQXPathAndValidatedPath(const QStringList& paths) const {
  QStringList replaced;
  bool computed = false;
  QString selected;
  for (const QString& p : paths) {
    if (!p.isEmpty() && IsQXPathVariable(p)) {
      if (!computed) {
        selected = selectionPath();
        computed = true;
      }
      replaced.append(selected);
    } else {
      replaced.append(p);
    }
  }
  return validatedPath(replaced);
}

void UIListWidget::fileSpecDropped(Ptr<Obj::FileSpec>) {}

void UIListWidget::setTabButtons(const QList<QAbstractButton*>& buttons) { filterBar->setTabButtons(buttons); }

void UIListWidget::initMetaData(const Query&) { meta = filterQuery().metaData(); }

// Stores before refreshing, so the query has been handed to the store whatever comes of the fetch.
void UIListWidget::applyFilter() {
  commitFiltersToDisk();
  refreshList();
}

void UIListWidget::applyFilterWithRetry() {
  commitFiltersToDisk();
  refreshFilterWithRetry();
}

// By isFilterCleared this base class counts as cleared at all times, so there is nothing to empty
// before the store and refresh.
void UIListWidget::clearFilter() {
  commitFiltersToDisk();
  refreshList();
}

// When the bar's main widget is a query editor, its query wins over the model's filter, so edits
// not yet applied are included. A non-empty meta replaces the metadata that query carries; an
// empty one leaves it alone.
Query UIListWidget::queryToStore() const {
  Query q = filterQuery();
  if (auto* editor = qobject_cast<QueryEditor*>(filterBar->mainWidget())) q = editor->query();
  if (!meta.isEmpty()) q.setMetaData(meta);
  return q;
}

// Filters are kept by scope name and list type, so lists of one type in the same scope share one
// stored query.
void UIListWidget::storeQuery(const Query& query) const {
  QueryFilters filters(space->scopeName());
  filters.setQuery(listType, query);
  filters.save();
}

Query UIListWidget::storedQuery(const Query& fallback) const {
  return QueryFilters(space->scopeName()).getQuery(listType, fallback);
}

void UIListWidget::commitFiltersToDisk() const { storeQuery(queryToStore()); }

void UIListWidget::saveFilter() {
  EditFilterEditor::launchEditFilterEditor(space, listType, queryToStore(), window(), Qt::WindowFlags());
}

void UIListWidget::manageFilters() {
  const Qt::WindowFlags flags =
      Platform::ID() == 1
          ? Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint
          : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  FilterContainerEditor::launchFilterContainerEditor(space, listType, this, flags);
}

// Variables in a named filter stay variables here, unlike in init; other paths in the list go
// through validatedPath. The editor and meta are set before applyFilter, because queryToStore
// reads both when the query is written.
void UIListWidget::changeQuery(const Query& named) {
  Query query = named;
  if (auto* editor = qobject_cast<QueryEditor*>(filterBar->mainWidget())) {
    const Query files = query.subQueryForPropertyName(FilterField::Files());
    if (!files.isEmpty() && files.rightExpression().type() == QueryExpression::TypeAggregate)
      query = WithFilesList(query, validatedPath(PathValues(files)));
    editor->setQuery(query);
  }
  meta = query.metaData();
  reloadOptionsEditorWithQuery(query);
  applyFilter();
}

void UIListWidget::reloadOptionsEditorWithQuery(const Query&) { reloadOptionsEditor(); }

QString UIListWidget::richTextFilterSummary() const {
  return QStringLiteral("<font color=\"gray\">%1</font>").arg(QObject::tr("none applied"));
}

bool UIListWidget::isFilterCleared() const { return true; }

bool UIListWidget::isEditedFilterDirty() const { return false; }

Query UIListWidget::defaultQuery() const { return Query(); }

Query UIListWidget::initDefaultQuery() const { return defaultQuery(); }

void UIListWidget::reloadUIFromFilterData() {
  filterBar->setFilterSummaryText(richTextFilterSummary());
  filterBar->setCanClear(!isFilterCleared());
}

// Updates just the clear button; the summary keeps its text until reloadUIFromFilterData runs.
void UIListWidget::editedFilterDidChange() { filterBar->setCanClear(!isFilterCleared()); }

void UIListWidget::refreshFilter() {
  if (listModel) listModel->refreshList(0);
}

void UIListWidget::refreshList() {
  refreshFilter();
  reloadUIFromFilterData();
}

// While the model reports failure retry stays set, and handleListUpdated calls this again on the
// next update; the first success clears it.
void UIListWidget::refreshFilterWithRetry() {
  if (listModel) retry = !listModel->refreshListReturnSuccess(0);
}

void UIListWidget::handleListUpdated() {
  if (retry) refreshFilterWithRetry();
  filterBar->setMatchCount(listModel->adjustedRowCount());
  filterBar->setAllItemsFetched(!listModel->canFetchMore(QModelIndex()));
  // A new list is a new chance for an object that was not found before.
  pendingTries = 0;
  // A waiting object goes before the first row. With none waiting, the first row is taken just
  // when nothing is current, so a refresh leaves a still valid selection where it is.
  if (pending) findSelection(pending);
  else if (!view->currentIndex().isValid()) findSelection(Ptr<Obj::Object>());
  emit listUpdated();
}

// Selects the object, or the first row for null. An object without a row yet stays in pending, to
// be tried again by timer or at the next list update.
void UIListWidget::findSelection(Ptr<Obj::Object> object) {
  QAbstractItemModel* shown = view->model();
  if (!object) {
    const QModelIndex first = shown ? shown->index(0, 0) : QModelIndex();
    view->setCurrentIndex(first);
    // Called by hand as well, because setCurrentIndex signals no change when the index is already
    // current; listeners can therefore get the same row twice. For an empty list they get an
    // invalid index.
    handleSelectionChanged(first, QModelIndex());
    return;
  }
  if (pending.get() != object.get()) pendingTries = 0;
  ++selectionAttempts;
  pending = object;
  auto* proxy = qobject_cast<Gui::DefaultProxyModel*>(shown);
  // With a limit of 3, the first two failed tries would set a timer and the third none, giving
  // three lookups. pending stays set after that. The timer is tied to this widget and dies with
  // it.
  const auto retryLater = [this] {
    // An object that never appears is given up on until the next update.
    if (++pendingTries < kSelectionTries) QTimer::singleShot(kSelectionRetryMs, this, &UIListWidget::selectingItem);
  };
  if (object->objectType() == Obj::FILE) {
    auto* file = static_cast<Obj::File*>(object.get());
    // A file's row sits under its pending change, so the change has to be found and expanded
    // first. If the change has no row, the method leaves with pending set and no timer, and the
    // next list update tries again.
    Ptr<Obj::Form> change = listModel->getForm(file->pendingChange());
    QModelIndex index = change ? listModel->index(Ptr<Obj::Object>(change), 0) : QModelIndex();
    if (!index.isValid()) return;
    if (proxy) index = proxy->mapFromSource(index);
    if (!view->isExpanded(index)) {
      view->expand(index);
      if (!change->isValid()) {
        retryLater();
        return;
      }
    }
  }
  QModelIndex index = listModel->index(object, 0);
  if (index.isValid()) {
    if (proxy) index = proxy->mapFromSource(index);
    view->setCurrentIndex(index);
    handleSelectionChanged(index, QModelIndex());
    pending.reset();
    pendingTries = 0;
  } else {
    retryLater();
  }
}

// An earlier call may have found the object and emptied pending while this timer was running.
void UIListWidget::selectingItem() {
  if (pending) findSelection(pending);
}

void UIListWidget::handleSelectionChanged(const QModelIndex& current, const QModelIndex&) {
  emit listSelectionChanged(current);
}

void UIListWidget::handlePathUpdated(const QString& path) {
  if (listModel) listModel->setPathFilter(Op::QXPath::FromUnescapedPath(path));
}

void UIListWidget::onFilterDataChanged(const Obj::QStringSet&) { reloadUIFromFilterData(); }

// Exactly one file or folder passes. One that also counts as a stream or stream depot is refused,
// though its type fits.
bool UIListWidget::IsSingleFileSpecDrag(const QMimeData* data) {
  auto* mime = qobject_cast<const Gui::QXVMime*>(data);
  if (!mime || mime->objects.size() != 1 || !mime->objects.first()) return false;
  const Obj::ObjectType t = mime->objects.first()->objectType();
  if (t != Obj::FILE && t != Obj::DIRECTORY) return false;
  return !mime->isStream() && !mime->isStreamDepot();
}

void UIListWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (!qobject_cast<const Gui::QXVMime*>(event->mimeData())) return QWidget::dragEnterEvent(event);
  if (IsSingleFileSpecDrag(event->mimeData())) event->accept();
  else event->ignore();
}

void UIListWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (!qobject_cast<const Gui::QXVMime*>(event->mimeData())) return QWidget::dragMoveEvent(event);
  if (IsSingleFileSpecDrag(event->mimeData())) event->accept();
  else event->ignore();
}

// Takes the first object; the limit to one is applied while dragging. A folder is passed on with
// its trailing dots, and an object of another kind leaves the path empty, so nothing happens.
void UIListWidget::dropEvent(QDropEvent* event) {
  auto* mime = qobject_cast<const Gui::QXVMime*>(event->mimeData());
  if (!mime) return QWidget::dropEvent(event);
  if (mime->objects.isEmpty() || !mime->objects.first()) return;
  const Ptr<Obj::Object>& first = mime->objects.first();
  QString path;
  if (first->objectType() == Obj::FILE) path = static_cast<Obj::FileSpec*>(first.get())->path();
  else if (first->objectType() == Obj::DIRECTORY) path = static_cast<Obj::Directory*>(first.get())->filePath(QStringLiteral("..."));
  if (!path.isEmpty()) handlePathDropped(path);
}

// Calls the handlers directly and then returns the base's false, so the bar still gets the event
// itself.
bool UIListWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filterBar || watched == filterBar->collapsedFilterBar()) {
    switch (event->type()) {
      case QEvent::DragEnter: dragEnterEvent(static_cast<QDragEnterEvent*>(event)); break;
      case QEvent::DragMove: dragMoveEvent(static_cast<QDragMoveEvent*>(event)); break;
      case QEvent::Drop: dropEvent(static_cast<QDropEvent*>(event)); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Passes false for checkCleared, so these four actions stay enabled even with a cleared filter.
void UIListWidget::customizeAction(const StringID& command, QAction* action) {
  if (command == CMD_CLEAR_FILTER || command == CMD_SAVE_FILTER || command == CMD_MANAGE_FILTERS ||
      command == CMD_REFRESH_FILTER)
    customizeFilterAction(command, action, false);
}

// With checkCleared true, an action other than manage is enabled just while the filter is not
// cleared. Before the view exists, the name put in the menu text is empty.
void UIListWidget::customizeFilterAction(const StringID& command, QAction* action, bool checkCleared) {
  auto* cmd = qobject_cast<CmdAction*>(action);
  const QString name = view ? view->name(checkCleared) : QString();
  if (command == CMD_MANAGE_FILTERS) {
    if (cmd) action->setText(cmd->defaultMenuText(0, name));
    action->setEnabled(true);
    return;
  }
  if (cmd) action->setText(cmd->defaultMenuText(1, name));
  action->setEnabled(!checkCleared || !isFilterCleared());
}
