/*
 * Drives a tree view over object models, with most of the work shared out between three partners
 * that the view joins. Events and commands go first to the ViewResponder and then, if it declines,
 * to QTreeView or the Responder base. Sorting, filtering and check states live in a
 * DefaultProxyModel, which the check box methods reach through model() and which may be absent,
 * when they do nothing. Row sizes are kept by a DefaultItemDelegate whose stored data is dropped
 * when the font or box mode changes. Call init before setModel, since setModel hands on the
 * "updating" text that init prepares.
 */
#include "desktop/gui/views/defaulttreeview.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScrollBar>

#include "desktop/core/util/platform.h"
#include "desktop/core/util/stringcache.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/findtextdialog.h"
#include "desktop/gui/views/defaultitemdelegate.h"
#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/text.h"
#include "desktop/obj/treeobjectmodel.h"
#include "desktop/shell/doubleclicktranslator.h"
#include "desktop/shell/workspace.h"

namespace Gui {

namespace {

const int kIndentation = 15;

// The commands every view offers from the keyboard while it has the focus.
const StringID* const kGlobalCommands[] = {&CMD_REVEAL_FILE,       &CMD_REVISION_HISTORY, &CMD_DIFF_AGAINST_FILE,
                                           &CMD_COPY_DEPOT,        &CMD_FIND,             &CMD_SHOW_STREAM_GRAPH};

// The set is created at its first use and shared by all views, so a command put here is refused by
// views that already exist as well as by later ones.
QSet<QByteArray>& IgnoredEverywhere() {
  static QSet<QByteArray> commands;
  return commands;
}

// The command a double-click setting word stands for.
struct DoubleClickChoice {
  // The setting is stored as an untranslated word, and a click compares against that form of this
  // key.
  DoubleClickTranslator::Key word;
  const StringID* command;
};

// One object type's setting: where its word is stored, the word taken when none is stored, and the
// words that run a command. A word missing from choices is legal and means the plain double click.
struct DoubleClickRow {
  Obj::ObjectType type;
  // The address of the key variable, followed at each click, so the static table holds no copy of
  // the key taken when the table was built.
  const char* const* key;
  DoubleClickTranslator::Key defaultWord;
  QList<DoubleClickChoice> choices;
};

// Rows are searched by type and the first match decides. A default need not be among the choices:
// a file revision defaults to Open, which has no command here and so ends in plainDoubleClick,
// while a shelved folder defaults to Unshelve, which runs CMD_UNSHELVE.
const QList<DoubleClickRow>& DoubleClickRows() {
  using T = DoubleClickTranslator;
  static const QList<DoubleClickRow> rows{
      {Obj::FILE_REVISION, &DOUBLECLICK_REVISION, T::Open,
       {{T::DiffPrevious, &CMD_DIFF_AGAINST_FILE},
        {T::DiffLatest, &CMD_DIFF_AGAINST_HEAD},
        {T::GetRevision, &CMD_FILEREVISION_SYNC},
        {T::MergeRevision, &CMD_MERGE_DOWN}}},
      {Obj::PENDING_CHANGE, &DOUBLECLICK_PENDING_CHANGE, T::SubmitChange,
       {{T::ViewPending, &CMD_OPEN_SPEC}, {T::EditPending, &CMD_EDIT_SPEC}}},
      {Obj::TEXT, &DOUBLECLICK_SHELVE_FOLDER, T::Unshelve,
       {{T::Unshelve, &CMD_UNSHELVE}, {T::DeleteShelved, &CMD_DELETE_SHELVE}}},
      {Obj::CHANGE, &DOUBLECLICK_SUBMITTED_CHANGE, T::ViewSubmitted,
       {{T::EditSubmitted, &CMD_EDIT_SPEC}, {T::SynChangelist, &CMD_SYNC_CUSTOM}, {T::MergeChangelist, &CMD_MERGE_DOWN}}},
      {Obj::BRANCH, &DOUBLECLICK_BRANCH_MAPPING, T::ViewBranchmapping,
       {{T::EditBranchmapping, &CMD_EDIT_SPEC}, {T::MergeBranchmapping, &CMD_MERGE_DOWN}}},
      {Obj::LABEL, &DOUBLECLICK_LABEL, T::Viewlabel,
       {{T::Editlabel, &CMD_EDIT_SPEC}, {T::SyncLabel, &CMD_SYNC_CUSTOM}, {T::LabelFiles, &CMD_LABELSYNC}}},
      {Obj::CLIENT, &DOUBLECLICK_WORKSPACE, T::ViewWorkspace,
       {{T::EditWorkspace, &CMD_EDIT_SPEC}, {T::SwitchWorkspace, &CMD_SWITCH_TO}}},
      {Obj::JOB, &DOUBLECLICK_JOB, T::ViewJob, {{T::EditJob, &CMD_EDIT_SPEC}}},
      {Obj::STREAM, &DOUBLECLICK_STREAM, T::ViewStream,
       {{T::EditStream, &CMD_EDIT_SPEC}, {T::MergeStream, &CMD_MERGE_DOWN}, {T::CopyStream, &CMD_COPY_UP}}},
      {Obj::SHELVED_FILE, &DOUBLECLICK_SHELVED_FILE, T::Open,
       {{T::UnshelveFile, &CMD_UNSHELVE},
        {T::DiffWorkspace, &CMD_DIFF_AGAINST_WORKSPACE},
        {T::DiffSource, &CMD_DIFF_AGAINST_FILE}}},
  };
  return rows;
}

// The expression of a search text; a text that is no valid expression is
// searched as it stands.
QString SearchPattern(const QString& text, bool wordBefore, bool wordAfter) {
  QString body = text;
  // "a(" is no valid expression and becomes "a\(", while "a.c" is valid and stays, so its dot
  // matches any character.
  if (!QRegularExpression(text).isValid()) body = QRegularExpression::escape(text);
  // A word edge is a non-word character, as the find dialog has always
  // taken it.
  return (wordBefore ? QStringLiteral("\\W{1}") : QString()) + body + (wordAfter ? QStringLiteral("\\W{1}") : QString());
}

// The four forms a whole-word search takes, each compiled at its first use
// in one search.
class Matcher {
 public:
  // One matcher serves one search: text and options are fixed here, so the compiled forms stay
  // right for each cell it is given.
  Matcher(const QString& text, bool caseSensitive, bool wholeWords)
      : text(text), wholeWords(wholeWords),
        options(caseSensitive ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption) {}
  bool matches(const QString& cell) {
    int form = 0;
    // Bit 1 asks for a non-word character before the text, bit 2 for one after it. At the edge of
    // a cell there is no such character to match, so the bit is left out there. For "foo", the
    // cell "foo bar" gives form 2 and the pattern "foo\W{1}"; "a foo b" gives form 3 with both
    // edges.
    if (wholeWords) form = (cell.startsWith(text) ? 0 : 1) | (cell.endsWith(text) ? 0 : 2);
    QRegularExpression& re = forms[form];
    // The flag is needed because a default QRegularExpression is a valid empty pattern, which
    // would match every cell.
    if (!compiled[form]) {
      re = QRegularExpression(SearchPattern(text, form & 1, form & 2), options);
      compiled[form] = true;
    }
    return re.match(cell).hasMatch();
  }

