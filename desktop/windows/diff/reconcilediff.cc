/*
 * Sorts the differing rows of a folder comparison into edit, add and delete lists and reconciles
 * the files the user leaves checked. startReconcile fills three models and refreshes them; the
 * window is built only after all three have reported and a file remains. One query editor filters
 * the three lists through their proxies, and each applied query is saved. Finishing, cancelling
 * and closing the window meet in close, which does its work once. The asynchronous steps are
 * guarded by closed, awaitingChange and two counters of outstanding reports, so a new route must
 * keep these in step.
 */
#include "desktop/windows/diff/reconcilediff.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/core/util/platform.h"
#include "desktop/definitions/queryfilters.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/gui/iconandtextlabel.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/gui/pendingchangecombo.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/obj/form.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/preferenceheaderview.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/widgets/namedfilters.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/widgets/uisimplequerylistwidget.h"
#include "desktop/widgets/uisplitter.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/diffhandler.h"
#include "desktop/windows/diff/fdrdqueryeditordelegates.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/reconcileagent.h"
#include "desktop/windows/diff/reconcilemodel.h"

namespace {

const char kDisclosureKey[] = "%:ReconcileDiff/FilterDisclosureButton";
const char kSplitterKey[] = "%:ReconcileDiff/Splitter";
// Names the property list in the filter store, with kReconcileEntry as the query inside it.
// setAsDefault writes under this pair and createUI reads it back, so the two must go on using the
// same names.
const char kDefaultFilters[] = "DefaultFilters";
const char kReconcileEntry[] = "Reconcile";
const char kNewChangeDescription[] = "Reconciled offline work";
const int kOpenFilterSize = 120;
const int kCollapsedBottomMargin = 83;

// Changes the top margin alone and keeps the other three. A null widget, or one without a layout,
// is left as it is.
void SetTopMargin(QWidget* widget, int top) {
  if (!widget || !widget->layout()) return;
  QMargins m = widget->layout()->contentsMargins();
  m.setTop(top);
  widget->layout()->setContentsMargins(m);
}

}  // namespace

const char ReconcileDiff::kWindowName[] = "ReconcileWindow";

SpecListFilterWidget* CreateReconcileFilterWidget(QWidget* parent, QMenu* menu) {
  SpecListFilterWidget* bar = SpecListFilterWidget::CreateSpecListFilterWidget(parent, menu);
  if (menu) bar->setNamedQueriesMenu(menu, QString(), parent);
  return bar;
}

// Takes over root, which the destructor deletes. The workspace and the context are only borrowed.
ReconcileDiff::ReconcileDiff(FolderRow* root, QWidget* parent, Shell::Workspace* workspace, DiffContext* context,
                             Qt::WindowFlags flags)
    : DiffReconcileWindow(parent, flags), workspace(workspace), folderRoot(root), diffContext(context) {
  setObjectName(QLatin1String(kWindowName));
  setModal(false);
}

ReconcileDiff::~ReconcileDiff() {
  // The context is told before the rows are deleted, and only if there is one.
  if (diffContext) diffContext->contextDone();
  delete folderRoot;
}

void ReconcileDiff::startReconcile() {
  buildModels();
  refreshModels();
}

// Creates the three models even without a root or a stash, because refreshModels uses them without
// a null test. They then stay empty, and modelReady deals with that.
void ReconcileDiff::buildModels() {
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  editModel = new ReconcileModel(stash, this, Obj::OpenAgent::Edit);
  addModel = new ReconcileModel(stash, this, Obj::OpenAgent::Add);
  deleteModel = new ReconcileModel(stash, this, Obj::OpenAgent::Delete);
  if (!folderRoot || !stash) return;
  for (SwooshRow* s = folderRoot->nextRow(0, 0, SwooshRow::PANE_ANY); s; s = s->nextRow(0, 0, SwooshRow::PANE_ANY)) {
    auto* row = static_cast<FolderRow*>(s);
    if (row->props & SwooshRow::EXPANDABLE) continue;
    // A row marked TOP_MAP counts only when it is ACTIVATED as well.
    if ((row->props & FolderRow::TOP_MAP) && !(row->props & FolderRow::ACTIVATED)) continue;
    if (!row->isDiff() || !row->isRedAlert()) continue;
    // The side on which a file is unique decides its list: depot only means delete, local only
    // means add, and a differing file on both sides means edit. A delete has to take its name from
    // the depot pane, the one side where the file exists; the other two use the local name.
    if (row->getProperty(FolderRow::DEPOT_PANE, FolderRow::UNIQUE))
      deleteModel->addObjectToRoot(Ptr<Obj::Object>(stash->createFile(row->getFullName(FolderRow::DEPOT_PANE, false))));
    else if (row->getProperty(FolderRow::LOCAL_PANE, FolderRow::UNIQUE))
      addModel->addObjectToRoot(Ptr<Obj::Object>(stash->createFile(row->getFullName(FolderRow::LOCAL_PANE, false))));
    else
      editModel->addObjectToRoot(Ptr<Obj::Object>(stash->createFile(row->getFullName(FolderRow::LOCAL_PANE, false))));
  }
}