 private:
  const QString text;
  const bool wholeWords;
  const QRegularExpression::PatternOptions options;
  QRegularExpression forms[4];
  bool compiled[4] = {false, false, false, false};
};

}  // namespace

// The responder is made in the initializer list, because the connection below and the event
// handlers use it without a null check. The workspace, delegate and actions come later, with init.
DefaultTreeView::DefaultTreeView(QWidget* parent)
    : QTreeView(parent), Responder(this), mHeader(header()), responder(new ViewResponder(this)) {
  connect(responder, &ViewResponder::selectionChanged, this, &DefaultTreeView::safeSelectionChanged);
  setIndentation(kIndentation);
  setDragEnabled(true);
  setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
  if (Platform::ID() == Platform::MacID) {
    QPalette p = palette();
    // Each colour group gets its own highlight colour set explicitly, and selected text takes the
    // group's ordinary text colour, so a row's text does not change colour when it is selected.
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
      const auto group = static_cast<QPalette::ColorGroup>(g);
      p.setBrush(group, QPalette::Highlight, QBrush(p.color(group, QPalette::Highlight)));
      p.setBrush(group, QPalette::HighlightedText, QBrush(p.color(group, QPalette::Text)));
    }
    setPalette(p);
  }
  // The class name must be exactly QHeaderView; a header of a derived class keeps whatever object
  // name it has.
  if (qstrcmp(mHeader->metaObject()->className(), QHeaderView::staticMetaObject.className()) == 0)
    mHeader->setObjectName(QStringLiteral("header"));
  verticalScrollBar()->setObjectName(QStringLiteral("defaultTreeView_vScrollBar"));
  horizontalScrollBar()->setObjectName(QStringLiteral("defaultTreeView_hScrollBar"));
}

// The responder goes while this class's members still exist; the base class destructors run after
// that.
DefaultTreeView::~DefaultTreeView() {
  delete responder;
  responder = nullptr;
}

// Must follow construction and come before the view is used with the mouse, since mouseMoveEvent
// drops moves while there is no workspace. A null workspace is tolerated and leaves mStash as it
// was.
void DefaultTreeView::init(Workspace* workspace) {
  mWorkspace = workspace;
  if (workspace) mStash = workspace->stash();
  responder->init(workspace);
  setItemDelegate(new DefaultItemDelegate(this));
  setAllColumnsShowFocus(true);
  setRootIsDecorated(false);
  // Adding the action to the widget is what lets its shortcut work with the focus here. Commands
  // the store does not know are skipped.
  for (const StringID* id : kGlobalCommands)
    if (QAction* action = ActionStore::Global()->findAction(*id)) addAction(action);
  // dataChanged emits updateActions, so a change of model data also leads to the actions being
  // validated again.
  CmdAction::ValidateAllOnSignal(this, SIGNAL(updateActions()));
  header()->setDefaultAlignment(Qt::AlignLeft);
  header()->setSectionsMovable(false);
  initUpdatingMessage();
}

bool DefaultTreeView::setHeaderData(int section, const QVariant& value, int role, Qt::Orientation orientation) {
  return model() && model()->setHeaderData(section, orientation, value, role);
}

QAbstractProxyModel* DefaultTreeView::createProxy(QAbstractItemModel* model) {
  return createProxy(model, defaultSortRole());
}

// The proxy is a child of the view and dies with it, but it is not installed here: the caller
// passes it to setModel. Subclasses can supply their own proxy class through
// internalCreateProxyModel.
QAbstractProxyModel* DefaultTreeView::createProxy(QAbstractItemModel* model, int sortRole) {
  DefaultProxyModel* proxy = internalCreateProxyModel(model);
  proxy->setSourceModel(model);
  proxy->setSortRole(sortRole);
  return proxy;
}

DefaultProxyModel* DefaultTreeView::internalCreateProxyModel(QAbstractItemModel*) {
  return new DefaultProxyModel(this);
}

void DefaultTreeView::setModel(QAbstractItemModel* model) {
  if (IsProxy(model)) {
    // Sorting is set up before the model arrives, so that QTreeView::setModel finds column 0
    // ascending in the header and sorts the new model by it. A model without a proxy is shown in
    // its own order.
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
  }
  QTreeView::setModel(model);
  // The base call has replaced the selection model, so the responder is told afterwards, when
  // model() and selectionModel() are the new ones.
  responder->setModel();
  copyUpdatingTextToModel();
}

DefaultProxyModel* DefaultTreeView::proxyModel() const { return qobject_cast<DefaultProxyModel*>(model()); }

// Looks through one proxy level. With a proxy on a proxy, or a source of another class, the result
// is null, and callers such as clear and treeModel allow for that.
Obj::BaseObjectModel* DefaultTreeView::dataModel() const {
  if (auto* proxy = qobject_cast<QAbstractProxyModel*>(model()))
    return qobject_cast<Obj::BaseObjectModel*>(proxy->sourceModel());
  return qobject_cast<Obj::BaseObjectModel*>(model());
}

Obj::TreeObjectModel* DefaultTreeView::treeModel() const { return qobject_cast<Obj::TreeObjectModel*>(dataModel()); }