// Refreshing can run modelReady inside the loop. With three empty lists the third call may already
// have closed the dialog, which is why closed is tested before each refresh and again before the
// last connections are made.
void ReconcileDiff::refreshModels() {
  pendingModelUpdates += 3;
  for (ReconcileModel* m : {editModel, addModel, deleteModel})
    connect(m, &ReconcileModel::updateDone, this, &ReconcileDiff::modelReady);
  // An empty list reports at once, so the counter is set before the first.
  for (ReconcileModel* m : {editModel, addModel, deleteModel})
    if (!closed) m->refreshData(ReconcileModel::RefreshListed);
  if (closed) return;
  for (ReconcileModel* m : {editModel, addModel, deleteModel})
    connect(m, &ReconcileModel::modelChanged, this, &ReconcileDiff::modelChanged);
}

// One model with a special case is enough. Null models are skipped because close can ask before
// buildModels has run.
bool ReconcileDiff::specialCaseDiffs() const {
  for (const ReconcileModel* m : {addModel, editModel, deleteModel})
    if (m && m->specialCase()) return true;
  return false;
}

// Looks at the models and not at the filtering proxies, so a filter that hides all rows does not
// count as nothing to reconcile.
bool ReconcileDiff::noFilesToReconcile() const {
  for (const ReconcileModel* m : {editModel, addModel, deleteModel})
    if (m && m->rowCount() > 0) return false;
  return true;
}

void ReconcileDiff::modelReady() {
  // The counter starts at 3, so the first two reports leave 2 and 1 and return, and the third goes
  // on. A report that arrives after closing is dropped before it is counted.
  if (closed || --pendingModelUpdates > 0) return;
  if (noFilesToReconcile()) {
    // No list has a row, yet a model holds a difference that fits none of them. close puts the
    // question about the advanced reconcile, so the message below would be wrong here.
    if (specialCaseDiffs()) {
      close();
      return;
    }
    // Set before the message box, which can process events while it is open: a late report or a
    // call to close then returns at once. close itself is not used, as there is no special case to
    // ask about.
    closed = true;
    for (ReconcileModel* m : {editModel, addModel, deleteModel}) m->setClosing(true);
    PMessageBox::information(nullptr, Platform::ApplicationName(), tr("There are no files that need to be reconciled.\n"),
                             QMessageBox::Ok);
    end();
    return;
  }
  createUI();
  Gui::WindowManager* windows = workspace ? workspace->windowManager() : nullptr;
  // Another reconcile still open keeps the name; this one shows all the same.
  if (windows && !windows->getWindow(kWindowName))
    windows->registerAndShowWindow(kWindowName, this, false);
  else
    show();
}

void ReconcileDiff::end() {
  // The result is 1 on each route, cancelling included, so a caller cannot tell from it whether
  // files were reconciled.
  done(1);
  // The name is free for the next reconcile even while this one waits to go.
  Gui::WindowManager* windows = workspace ? workspace->windowManager() : nullptr;
  // Compares the registered window with this one, because an earlier reconcile may hold the name
  // and must keep it.
  if (windows && windows->getWindow(kWindowName) == this) windows->unregisterWindow(kWindowName, this);
}