// Without a proxy the view's index already is a source index and is returned unchanged.
QModelIndex DefaultTreeView::mapToSource(const QModelIndex& index) const {
  auto* proxy = qobject_cast<QAbstractProxyModel*>(model());
  return proxy ? proxy->mapToSource(index) : index;
}

QModelIndex DefaultTreeView::mapFromSource(const QModelIndex& index) const {
  auto* proxy = qobject_cast<QAbstractProxyModel*>(model());
  return proxy ? proxy->mapFromSource(index) : index;
}

bool DefaultTreeView::IsProxy(const QAbstractItemModel* model) { return qobject_cast<const QAbstractProxyModel*>(model); }

Obj::ObjectTreeItem* DefaultTreeView::ItemForIndex(const QModelIndex& index) { return TreeItemOf(index); }

QString DefaultTreeView::dirPath(const QModelIndex& index) const {
  Ptr<Obj::Object> object = RowObject(index);
  auto* directory = qobject_cast<Obj::Directory*>(object.get());
  return directory ? directory->path() : QString();
}

// Lists the expanded rows from this index down, parent before children. A collapsed row ends its
// branch, so open rows beneath it are left out. An expanded row that holds no directory adds an
// empty string. The invalid root index gives an empty list, so top-level rows have to be passed
// one by one.
QStringList DefaultTreeView::rCalcOpenDirPathList(const QModelIndex& index) const {
  if (!index.isValid() || !isExpanded(index) || !ItemForIndex(index)) return QStringList();
  QStringList paths{dirPath(index)};
  for (int r = 0; r < model()->rowCount(index); ++r) paths << rCalcOpenDirPathList(model()->index(r, 0, index));
  return paths;
}

// The lowest row reachable through expanded parents, where a backward search begins. An empty or
// absent model gives an invalid index.
QModelIndex DefaultTreeView::lastIndex() const {
  if (!model() || model()->rowCount() == 0) return QModelIndex();
  QModelIndex last = model()->index(model()->rowCount() - 1, 0);
  // A row can be marked expanded and have no children. Without the second test the loop would ask
  // for row -1 and return an invalid index instead of that row.
  while (isExpanded(last) && model()->index(0, 0, last).isValid())
    last = model()->index(model()->rowCount(last) - 1, 0, last);
  return last;
}

void DefaultTreeView::initUpdatingMessage() {
  mUpdatingMessage = Obj::Stash::SstringCache()->getCachedString(tr("updating..."));
}

void DefaultTreeView::copyUpdatingTextToModel() {
  if (Obj::TreeObjectModel* tree = treeModel()) tree->setUpdatingText(mUpdatingMessage);
}

// The area is taken from the cell's left edge at one and a half times its height: a cell 20 pixels
// high gives 30 pixels of width.
QRect DefaultTreeView::iconRect(const QModelIndex& index) const {
  if (!index.isValid()) return QRect();
  QRect cell = visualRect(index);
  cell.setWidth(cell.height() * 3 / 2);
  return cell;
}

// Away from any row indexAt is invalid and iconRect empty, which contains no point, so empty space
// shows no tooltip unless mShowTooltipsOutsideIconRect is set.
bool DefaultTreeView::canShowTooltip(const QHelpEvent* event) const {
  if (!event) return false;
  if (mShowTooltipsOutsideIconRect) return true;
  return iconRect(indexAt(event->pos())).contains(event->pos());
}

void DefaultTreeView::IgnoreCommandInViews(const StringID& command) { IgnoredEverywhere().insert(command.bytes()); }

void DefaultTreeView::ignoreCommand(const StringID& command) { ignoredCommands.insert(command.bytes()); }

// There is no way back in this class. Besides cutting the responder off from the doubleClicked
// signal, the flag makes keyPressEvent pass Return and Enter on.
void DefaultTreeView::setIgnoreDoubleClick() {
  mIgnoreDoubleClick = true;
  if (responder)
    disconnect(this, &QAbstractItemView::doubleClicked, responder, &ViewResponder::handleDoubleClicked);
}

void DefaultTreeView::setCurrentSelections(const QVector<Ptr<Obj::Object>>& objects) {
  responder->setCurrentSelections(objects);
}

void DefaultTreeView::setCurrentSelections(const QItemSelectionModel* other) { responder->setCurrentSelections(other); }

bool DefaultTreeView::selectItem(const Ptr<Obj::Object>& object) {
  SelectResultCode code = SelectResult_Selected;
  return selectItem(object, code);
}

bool DefaultTreeView::selectItem(const Ptr<Obj::Object>& object, SelectResultCode& code) {
  return responder->selectItem(object, &code);
}

void DefaultTreeView::selectByIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags flags) {
  if (index.isValid()) responder->selectByIndex(index, flags);
}

void DefaultTreeView::clear() {
  if (Obj::BaseObjectModel* m = dataModel()) m->clear();
}

void DefaultTreeView::copy(const QVariant& data) { responder->copy(data); }

void DefaultTreeView::copyDepot(const QVariant& data) { responder->copyDepot(data); }

void DefaultTreeView::selectAll() { selectAll(QVariant()); }

void DefaultTreeView::selectAll(const QVariant&) { QTreeView::selectAll(); }

// Check boxes.

void DefaultTreeView::setCheckColumns(const QVector<int>& columns) {
  if (DefaultProxyModel* p = proxyModel()) p->setCheckColumns(columns);
}

void DefaultTreeView::setCheckBoxLocationMode(DefaultProxyModel::CheckBoxLocationMode mode) {
  DefaultProxyModel* p = proxyModel();
  if (!p) return;
  p->setCheckBoxLocationMode(mode);
  // The delegate's stored data dates from the previous box mode, so it is dropped, as after a font
  // change.
  if (auto* delegate = qobject_cast<DefaultItemDelegate*>(itemDelegate())) delegate->clearData();
}

void DefaultTreeView::setAllCheckState(Qt::CheckState state, int column) {
  if (DefaultProxyModel* p = proxyModel()) p->setAllCheckState(state, column);
}

void DefaultTreeView::setCheckState(const Ptr<Obj::Object>& object, Qt::CheckState state, int column) {
  if (DefaultProxyModel* p = proxyModel()) p->setCheckState(object, state, column);
}

void DefaultTreeView::setCheckState(const QVector<Ptr<Obj::Object>>& objects, Qt::CheckState state, int column) {
  if (DefaultProxyModel* p = proxyModel()) p->setCheckState(objects, state, column);
}

bool DefaultTreeView::containsCheckState(Qt::CheckState state, int column) const {
  DefaultProxyModel* p = proxyModel();
  return p && p->containsCheckState(state, column);
}

QVector<Ptr<Obj::Object>> DefaultTreeView::objectsWithCheckState(Qt::CheckState state, const QModelIndex& parent,
                                                                 bool descendIntoChecked) const {
  QVector<Ptr<Obj::Object>> out;
  if (DefaultProxyModel* p = proxyModel()) p->objectsWithCheckState(out, state, parent, descendIntoChecked);
  return out;
}

// Commands.

bool DefaultTreeView::recognizesCommand(const StringID& command) {
  // Both ignore lists are consulted before the responder, so they win over anything it would
  // accept. They act on recognition alone: handleCommand does not read them.
  if (IgnoredEverywhere().contains(command.bytes()) || ignoredCommands.contains(command.bytes())) return false;
  if (responder->recognizesCommand(command)) return true;
  return Responder::recognizesCommand(command);
}

bool DefaultTreeView::handleCommand(const StringID& command, const QVariant& data) {
  if (responder->handleCommand(command, data)) return true;
  return Responder::handleCommand(command, data);
}

// The branch action's text is chosen first, so the base class and the responder can still replace
// it.
void DefaultTreeView::customizeAction(const StringID& command, QAction* action) {
  if (command == CMD_BRANCH) {
    const QVector<Ptr<Obj::Object>> objects = currentSelections();
    auto* cmd = qobject_cast<CmdAction*>(action);
    if (cmd && !objects.isEmpty()) {
      const Obj::Object* first = objects.first().get();
      // One directory or stream counts as plural: a single selected file gets defaultMenuText,
      // while a single directory gets defaultMenuTextN.
      const bool plural = objects.size() > 1 || (first && (first->objectType() == Obj::DIRECTORY ||
                                                            first->objectType() == Obj::STREAM));
      action->setText(plural ? cmd->defaultMenuTextN() : cmd->defaultMenuText());
    }
  }
  Responder::customizeAction(command, action);
  responder->customizeAction(command, action);
}