// An existing layout means the window is already built, so a second call changes nothing.
void ReconcileDiff::createUI() {
  if (layout()) return;
  setWindowTitle(tr("Reconcile Offline Work"));
  setSizeGripEnabled(true);

  // Has to come first: it creates the splitter that parents the lower pane and the editor that
  // addFilesView passes to each proxy.
  initFilter();

  lowerPane = new QWidget(splitter);
  lowerPane->setObjectName(QStringLiteral("lowerPane"));
  auto* lower = new QVBoxLayout(lowerPane);
  // Each entry carries the address of a view member, so the loop both builds the list and stores
  // it where viewOf, checkAll and changeReady look for it.
  struct Section {
    Gui::DefaultTreeView** view;
    ReconcileModel* model;
    const char* icon;
    const char* text;
    const char* name;
  };
  const Section sections[] = {
      {&editView, editModel, ":/checkout_toolbar_icon.png",
       QT_TR_NOOP("Modified files (Select files to check out)"), "editView"},
      {&addView, addModel, ":/add_toolbar_icon.png",
       QT_TR_NOOP("Local files not in depot (Select files to mark for add)"), "addView"},
      {&deleteView, deleteModel, ":/delete_toolbar_icon.png",
       QT_TR_NOOP("Depot files missing from workspace (Select files to mark for delete)"), "deleteView"},
  };
  for (const Section& s : sections) {
    lower->addWidget(new IconAndTextLabel(QPixmap(QLatin1String(s.icon)), tr(s.text), false, lowerPane));
    auto* view = new Gui::DefaultTreeView(lowerPane);
    view->setObjectName(QLatin1String(s.name));
    *s.view = view;
    addFilesView(view, s.model, Obj::FILE);
    lower->addWidget(view);
    lower->addSpacing(20);
  }
  auto* line = new QFrame(lowerPane);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  lower->addWidget(line);
  lower->addSpacing(6);

  auto* changeRow = new QHBoxLayout;
  auto* changeLabel = new QLabel(tr("&Add files to pending changelist: "), lowerPane);
  pendingChangeCombo = new Gui::PendingChangeCombo(lowerPane);
  pendingChangeCombo->setObjectName(QStringLiteral("pendingChangeCombo"));
  pendingChangeCombo->init(workspace, false, QString());
  changeLabel->setBuddy(pendingChangeCombo);
  changeRow->addWidget(changeLabel);
  changeRow->addWidget(pendingChangeCombo, 1);
  lower->addLayout(changeRow);
  lower->addSpacing(15);

  auto* buttons = new QHBoxLayout;
  auto* advanced = new QPushButton(tr("A&dvanced Reconcile..."), lowerPane);
  advanced->setObjectName(QStringLiteral("advancedButton"));
  reconcileBtn = new QPushButton(tr("&Reconcile"), lowerPane);
  reconcileBtn->setObjectName(QStringLiteral("reconcileButton"));
  reconcileBtn->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), lowerPane);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  buttons->addWidget(advanced);
  buttons->addStretch();
  // On the Mac the default button stands rightmost, after Cancel; on other platforms it comes
  // before Cancel.
  if (Platform::ID() == Platform::MacID) {
    buttons->addWidget(cancel);
    buttons->addWidget(reconcileBtn);
  } else {
    buttons->addWidget(reconcileBtn);
    buttons->addWidget(cancel);
  }
  lower->addLayout(buttons);
  connect(advanced, &QPushButton::clicked, this, &ReconcileDiff::advancedReconcile);
  connect(reconcileBtn, &QPushButton::clicked, this, &ReconcileDiff::reconcile);
  connect(cancel, &QPushButton::clicked, this, &ReconcileDiff::close);

  splitter->addWidget(lowerPane);
  // Keeps the user from dragging the lists and the buttons out of sight.
  splitter->setCollapsible(splitter->indexOf(lowerPane), false);

  // Files start out checked, in line with the header boxes that addFilesView sets to checked.
  // Pressing Reconcile straight away therefore does not need a selection first.
  for (Gui::DefaultTreeView* v : {editView, addView, deleteView}) v->setAllCheckState(Qt::Checked, 0);

  const bool open = restoreFilterButton();
  // The collapsed bar stands in for the filter widget, so one is shown when the other is hidden.
  if (!open) {
    filterWidget->collapsedFilterBar()->show();
    filterWidget->hide();
  }
  splitter->initSizes(kOpenFilterSize, {200}, open);

  // The default filter wins over the last one used.
  Query initial;
  {
    // An empty default is treated like none at all: findQuery falls back to an empty query, the
    // last one used is tried next, and if that is empty too, setQuery resets the editor.
    QueryFilters filters(workspace ? workspace->scopeName() : QString());
    if (const auto* defaults = dynamic_cast<const PropertyList*>(filters.property(kDefaultFilters)))
      initial = defaults->findQuery(kReconcileEntry, Query());
    if (initial.isEmpty()) initial = filters.getQuery(kFilterType, Query());
  }
  setQuery(initial);
  // setQuery only loads the editor. This call makes the proxies filter by it and fills in the
  // match count and the summary.
  handleButtonClicked();
}