// Find.

bool DefaultTreeView::find(const QString& text, const Options& options) {
  QAbstractItemModel* m = model();
  if (!m) return false;
  const bool backward = options.flags & QTextDocument::FindBackward;
  const int columns = m->columnCount(QModelIndex());
  QModelIndex row = currentIndex();
  // Without WrapAround the search begins one row past the current one, so repeating it moves on
  // from the last hit. With the flag, or with no current row, it begins at the first row, or at
  // lastIndex when going backward. It does not wrap in midsearch: reaching the end is a failure.
  if (!row.isValid() || (options.wrapFlags & WrapAround)) {
    row = backward ? lastIndex() : m->index(0, 0);
  } else {
    row = backward ? indexAbove(row) : indexBelow(row);
  }
  Matcher matcher(text, options.flags & QTextDocument::FindCaseSensitively,
                  options.flags & QTextDocument::FindWholeWords);
  for (; row.isValid(); row = backward ? indexAbove(row) : indexBelow(row)) {
    for (int c = 0; c < columns; ++c) {
      if (isColumnHidden(c)) continue;
      const QModelIndex cell = m->index(row.row(), c, row.parent());
      if (!matcher.matches(cell.data(Qt::DisplayRole).toString())) continue;
      selectByIndex(cell, QItemSelectionModel::ClearAndSelect);
      return true;
    }
  }
  // NoUpdate clears the current index but leaves the selection alone. The next search then finds
  // no current row and starts from the end of the tree it would wrap to.
  if (mCanFindDeselect && selectionModel()) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  return false;
}

FindTextDialog* DefaultTreeView::findDialog() const { return mFindDialog; }

void DefaultTreeView::showFindDialog(const QVariant&) {
  // The dialog is made at the first request and reused, and is pointed at this view again each
  // time it is shown.
  if (!mFindDialog) {
    mFindDialog = new FindTextDialog(this, FindTextDialog::StandardFlags());
    mFindDialog->setContainerString(tr("list"));
  }
  mFindDialog->setTargetObject(this);
  mFindDialog->show();
  mFindDialog->raise();
}

// Model and delegate coupling.

void DefaultTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // Listeners hear of the change before QTreeView has reacted to it.
  emit currentItemChanged(current, previous);
  QTreeView::currentChanged(current, previous);
}

void DefaultTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  emit selectedItemsChanged(selected, deselected);
  QTreeView::selectionChanged(selected, deselected);
}

void DefaultTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                  const QVector<int>& roles) {
  emit updateActions();
  QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void DefaultTreeView::horizontalScrollbarValueChanged(int) {}

int DefaultTreeView::sizeHintForColumn(int column) const {
  auto* delegate = qobject_cast<DefaultItemDelegate*>(itemDelegate());
  if (!delegate) return QTreeView::sizeHintForColumn(column);
  // The column is measured afresh row by row, not from sizes stored earlier. The cache is switched
  // on afterwards whatever its state was before.
  delegate->setUsesSizeHintCache(false);
  const int width = QTreeView::sizeHintForColumn(column);
  delegate->setUsesSizeHintCache(true);
  return width;
}

// Takes an index of the source model, or an invalid one for the top level. Spans belong to the
// view's rows, so the parent is mapped through the proxy first.
void DefaultTreeView::spanChildren(const QModelIndex& sourceIndex) {
  int rows = 0;
  QModelIndex parent;
  if (sourceIndex.isValid()) {
    Obj::ObjectTreeItem* item = ItemForIndex(sourceIndex);
    if (!item) return;
    // This counts the item's children before filtering. If the proxy shows 3 of 5, rows 3 and 4 do
    // not exist in the view and QTreeView ignores them.
    rows = item->children.count();
    DefaultProxyModel* proxy = proxyModel();
    parent = proxy ? proxy->mapFromSource(sourceIndex) : sourceIndex;
  } else {
    rows = model() ? model()->rowCount() : 0;
  }
  for (int r = 0; r < rows; ++r) setFirstColumnSpanned(r, parent, true);
}

// Events.

void DefaultTreeView::showEvent(QShowEvent* event) {
  if (focusOnShow) setFocus(Qt::OtherFocusReason);
  QTreeView::showEvent(event);
}

void DefaultTreeView::changeEvent(QEvent* event) {
  // Stored sizes were measured in the old font, so they must go before the base class lays the
  // rows out again.
  if (event->type() == QEvent::FontChange)
    if (auto* delegate = qobject_cast<DefaultItemDelegate*>(itemDelegate())) delegate->clearData();
  QTreeView::changeEvent(event);
}

bool DefaultTreeView::viewportEvent(QEvent* event) {
  // Returning true ends the event here, so the base class does not show the tooltip.
  if (event->type() == QEvent::ToolTip && !canShowTooltip(static_cast<QHelpEvent*>(event))) return true;
  return QTreeView::viewportEvent(event);
}

void DefaultTreeView::mousePressEvent(QMouseEvent* event) {
  // The responder sees the press while the selection is still the one from before the click; the
  // base call then changes it.
  responder->handleMousePress(event);
  QTreeView::mousePressEvent(event);
}

void DefaultTreeView::mouseMoveEvent(QMouseEvent* event) {
  // QTreeView starts drags and extends selections from mouse moves, so neither happens before init
  // has supplied a workspace.
  if (!mWorkspace) return;
  if (responder->handleMouseMove(event)) return;
  QTreeView::mouseMoveEvent(event);
}

void DefaultTreeView::dragEnterEvent(QDragEnterEvent* event) {
  if (!responder->handleDragEnter(event)) QAbstractItemView::dragEnterEvent(event);
}

void DefaultTreeView::dragMoveEvent(QDragMoveEvent* event) {
  QTreeView::dragMoveEvent(event);
  // The responder comes after the base class here, so its decision to accept or refuse the drag is
  // the one that stands.
  responder->handleDragMove(event);
}

// The base class is not called, so a drop does not reach the model through QAbstractItemView.
void DefaultTreeView::dropEvent(QDropEvent* event) { responder->handleDrop(event); }

void DefaultTreeView::contextMenuEvent(QContextMenuEvent* event) {
  setFocus(Qt::OtherFocusReason);
  responder->contextMenuEvent(event);
  if (!event->isAccepted()) emit contextMenuNotHandled(event);
}

// The first selected object's type picks the setting, but the command receives the whole
// selection. With DiffPrevious stored for file revisions, CMD_DIFF_AGAINST_FILE is run and
// QTreeView does not see the event, so doubleClicked is not emitted. With no selection, no row for
// the type or no matching word, the plain double click follows.
void DefaultTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QVector<Ptr<Obj::Object>> objects = currentSelections();
  const Obj::Object* first = objects.isEmpty() ? nullptr : objects.first().get();
  if (!first) {
    plainDoubleClick(event);
    return;
  }
  const Obj::ObjectType type = first->objectType();
  for (const DoubleClickRow& row : DoubleClickRows()) {
    if (row.type != type) continue;
    // Of the text rows only the shelved files' row has a setting.
    if (type == Obj::TEXT && !first->name().startsWith(QLatin1String(Obj::SHELVED_FOLDER_START))) break;
    DoubleClickTranslator words;
    const QString value = words.storedWord(*row.key, row.defaultWord);
    for (const DoubleClickChoice& choice : row.choices) {
      if (value != words.UntranslatedString(choice.word)) continue;
      CommandHandler::Handle(Command(*choice.command, objects, 0), mWorkspace, QVariant());
      return;
    }
    break;
  }
  plainDoubleClick(event);
}

// QTreeView would also expand or collapse the row. Switching that off for the length of the call
// leaves the rest, including the doubleClicked signal, and the view's own setting is put back
// after.
void DefaultTreeView::plainDoubleClick(QMouseEvent* event) {
  const bool expandable = itemsExpandable();
  setItemsExpandable(false);
  QTreeView::mouseDoubleClickEvent(event);
  setItemsExpandable(expandable);
}