void ReconcileDiff::initFilter() {
  filtersMenu = NamedFiltersMenu::CreateNamedFiltersMenu(this, workspace, kFilterType);
  filterWidget = CreateReconcileFilterWidget(this, filtersMenu);
  filterWidget->setObjectName(QStringLiteral("filterWidget"));
  connect(filterWidget, &SpecListFilterWidget::applyFilterRequested, this, &ReconcileDiff::handleButtonClicked);
  connect(filterWidget, &SpecListFilterWidget::clearFilterRequested, this, &ReconcileDiff::clearFilter);
  connect(filterWidget, &SpecListFilterWidget::filtDiscBtnToggled, this, &ReconcileDiff::onFiltDiscBtnToggled);
  // The menu is held under a more general type, so its filter signals are connected only if the
  // cast succeeds.
  if (auto* menu = qobject_cast<NamedFiltersMenu*>(filtersMenu)) {
    connect(this, &ReconcileDiff::loadFilters, menu, &NamedFiltersMenu::loadFilters);
    connect(menu, &NamedFiltersMenu::changeFilter, this, &ReconcileDiff::changeQuery);
  }

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  // Placed above the splitter and not inside it, so the bar can stay visible while the filter
  // widget is hidden.
  top->addWidget(filterWidget->collapsedFilterBar());
  splitter = new UISplitter(this, workspace);
  splitter->setObjectName(QStringLiteral("splitter"));
  splitter->init(filterWidget, kSplitterKey, QString(), Qt::Vertical);
  top->addWidget(splitter, 1);

  editor = new QueryEditor(filterWidget);
  editor->setObjectName(QStringLiteral("ReconcileDiffQueryEditor"));
  filterWidget->setMainWidget(editor);
  editor->setNestingMode(QueryEditor::NestingModeSimple);
  editor->setLayoutStyle(QueryEditor::LayoutStyleTwoPart);
  editor->setDelegate(new RD_QueryEditorDelegate(workspace));
  connect(editor, &QueryEditor::applyFilterRequested, this, &ReconcileDiff::handleButtonClicked);
  connect(editor, &QueryEditor::queryChanged, this, &ReconcileDiff::onQueryChanged);
}

// The type picks the name handler, the header caption and the column set together. FILE shows the
// directory path, the have and head revisions and the local kind; another type shows the depot
// path, the revision and the file type. The editor must exist before this is called.
void ReconcileDiff::addFilesView(Gui::DefaultTreeView* view, Obj::BaseObjectModel* model, Obj::ObjectType type) {
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  const bool files = type == Obj::FILE;
  view->init(workspace);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  model->setPropertyType(type);
  // The added column becomes column 0, and the check columns, the header box and the section sizes
  // below rely on that index.
  model->prependUserColumn(QStringLiteral("CheckBox"), QString());
  if (files) {
    model->registerObjectHandler(type, new Gui::FileShortName(stash));
  } else {
    auto* handler = new Gui::FileRevisionShortName(stash);
    handler->nameOnly = true;
    model->registerObjectHandler(type, handler);
  }
  // The view sees the proxy and not the model. handleButtonClicked finds the proxy again by
  // casting the view's model, so putting another kind of model here would drop the list from
  // filtering and from the match count.
  auto* proxy = new ReconcileProxyModel(editor, view);
  proxy->setSourceModel(model);
  proxy->setSortRole(view->defaultSortRole());
  view->setModel(proxy);
  view->setCheckColumns({0});
  view->setCheckBoxLocationMode(Gui::DefaultProxyModel::CheckBoxTopLevel);

  auto* header = new Shell::PreferenceHeaderView(view, workspace ? workspace->scopeName() : QString());
  header->setObjectName(QStringLiteral("ReconcileDiff"));
  header->lockedColumnCount = 3;
  view->setHeader(header);
  auto* box = new QCheckBox(Obj::Object::DisplayName(type, files ? QStringLiteral("name") : QStringLiteral("depotPath")),
                            header);
  box->setObjectName(QStringLiteral("checkAllBox"));
  box->setChecked(true);
  // Reports the size of the box as that of the header cell, so that the column makes room for it.
  model->setHeaderData(0, Qt::Horizontal, box->sizeHint(), Qt::SizeHintRole);
  header->setSectionWidget(0, box);
  // The three boxes share one slot, which works out from the sender whose list is meant.
  connect(box, &QCheckBox::clicked, this, &ReconcileDiff::checkAll);

  const QStringList columns = files ? QStringList{QStringLiteral("CheckBox"), QStringLiteral("directoryPath"),
                                                  QStringLiteral("haveHeadRevision"), QStringLiteral("localKind")}
                                    : QStringList{QStringLiteral("CheckBox"), QStringLiteral("depotPath"),
                                                  QStringLiteral("revision"), QStringLiteral("fileType")};
  // Leaves a fifth of extra width: a box 100 pixels wide gives a section of 120.
  header->resizeSection(0, int(box->sizeHint().width() * 1.2));
  header->resizeSection(1, int(Gui::IconManager::FileIcon(Gui::IconManager::FileState_OpenForEdit).width() * 1.2));
  header->configureColumns(columns, Shell::PreferenceHeaderView::FixedColumns);
  view->resizeColumnToContents(1);
}

// Gives null for a model that is none of the three; modelChanged tests for it.
Gui::DefaultTreeView* ReconcileDiff::viewOf(const ReconcileModel* model) const {
  if (model == editModel) return editView;
  if (model == addModel) return addView;
  if (model == deleteModel) return deleteView;
  return nullptr;
}

// Finds the list by asking which header contains the sending box. It therefore works only as a
// slot: in a direct call sender is null and no list changes.
void ReconcileDiff::checkAll(bool checked) {
  auto* box = qobject_cast<QWidget*>(sender());
  for (Gui::DefaultTreeView* v : {editView, addView, deleteView})
    if (v && box && v->header()->isAncestorOf(box)) v->setAllCheckState(checked ? Qt::Checked : Qt::Unchecked, 0);
}

// Checks the changed file in its own list, whatever its state was before.
void ReconcileDiff::modelChanged(ReconcileModel* model, Obj::Object* obj) {
  if (closed || !obj) return;
  if (Gui::DefaultTreeView* v = viewOf(model)) v->setCheckState(Ptr<Obj::Object>(obj), Qt::Checked, 0);
}

// An existing change goes straight on to changeReady. For a new one the work stops here and
// resumes when the combo box reports the change it created.
void ReconcileDiff::reconcile() {
  // A second press while the first runs would open the files twice, or
  // make a second new change.
  if (!pendingChangeCombo || awaitingChange || pendingReconciles > 0) return;
  const QString selected = pendingChangeCombo->selectedPendingChange();
  if (selected == Obj::Form::NewFormName()) {
    // Set before the change is requested, because an answer that came within that call would clear
    // it again.
    awaitingChange = true;
    // An empty answer lets the user press the button again, which comes back through this line.
    // Without the unique connection, changeReady would then run twice for one new change.
    connect(pendingChangeCombo, &Gui::PendingChangeCombo::newChangeReady, this, &ReconcileDiff::changeReady,
            Qt::UniqueConnection);
    pendingChangeCombo->createNewChange(tr(kNewChangeDescription));
    return;
  }
  changeReady(selected);
}