// Gives the selected rows one common state. Returns false, with nothing changed, when some
// selected row has no box, and the key then goes to QTreeView. An empty selection still consumes
// the key.
bool DefaultTreeView::toggleChecks(QKeyEvent* event) {
  const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows(0) : QModelIndexList();
  QVector<QModelIndex> boxes;
  QVector<int> states;
  // All states are read before any is written, because setting one box spreads to its children and
  // parents and could alter a state not yet read.
  for (const QModelIndex& row : rows) {
    const QModelIndex box = row.sibling(row.row(), 0);
    const QVariant state = box.data(Qt::CheckStateRole);
    if (!state.isValid()) return false;
    boxes << box;
    states << state.toInt();
  }
  if (!boxes.isEmpty()) {
    // Boxes are cleared when all are checked, and otherwise all become checked. Checked with
    // unchecked makes the reference Unchecked, so both end checked; two partial boxes count as not
    // checked and also end checked.
    int reference = states.first();
    for (int i = 1; i < states.size(); ++i) {
      const bool checked = states.at(i) == Qt::Checked;
      if (checked != (reference == Qt::Checked)) {
        reference = Qt::Unchecked;
        break;
      }
    }
    const int next = reference == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    for (const QModelIndex& box : boxes) model()->setData(box, next, Qt::CheckStateRole);
  }
  event->accept();
  return true;
}

void DefaultTreeView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // QTreeView expands a whole subtree on the asterisk, so a held key is swallowed after its first
  // press.
  if (key == Qt::Key_Asterisk && event->isAutoRepeat()) {
    event->accept();
    return;
  }
  if (mIgnoreDoubleClick && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    // An ignored key event travels on to the parent widget, for instance to a dialog's default
    // button.
    event->ignore();
    return;
  }
  if (responder->handleKeyEvent(event)) return;
  if (key == Qt::Key_Space) {
    if (!toggleChecks(event)) QTreeView::keyPressEvent(event);
    return;
  }
  const QString text = event->text();
  if (!text.isEmpty() && text.at(0).isLetterOrNumber()) {
    const SelectionMode mode = selectionMode();
    // In single selection mode QTreeView's type-ahead search selects the row it finds; in the
    // other modes it would merely make it current. The old mode is restored once the key is
    // handled.
    setSelectionMode(SingleSelection);
    QTreeView::keyPressEvent(event);
    setSelectionMode(mode);
    return;
  }
  if (text == QLatin1String("+") || text == QLatin1String("-")) {
    const bool expandRows = text == QLatin1String("+");
    if (selectionModel() && selectionModel()->hasSelection()) {
      for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        // selectedIndexes lists each selected cell, so column 0 stands for its row and a row is
        // handled once. The list is a copy, which expanding and collapsing do not disturb.
        if (index.column() != 0 || !ItemForIndex(index)) continue;
        if (expandRows)
          expand(index);
        else
          collapse(index);
      }
    }
    // Plus and minus are consumed even with nothing selected, so QTreeView's own handling of them
    // for the current row does not run.
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

// Offers the command to CommandHandler first and to the usual view handling second. The replaced
// objects exist in this local list alone: the fallback works from the view's real selection.
bool FileHandlerView::handleCommand(const StringID& command, const QVariant& data) {
  QVector<Ptr<Obj::Object>> objects = currentSelections();
  Obj::Stash* store = workspace() ? workspace()->stash() : nullptr;
  for (Ptr<Obj::Object>& object : objects) {
    // Null entries and objects other than text stay in the list as they are. Without a workspace
    // there is no stash to make files from, so text rows stay too.
    if (!object || object->objectType() != Obj::TEXT || !store) continue;
    // The type test above is what makes the static_cast valid. The row's text is passed as the
    // name of the file to create.
    object = Ptr<Obj::Object>(store->createFile(static_cast<Obj::Text*>(object.get())->text()).get());
  }
  if (!objects.isEmpty() && CommandHandler::Handle(Command(command, objects, 0), workspace(), data)) return true;
  return DefaultTreeView::handleCommand(command, data);
}

}  // namespace Gui