// Starts the reconcile into the given change. An empty change only ends the wait: the window stays
// open and the button works again.
void ReconcileDiff::changeReady(const QString& change) {
  awaitingChange = false;
  if (change.isEmpty() || closed || pendingReconciles > 0) return;
  const QVector<Ptr<Obj::Object>> adds = addView->objectsWithCheckState(Qt::Checked, QModelIndex(), true);
  const QVector<Ptr<Obj::Object>> edits = editView->objectsWithCheckState(Qt::Checked, QModelIndex(), true);
  const QVector<Ptr<Obj::Object>> deletes = deleteView->objectsWithCheckState(Qt::Checked, QModelIndex(), true);
  Op::Context* context = workspace ? workspace->context() : nullptr;
  // Without a context the level is 0, which selects the route through the models.
  const int level = context ? context->serverProtocol().serverVersion() : 0;
  // Up to level 31 each model reconciles its own files; from 32 on, one agent takes the three
  // lists in a single command.
  if (level <= 31) {
    // Set to the full number before the loop. Counting up step by step would let a model that
    // reports at once bring it to zero and close the window with the others still to start.
    pendingReconciles = 3;
    const struct {
      ReconcileModel* model;
      const QVector<Ptr<Obj::Object>>& files;
    } steps[] = {{editModel, edits}, {deleteModel, deletes}, {addModel, adds}};
    for (const auto& s : steps) {
      connect(s.model, &ReconcileModel::reconcileDone, this, &ReconcileDiff::reconcileDone, Qt::UniqueConnection);
      s.model->doReconcile(change, std::vector<Ptr<Obj::Object>>(s.files.begin(), s.files.end()));
    }
    return;
  }
  pendingReconciles = 1;
  // With no file checked there is nothing to send, so the single expected report is made here and
  // the window closes.
  if (adds.isEmpty() && edits.isEmpty() && deletes.isEmpty()) {
    reconcileDone(true);
    return;
  }
  // The workspace cannot be null at this point, as a level above 31 came from its context. With a
  // null handler the agent does not ask about writable files.
  auto* agent = new Obj::ReconcileAgent(workspace->stash(), nullptr);
  agent->addAddPathArguments(ReconcilePathArguments(adds, false));
  agent->addPathArguments(ReconcilePathArguments(edits, false));
  agent->addPathArguments(ReconcilePathArguments(deletes, true));
  agent->limitToPendingChange(change);
  // Passing this as the context object ends the connection when the dialog is destroyed, so a late
  // result cannot reach it.
  connect(agent, &Obj::ReconcileAgent::done, this, [this](bool success, const Obj::Agent&) { reconcileDone(success); });
  agent->run();
}

// Closes the window on the last report, whatever the result was. On the route through the models
// the count goes from 3 to 2, 1 and 0.
void ReconcileDiff::reconcileDone(bool) {
  if (--pendingReconciles <= 0) {
    // A surplus report would otherwise leave the counter below zero, and the next run would start
    // from a wrong state.
    pendingReconciles = 0;
    close();
  }
}

// The buttons, the window frame and the end of a reconcile all come through here.
bool ReconcileDiff::close() {
  if (closed) return true;
  // Set before anything else, because the question below can process events, and a second call in
  // that time has to return without asking again.
  closed = true;
  for (ReconcileModel* m : {editModel, addModel, deleteModel}) {
    if (!m) continue;
    m->setClosing(true);
    // A refresh still under way must not build the window after it has been closed.
    disconnect(m, &ReconcileModel::updateDone, this, &ReconcileDiff::modelReady);
  }
  // Depends on the models alone, so the question also comes up after a cancel or a finished
  // reconcile.
  if (specialCaseDiffs()) {
    DialogUtil::PBAlert alert;
    alert.icon = QMessageBox::Question;
    alert.title = Platform::ApplicationName();
    alert.text = tr("Use Advanced Reconcile option?");
    alert.information =
        tr("There are files that need to be reconciled that don't fall under one of the three basic "
           "categories:<br><br>&nbsp;&nbsp;&nbsp;&bull; Modified files that are not checked out<br>"
           "&nbsp;&nbsp;&nbsp;&bull; Local files not in depot<br>&nbsp;&nbsp;&nbsp;&bull; Depot files missing "
           "from workspace");
    alert.ok = tr("&Advanced");
    alert.cancel = tr("Cancel");
    alert.objectName = QStringLiteral("advancedReconcileQuestion");
    if (DialogUtil::Exec(alert, nullptr, DialogUtil::VisibleParent(this)) == DialogUtil::AnswerOk)
      advancedReconcile();
  }
  end();
  return true;
}

void ReconcileDiff::closeEvent(QCloseEvent* event) {
  // After an earlier close this returns at once, so end does not run a second time.
  close();
  event->accept();
}

// Passes on the objects the reconcile was started with, not the checked files. It does not close
// the window itself.
void ReconcileDiff::advancedReconcile() {
  Gui::CommandHandler::Handle(Gui::Command(CMD_RECONCILE_FD, startObjects, 0), workspace,
                              DiffHandler::ForceAdvanced());
}

Query ReconcileDiff::query() const { return editor ? editor->query() : Query(); }

void ReconcileDiff::setQuery(const Query& query) {
  if (!editor) return;
  // Clearing goes through a reset, which leaves the editor with its default row. isFilterCleared
  // allows for that.
  if (query.isEmpty())
    editor->resetQuery();
  else
    editor->setQuery(query);
}

bool ReconcileDiff::isFilterCleared() const {
  // A reset editor holds its default row, which filters nothing.
  const Query q = query();
  return q.isEmpty() || (editor && editor->delegate() && q == editor->defaultQuery());
}

void ReconcileDiff::reloadUIFromFilterData() {
  if (!filterWidget) return;
  filterWidget->setFilterSummaryText(richTextFilterSummary());
  // The editor reports no change when it already held the query applied.
  filterWidget->setCanClear(!isFilterCleared());
}

// The one place where a query takes effect; applying, clearing, choosing a named filter and the
// first display all end here. The proxies must filter before their rows are counted: lists left
// with 2, 0 and 5 rows give a match count of 7.
void ReconcileDiff::handleButtonClicked() {
  int shown = 0;
  for (Gui::DefaultTreeView* v : {addView, editView, deleteView}) {
    auto* proxy = v ? dynamic_cast<ReconcileProxyModel*>(v->model()) : nullptr;
    if (!proxy) continue;
    proxy->onFilterButtonClicked();
    shown += proxy->rowCount();
  }
  // The bar would otherwise read "no matches" over full lists.
  if (filterWidget && editView) {
    filterWidget->setAllItemsFetched(true);
    filterWidget->setMatchCount(shown);
  }
  // Saves the query on each apply, so that createUI can bring it back next time if no default is
  // set.
  commitFiltersToDisk();
  reloadUIFromFilterData();
}

void ReconcileDiff::commitFiltersToDisk() const {
  QueryFilters filters(workspace ? workspace->scopeName() : QString());
  filters.setQuery(kFilterType, query());
  filters.save();
}

void ReconcileDiff::changeQuery(const Query& qry) {
  setQuery(qry);
  handleButtonClicked();
}

// Resetting the editor does not filter the lists, so the empty filter is applied like any other
// and also replaces the saved one.
void ReconcileDiff::clearFilter() {
  if (editor) editor->resetQuery();
  handleButtonClicked();
  if (filterWidget) filterWidget->setCanClear(false);
}

// Editing the query updates only the clear button. The lists keep their rows until the query is
// applied.
void ReconcileDiff::onQueryChanged(const Query&) {
  if (filterWidget) filterWidget->setCanClear(!isFilterCleared());
}

void ReconcileDiff::onAboutToShowNamedFiltersMenu() {
  if (!filtersMenu) return;
  // Emptied each time, or the fixed entries would pile up with every opening. loadFilters comes
  // last, since clearing after it would remove what the menu adds in reply.
  filtersMenu->clear();
  filtersMenu->addAction(tr("Save Filter..."), this, QOverload<>::of(&ReconcileDiff::saveFileSearch));
  filtersMenu->addAction(tr("Set As Default"), this, &ReconcileDiff::setAsDefault);
  filtersMenu->addAction(tr("Manage Filters..."), this, QOverload<>::of(&ReconcileDiff::manageSearches));
  emit loadFilters();
}

void ReconcileDiff::saveFileSearch() {
  EditFilterEditor::launchEditFilterEditor(workspace, kFilterType, query(), window(), Qt::WindowFlags());
}

// Takes the query as it stands in the editor, applied or not. The property list is created the
// first time a default is set.
void ReconcileDiff::setAsDefault() {
  QueryFilters filters(workspace ? workspace->scopeName() : QString());
  auto* defaults = dynamic_cast<PropertyList*>(filters.property(kDefaultFilters));
  if (!defaults) {
    defaults = new PropertyList(QLatin1String(kDefaultFilters), true);
    filters.setProperty(kDefaultFilters, defaults);
  }
  defaults->insert(kReconcileEntry, query());
  filters.save();
}

void ReconcileDiff::manageSearches() {
  FilterContainerEditor::launchFilterContainerEditor(workspace, kFilterType, this, DialogUtil::ToolWindowFlags());
}

// Starts closed when no state is stored, and returns the state so that createUI can lay out the
// panes to match.
bool ReconcileDiff::restoreFilterButton() {
  const QString scope = workspace ? workspace->scopeName() : QString();
  const bool open = Prefs::Value<bool>(Prefs::WS(scope, kDisclosureKey), false);
  if (filterWidget) filterWidget->setFilterDislosureButton(open);
  return open;
}

void ReconcileDiff::onFiltDiscBtnToggled(bool btnState) {
  const QString scope = workspace ? workspace->scopeName() : QString();
  Prefs::SetValue<bool>(Prefs::WS(scope, kDisclosureKey), btnState);
  QBoxLayout* collapsed = filterWidget ? filterWidget->collapsedFilterBarLayout() : nullptr;
  if (btnState) {
    // If the splitter cannot restore a saved layout, the bar and the filter widget are swapped by
    // hand.
    if (splitter && !splitter->restoreSplitter()) {
      filterWidget->collapsedFilterBar()->hide();
      filterWidget->show();
    }
    emit openFilter();
    if (collapsed) {
      QMargins m = collapsed->contentsMargins();
      m.setBottom(kCollapsedBottomMargin);
      collapsed->setContentsMargins(m);
    }
    // Makes the top margin equal to the bottom one while the filter is open: a bottom of 11 gives
    // a top of 11. Closing sets the top back to 0.
    if (lowerPane && lowerPane->layout()) SetTopMargin(lowerPane, lowerPane->layout()->contentsMargins().bottom());
  } else {
    const QList<int> sizes = splitter ? splitter->sizes() : QList<int>();
    // A first size of 0 means the filter pane is already shut, and saving that would lose the
    // height to reopen it with.
    if (!sizes.isEmpty() && sizes.first() != 0) splitter->saveSplitterState();
    if (collapsed) {
      QMargins m = collapsed->contentsMargins();
      m.setBottom(0);
      collapsed->setContentsMargins(m);
    }
    SetTopMargin(lowerPane, 0);
  }
}

QString ReconcileDiff::PlainTextCompoundType(Query::CompoundType type) {
  return UISimpleQueryListWidget::PlainTextCompoundType(type);
}

QString ReconcileDiff::DisplayableSummaryOfQuery(const Query& query, const QueryEditorDelegate* delegate,
                                                 Qt::TextFormat format) const {
  // Without a context the summary is built with no substitution variables.
  Op::Context* context = workspace ? workspace->context() : nullptr;
  return UISimpleQueryListWidget::SummaryOfQuery(
      query, delegate, format, context ? context->querySubstitutionVariables() : QHash<QString, QVariant>());
}

// Falls back to the gray text in two cases: the editor or a delegate of the needed type is
// missing, or the query yields an empty summary.
QString ReconcileDiff::richTextFilterSummary() const {
  QString summary;
  if (auto* common = editor ? dynamic_cast<const CommonQueryEditorDelegate*>(editor->delegate()) : nullptr)
    summary = DisplayableSummaryOfQuery(editor->query(), common, Qt::RichText);
  if (summary.isEmpty()) return QStringLiteral("<font color=\"gray\">%1</font>").arg(tr("none applied"));
  return summary;
}
