/*
 * Builds and drives the folder comparison window: a view with one pane for each query of the diff
 * agent, a toolbar for filters and navigation, difference counts and a filter dialog. The calls
 * come in order: constructor, init, then startLoading with the row tree; before init has made the
 * view, startLoading and handleCommand do nothing. Commands reach the view through handleCommand
 * or through the window's own shortcuts, and the view's signals come back to refresh the counts
 * and open the context menu. The destructor tells the diff context that the window is done.
 */
#include "desktop/windows/diff/folderdiff.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>

#include "desktop/agents/mapentrytable.h"
#include "desktop/core/util/connectslot.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/actionutil.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactionmanager.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/contextmenuhandler.h"
#include "desktop/gui/folderdiffcommands.h"
#include "desktop/gui/iconbutton.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/context.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/tools/qxvtools.h"
#include "desktop/widgets/namedfilters.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "desktop/windows/diff/uifilterdialog.h"

// Marks the end of a group in the command list; buildContextMenu compares against it and adds a
// menu separator instead of an action.
const StringID CMD_SEPARATOR("Separator");

const char FolderDiff::SETTINGS_TYPE_FOLDERDIFF[] = "FolderDiffWindow";
const char FolderDiff::SETTINGS_TYPE_RECONCILE_OFFLINE[] = "ReconcileOfflineWindow";

namespace {

// The filter menu and the filter manager must both be given this type, so that they work on the
// same set of saved filters.
const Obj::ObjectType kDiffType = Obj::DIFF_QUERY;

// One table for all folder diff windows, filled when a window is initialised. As a function-local
// static it is built on first use and does not depend on the order in which other globals start.
QHash<StringID, FolderDiff::ActionData>& ActionTable() {
  static QHash<StringID, FolderDiff::ActionData> table;
  return table;
}

// Prefers the action the store already holds for the command; the parent and the text are used
// only when there is none. Icon, tooltip and shortcut context are set in both cases, so an action
// from the store takes on the values given here.
CmdAction* makeToolAction(QObject* parent, const StringID& command, const QString& icon, const QString& text,
                          Qt::ShortcutContext context) {
  CmdAction* action = ActionStore::Global() ? ActionStore::Global()->findAction(command, QVariant()) : nullptr;
  if (!action) {
    action = new CmdAction(command, parent);
    action->setText(text);
  }
  action->setIcon(icon.isEmpty() ? QIcon() : QIcon(icon));
  action->setToolTip(text);
  ActionUtil::createToolTip(action);
  action->setShortcutContext(context);
  return action;
}

// Removes the marker from a limit's text: "#12" with '#' gives "12", which the pane title shows as
// "(rev 12)".
QString LimitText(const Op::FileSpecLimit& limit, QChar strip) {
  QString text = limit.limit(0);
  text.remove(strip);
  return text;
}

}  // namespace

FolderDiff::FolderDiff(Shell::Workspace* workspace, QWidget* parent, Qt::WindowFlags flags)
    : DiffFolderWindow(parent, flags, workspace), mWorkspace(workspace) {
  if (flags) setWindowFlags(flags);
  setObjectName(QLatin1String(SETTINGS_TYPE_FOLDERDIFF));
  // Closing one comparison must not close the workspace's other windows.
  setStandaloneWindow(true);
}

FolderDiff::~FolderDiff() {
  // init sets this back to null when a pane is refused, so a window that was turned down does not
  // end the context.
  if (mDiffContext) mDiffContext->contextDone();
}

// QHash::value does not insert, so asking about an unknown command gives a default entry and
// recognizesCommand still says no to it.
FolderDiff::ActionData FolderDiff::actionData(const StringID& command) { return ActionTable().value(command); }

Qt::WindowFlags FolderDiff::dialogFlags() const { return DialogUtil::ToolWindowFlags(); }

// Returns false before it takes the context when the workspace, the context or the agent is
// missing. The order of the later steps matters: the mode flags decide which filter buttons
// appear, and the view must exist because the toolbar's actions are parented to it.
bool FolderDiff::init(DiffContext* context) {
  if (!mWorkspace || !context || !context->agent()) return false;
  mDiffContext = context;
  DiffAgent* agent = context->agent();
  const QList<Ptr<Obj::DiffQuery>> queries = agent->queryList();
  // The position of a query in this list is its pane number, in the view as well as in
  // calcPaneTitle.
  const int n = queries.size();

  mFolderView = new FolderView(mWorkspace, this, n);
  setCentralWidget(mFolderView);
  setWindowTitle(CalcWindowTitle(context));

  QStatusBar* status = statusBar();
  status->setObjectName(QStringLiteral("status"));
  mProgressBar = new QProgressBar(status);
  mProgressBar->setObjectName(QStringLiteral("progress"));
  // A range of 0 to 0 makes Qt show a busy indicator instead of a percentage.
  mProgressBar->setRange(0, 0);
  // The maximum first shrinks the bar to at most 128 by 14, and the next line then freezes
  // whatever size resulted.
  mProgressBar->setMaximumSize(128, 14);
  mProgressBar->setFixedSize(mProgressBar->size());
  status->addPermanentWidget(mProgressBar, 0);
  status->showMessage(tr("Loading... "));

  mFolderView->mServerCaseSens = agent->mServerCaseSensitive;
  mHasEmbeddedWilds = agent->mHasEmbeddedWilds;
  mReconcileOffline = context->reconcileMode();
  // Reconcile mode sets both flags. Otherwise one pair that compares have revisions with the local
  // files of the same path is enough to turn on workspace mode alone. Other comparisons leave the
  // view's flags as they were.
  if (mReconcileOffline) {
    mFolderView->mWorkspaceMode = true;
    mFolderView->mRedAlertOnly = true;
    setObjectName(QLatin1String(SETTINGS_TYPE_RECONCILE_OFFLINE));
  } else {
    for (const Ptr<Obj::DiffQuery>& q : queries) {
      // The engine links each query to the next one only, so the first of a
      // pair finds its counterpart through that link.
      Obj::DiffQuery* other = q ? (q->otherQuery() ? q->otherQuery() : q->mSecondQuery) : nullptr;
      if (!other) continue;
      // The limit tested is that of the query itself and not of its counterpart, so the have side
      // must be the one that the loop stands on.
      if (q->scope(other) == Obj::Diff::LOCAL_SERVER_SAME_PATH && q->mLimit.type(0) == Op::HaveLimit) {
        mFolderView->mWorkspaceMode = true;
        mFolderView->mRedAlertOnly = false;
        setObjectName(QLatin1String(SETTINGS_TYPE_FOLDERDIFF));
        break;
      }
    }
  }

  for (int i = 0; i < n; ++i) {
    if (!mFolderView->addPane(queries[i], i, calcPaneTitle(queries[i].get(), i))) {
      // The caller ends the context of a window that refused it.
      mDiffContext = nullptr;
      return false;
    }
  }
  mFolderView->setRevDetailsMinHeight(mFolderView->calcRevDetailsMinHeight());

  mContextMenu = new QMenu(this);
  // Qt then hides separators at either end and joins doubled ones, which can occur when the
  // entries after a separator are left out.
  mContextMenu->setSeparatorsCollapsible(true);

  mToolBar = new QToolBar(tr("Folder Diff Toolbar"), this);
  mToolBar->setObjectName(QStringLiteral("toolbar"));
  if (Platform::ID() == Platform::MacID) mToolBar->setMovable(false);
  addToolBar(mToolBar);

  const QSize hint = sizeHint();
  // An invalid size hint has negative sides, which setMinimumSize does not accept.
  if (hint.width() >= 0 && hint.height() >= 0) setMinimumSize(hint);

  installFilterActions();
  installNavActions();
  installCommandActions();

  // These commands are entered so that recognizesCommand accepts them. The check before the insert
  // keeps masks that are already there: CMD_FD_DIFF_ROW was entered with 3 and 3 by
  // installCommandActions and would otherwise lose them.
  const StringID* others[] = {&CMD_FD_PREV_DIFF,         &CMD_FD_NEXT_DIFF,        &CMD_FD_FIND_FIRST_ROW,
                              &CMD_FD_FIND_FIRST_DIFF,   &CMD_FD_FIND_LAST_ROW,    &CMD_FD_FIND_LAST_DIFF,
                              &CMD_FD_FIND_PREV_ROW,     &CMD_FD_FIND_NEXT_ROW,    &CMD_FD_COLLAPSE_ALL,
                              &CMD_FD_COLLAPSE_FOCUS,    &CMD_FD_EXPAND_ALL,       &CMD_FD_EXPAND_FOCUS,
                              &CMD_FD_PAGE_UP,           &CMD_FD_PAGE_DOWN,        &CMD_FD_SELECT_ALL,
                              &CMD_FD_TOGGLE_OPEN,       &CMD_FD_VIEW_TREE,        &CMD_FD_VIEW_FLAT,
                              &CMD_FD_FILTER_CONTENT,    &CMD_FD_FILTER_UNIQUE,    &CMD_FD_FILTER_IDENTICAL,
                              &CMD_FD_FILTER_OFFLINE,    &CMD_FD_FILTER_MENU,      &CMD_FD_FILTER_CLEAR,
                              &CMD_FD_FILTER_DIALOG,     &CMD_FD_DIFF_ROW,         &CMD_FD_EDIT_THEN_OPEN,
                              &CMD_HELP,                 &CMD_FD_PRINT_DIFF_LIST,  &CMD_COPY};
  for (const StringID* id : others)
    if (!ActionTable().contains(*id)) ActionTable().insert(*id, ActionData());

  // Connected after the toolbar is filled, because updateRowSelection writes to labels made by
  // installNavActions.
  connect(mFolderView, &SwooshView::contextMenuRequest, this, &FolderDiff::contextMenuRequested);
  connect(mFolderView, &SwooshView::updateRowSelection, this, &FolderDiff::updateRowSelection);
  connect(mFolderView, &FolderView::updateDiffCounts, this, &FolderDiff::updateDiffCounts);

  mFolderView->setVisible(true);
  // Gives the labels their first counts without waiting for a signal from the view.
  updateRowSelection(nullptr);

  // Made after installFilterActions, which creates the clear action and the filter menu that are
  // connected to it here.
  mFilterDialog = new UIFilterDialog(this, mWorkspace, dialogFlags());
  connect(mFilterDialog, &UIFilterDialog::runFilters, this, &FolderDiff::runFilters);
  connect(mClearFilterAction, &QAction::triggered, mFilterDialog, &UIFilterDialog::clearActiveQuery);
  connect(mNamedFiltersMenu, &NamedFiltersMenu::changeFilter, mFilterDialog, &UIFilterDialog::filterQuery);

  setSummaryFilterLabel(false);
  mClearFilterAction->setEnabled(true);
  return true;
}

void FolderDiff::setFlatViewOnly(bool on) {
  // The flag lives in the view, so a call before init has no effect.
  if (mFolderView) mFolderView->mFlatViewOnly = on;
}

// ---- Toolbar

void FolderDiff::installFilterActions() {
  if (!mFolderView || !mDiffContext || !mDiffContext->agent()) return;
  // The offline button exists in two modes: when reconciling, where it is toggled as soon as it is
  // added, and when have revisions are compared with the workspace, where it is left as it is.
  // Other comparisons have no such button.
  if (mReconcileOffline)
    addOfflineButton(true);
  else if (mFolderView->mWorkspaceMode)
    addOfflineButton(false);

  // QT_TR_NOOP only marks the texts for translation; the lookup is the tr() call inside the loop.
  const struct {
    const StringID* id;
    const char* text;
    const char* icon;
  } filters[] = {
      {&CMD_FD_FILTER_IDENTICAL, QT_TR_NOOP("Show identical file pairs"), ":/filter_identical.png"},
      {&CMD_FD_FILTER_UNIQUE, QT_TR_NOOP("Show files without counterparts (unique)"), ":/filter_unique.png"},
      {&CMD_FD_FILTER_CONTENT, QT_TR_NOOP("Show file pairs with content differences"), ":/filter_content.png"},
  };
  for (const auto& f : filters) {
    const QString text = tr(f.text);
    CmdAction* action = makeToolAction(mFolderView, *f.id, QLatin1String(f.icon), text, Qt::WindowShortcut);
    action->setStatusTip(text);
    mToolBar->addAction(action);
  }
  mToolBar->addSeparator();

  createSummaryLabel();
  const QString clearText = tr("Clear Filter");
  mClearFilterAction =
      makeToolAction(mFolderView, CMD_FD_FILTER_CLEAR, QStringLiteral(":/clear_filter.png"), clearText,
                     Qt::WindowShortcut);
  mClearFilterAction->setStatusTip(clearText);
  // Has to exist before createSavedFiltersButton runs, which attaches this menu and connects to
  // its signal.
  mNamedFiltersMenu = NamedFiltersMenu::CreateNamedFiltersMenu(this, mWorkspace, kDiffType);
  mToolBar->addAction(mClearFilterAction);
  mToolBar->addWidget(createSavedFiltersButton());

  // Printing and copying get no toolbar button. Adding the actions to the window is what lets
  // their shortcuts work there.
  addAction(makeToolAction(mFolderView, CMD_FD_PRINT_DIFF_LIST, QString(), tr("Print List of Diffs"),
                           Qt::WindowShortcut));
  if (ActionStore::Global())
    if (CmdAction* copy = ActionStore::Global()->findAction(CMD_COPY, QVariant())) addAction(copy);
  mToolBar->addSeparator();
}

void FolderDiff::addOfflineButton(bool checked) {
  const QString text = tr("Show only offline work");
  CmdAction* action =
      makeToolAction(mFolderView, CMD_FD_FILTER_OFFLINE, QStringLiteral(":/filter_offline.png"), text,
                     Qt::WindowShortcut);
  action->setStatusTip(text);
  mToolBar->addAction(action);
  if (checked) action->toggle();
  mToolBar->addSeparator();
}

void FolderDiff::createSummaryLabel() {
  // A text edit shows the summary as rich text, so setSummaryFilterLabel can pass HTML. Without
  // interaction, frame, line wrap and scroll bars it looks like a label of one line.
  mFilterSummary = new QTextEdit(statusBar());
  mFilterSummary->setObjectName(QStringLiteral("FilterSummaryLabel"));
  mFilterSummary->setEnabled(true);
  mFilterSummary->setMaximumHeight(23);
  QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  // Together with the stretch of 1 given to the status bar, this lets the summary take the free
  // width, while the progress bar was added with 0.
  policy.setHorizontalStretch(1);
  mFilterSummary->setSizePolicy(policy);
  mFilterSummary->setAutoFillBackground(true);
  mFilterSummary->setTextInteractionFlags(Qt::NoTextInteraction);
  mFilterSummary->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
  mFilterSummary->setLineWrapMode(QTextEdit::NoWrap);
  mFilterSummary->setAlignment(Qt::AlignVCenter);
  mFilterSummary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mFilterSummary->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette palette = statusBar()->palette();
  // The background is set for each colour group; a group left out would paint an opaque field
  // while the widget is in that state.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setBrush(group, QPalette::Base, QBrush(Qt::transparent, Qt::SolidPattern));
  mFilterSummary->setPalette(palette);
  statusBar()->addPermanentWidget(mFilterSummary, 1);
}

QToolButton* FolderDiff::createSavedFiltersButton() {
  auto* button = new IconButton(mToolBar);
  button->setObjectName(QStringLiteral("SavedFiltersButton"));
  QIcon icon;
  icon.addFile(QStringLiteral(":/filter_icon_menu.png"), QSize(), QIcon::Normal, QIcon::Off);
  button->setIcon(icon);
  button->setToolTip(QCoreApplication::translate("QObject", "Apply filter"));
  button->setMenu(mNamedFiltersMenu);
  // A click opens the menu at once; the button has no action of its own.
  button->setPopupMode(QToolButton::InstantPopup);
  button->setAutoRaise(true);
  // The menu is filled each time it is about to open, so filters saved in the meantime appear
  // without further notice.
  connect(mNamedFiltersMenu, &QMenu::aboutToShow, this, &FolderDiff::onAboutToShowNamedFiltersMenu);
  return button;
}

void FolderDiff::onAboutToShowNamedFiltersMenu() {
  // clear() deletes the actions that the menu owns, and their connections go with them, so
  // repeated openings do not pile up entries. The two fixed entries are added again before the
  // saved filters.
  mNamedFiltersMenu->clear();
  QAction* filter = mNamedFiltersMenu->addAction(tr("Filter..."));
  filter->setStatusTip(tr("Apply filter"));
  connect(filter, &QAction::triggered, this, &FolderDiff::openFilters);
  QAction* manage = mNamedFiltersMenu->addAction(tr("Manage Filters..."));
  manage->setStatusTip(tr("Organize the saved Filters"));
  connect(manage, &QAction::triggered, this, &FolderDiff::manageFilters);
  mNamedFiltersMenu->loadFilters();
}

void FolderDiff::openFilters() {
  if (!mFilterDialog) return;
  mFilterDialog->setVisible(true);
  // Brings the dialog forward when it is already visible behind another window, a case in which
  // setVisible changes nothing.
  mFilterDialog->raise();
}

void FolderDiff::manageFilters() {
  FilterContainerEditor::launchFilterContainerEditor(mWorkspace, kDiffType, this, dialogFlags());
}

void FolderDiff::installNavActions() {
  if (!mFolderView) return;
  // The text is a placeholder; updateRowSelection replaces it with the number and the total.
  mDiffLabel = new QLabel(tr("Diff:"), mToolBar);
  mDiffLabel->setObjectName(QStringLiteral("diffLabel"));
  mToolBar->addWidget(mDiffLabel);

  mToolBar->addAction(makeToolAction(mFolderView, CMD_FD_PREV_DIFF, QStringLiteral(":/arrow_teal_left.png"),
                                     tr("&Previous"), Qt::WindowShortcut));
  mToolBar->addAction(makeToolAction(mFolderView, CMD_FD_NEXT_DIFF, QStringLiteral(":/arrow_teal_right.png"),
                                     tr("&Next"), Qt::WindowShortcut));
  mToolBar->addSeparator();
  mToolBar->addAction(makeToolAction(mFolderView, CMD_FD_VIEW_TREE, QStringLiteral(":/tree_view.png"),
                                     tr("Show files in a tree hierarchy"), Qt::WindowShortcut));
  mToolBar->addAction(makeToolAction(mFolderView, CMD_FD_VIEW_FLAT, QStringLiteral(":/list_view.png"),
                                     tr("Show files in a flat list"), Qt::WindowShortcut));
  mToolBar->addSeparator();
  CmdAction* help = makeToolAction(mFolderView, CMD_HELP, QStringLiteral(":/help.png"), tr("Help"),
                                   Qt::WindowShortcut);
  help->applyShortcut(QKeySequence(QKeySequence::HelpContents));
  mToolBar->addAction(help);

  // The scratch row only lends its colours.
  FolderRow scratch(mWorkspace->stash(), nullptr, QString());
  // Copies the colour out, so the legends do not depend on the scratch row, which is destroyed
  // when this method ends. An index without a colour gives an invalid QColor.
  auto colour = [&](int index) {
    const QColor* c = scratch.colorTable(index);
    return c ? *c : QColor();
  };
  QLabel* unique = CreateLegend(mToolBar, colour(FolderRow::COLOR_BG_UNIQUE_SELECTED), colour(FolderRow::COLOR_BG_UNIQUE));
  unique->setObjectName(QStringLiteral("unique"));
  mUniqueLabel = new QLabel(tr("  Unique files:  "), mToolBar);
  mUniqueLabel->setObjectName(QStringLiteral("uniqueLabel"));
  QLabel* content =
      CreateLegend(mToolBar, colour(FolderRow::COLOR_BG_CONTENT_SELECTED), colour(FolderRow::COLOR_BG_CONTENT));
  content->setObjectName(QStringLiteral("content"));
  mContentLabel = new QLabel(tr("  File differences:  "), mToolBar);
  mContentLabel->setObjectName(QStringLiteral("contentLabel"));
  auto* spacer = new QWidget(mToolBar);
  spacer->setObjectName(QStringLiteral("spacer"));
  // The expanding spacer takes the free width, which pushes the legends and their counts to the
  // far end of the toolbar.
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The order of this list is the order on the toolbar: each colour legend stands directly before
  // its count.
  for (QWidget* w : {spacer, static_cast<QWidget*>(unique), static_cast<QWidget*>(mUniqueLabel),
                     static_cast<QWidget*>(content), static_cast<QWidget*>(mContentLabel)})
    mToolBar->addWidget(w);

  // Space belongs to FD_ToggleOpen alone: two actions of one window on one
  // key are ambiguous and neither would fire.
  const struct {
    const StringID* id;
    QKeySequence key;
  } keys[] = {
      {&CMD_FD_FIND_FIRST_ROW, QKeySequence(Qt::Key_Home)},
      {&CMD_FD_FIND_FIRST_DIFF, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Home)},
      {&CMD_FD_FIND_LAST_ROW, QKeySequence(Qt::Key_End)},
      {&CMD_FD_FIND_LAST_DIFF, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_End)},
      {&CMD_FD_FIND_PREV_ROW, QKeySequence(Qt::Key_Up)},
      {&CMD_FD_PREV_DIFF, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)},
      {&CMD_FD_FIND_NEXT_ROW, QKeySequence(Qt::Key_Down)},
      {&CMD_FD_NEXT_DIFF, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down)},
      {&CMD_FD_COLLAPSE_FOCUS, QKeySequence(Qt::Key_Left)},
      {&CMD_FD_COLLAPSE_ALL, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left)},
      {&CMD_FD_EXPAND_FOCUS, QKeySequence()},
      {&CMD_FD_EXPAND_ALL, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right)},
      {&CMD_FD_PAGE_UP, QKeySequence(Qt::Key_PageUp)},
      {&CMD_FD_PAGE_DOWN, QKeySequence(Qt::Key_PageDown)},
      {&CMD_FD_TOGGLE_OPEN, QKeySequence(Qt::Key_Space)},
      {&CMD_FD_SELECT_ALL, QKeySequence(Qt::CTRL | Qt::Key_A)},
  };
  for (const auto& k : keys) appendNavCmd(*k.id, k.key);
}

void FolderDiff::appendNavCmd(const StringID& command, const QKeySequence& key) {
  // A new action is made for this window instead of taking the store's. The disconnect below
  // therefore cuts only this one off from the manager and leaves the shared action alone.
  auto* action = new CmdAction(command, this);
  action->applyShortcut(key);
  // One road to the command: the view's slot, not the responder chain as well.
  if (CmdActionManager* manager = CmdActionManager::mgr())
    disconnect(action, &QAction::triggered, manager, nullptr);
  if (command == CMD_FD_FILTER_DIALOG)
    connect(action, &QAction::triggered, this, &FolderDiff::openFilters);
  else
    connect(action, &QAction::triggered, mFolderView, &FolderView::actionActivated);
  // Shortcuts work only for actions on a widget; the window's own list.
  addAction(action);
}

// ---- Context menu

void FolderDiff::appendCmd(const StringID& command, unsigned char singleMask, unsigned char multiMask) {
  // Only an action made here belongs to the window; one found in the store is merely listed. The
  // list also keeps an entry for each separator, because its order becomes the order of the menu.
  CmdAction* action = ActionStore::Global() ? ActionStore::Global()->findAction(command, QVariant()) : nullptr;
  if (!action) action = new CmdAction(command, this);
  ActionData data;
  data.singleMask = singleMask;
  data.multiMask = multiMask;
  // insert() replaces an existing entry, so the masks given last for a command are the ones that
  // count, also for windows that are already open.
  ActionTable().insert(command, data);
  mCommandActions << action;
}

void FolderDiff::installCommandActions() {
  // The rows stand in menu order. The two numbers pass through the action table to the view's
  // customizeAction unchanged: CMD_SYNC_CUSTOM hands over 14 as the single mask and 15 as the
  // multi mask.
  const struct {
    const StringID* id;
    unsigned char single;
    unsigned char multi;
  } list[] = {
      {&CMD_FD_SELECT_ROW, 15, 15},       {&CMD_SEPARATOR, 0, 0},
      {&CMD_OPEN_FILE, 3, 3},             {&CMD_OPEN_WITH_APP, 3, 0},
      {&CMD_SEPARATOR, 0, 0},             {&CMD_FILEREVISION_SYNC, 1, 0},
      {&CMD_SYNC_HEAD, 6, 6},             {&CMD_SYNC_CUSTOM, 14, 15},
      {&CMD_REMOVE_FROM_WORKSPACE, 6, 6}, {&CMD_DELETE_FILE, 2, 2},
      {&CMD_SEPARATOR, 0, 0},             {&CMD_EDIT, 6, 6},
      {&CMD_FD_EDIT_THEN_OPEN, 2, 0},     {&CMD_ADD, 6, 6},
      {&CMD_DELETE, 6, 6},                {&CMD_SEPARATOR, 0, 0},
      {&CMD_SUBMIT, 6, 6},                {&CMD_REVERT_UNCHANGED, 6, 6},
      {&CMD_REVERT, 6, 6},                {&CMD_RESOLVE, 6, 6},
      {&CMD_SEPARATOR, 0, 0},             {&CMD_REVISION_HISTORY, 15, 0},
      {&CMD_TREE, 3, 0},                  {&CMD_ANNOTATE, 3, 0},
      {&CMD_DIFF_DIALOG, 3, 3},           {&CMD_DIFF_AGAINST_FILE, 2, 2},
      {&CMD_FD_DIFF_ROW, 3, 3},           {&CMD_FILEREVISION_VIEW_CHANGE, 1, 1},
      {&CMD_SEPARATOR, 0, 0},             {&CMD_CHANGE_ATTRIBUTES, 2, 0},
      {&CMD_LOCK, 6, 6},                  {&CMD_UNLOCK, 6, 6},
      {&CMD_SEPARATOR, 0, 0},             {&CMD_MOVERENAME, 6, 6},
      {&CMD_MERGE_DOWN, 6, 0},            {&CMD_LABELSYNC, 6, 6},
      {&CMD_NEW_FILESPEC, 4, 0},          {&CMD_SEPARATOR, 0, 0},
      {&CMD_REVEAL_FILE, 14, 14},         {&CMD_SEPARATOR, 0, 0},
      {&CMD_REFRESH_ITEM, 14, 14},
  };
  for (const auto& e : list) appendCmd(*e.id, e.single, e.multi);
}

void FolderDiff::buildContextMenu() {
  if (!mContextMenu || !mFolderView) return;
  // Taken once, so that all entries of one menu are judged by the same selection.
  const FolderView::SelState sel = mFolderView->calcSelState();
  mContextMenu->clear();
  if (mContextMenu->objectName().isEmpty()) mContextMenu->setObjectName(QStringLiteral("contextMenu"));
  bool added = false;
  for (CmdAction* action : mCommandActions) {
    const StringID id = action->commandID();
    if (id == CMD_SEPARATOR) {
      // Added only when an enabled command has been put in since the last separator, so a group
      // whose commands are all disabled does not produce a second line.
      if (added) mContextMenu->addSeparator();
      added = false;
      continue;
    }
    if (id == CMD_OPEN_WITH_APP || id == CMD_REVEAL_FILE) {
      // These two commands are submenus for a single object. They need exactly one selected row, a
      // folder row with a selected pane that holds an object; otherwise they are left out. Their
      // masks play no part here.
      auto* row = dynamic_cast<FolderRow*>(sel.mFirstRow);
      if (sel.mRowCount != 1 || !row) continue;
      const int pane = row->firstPanePos(SwooshRow::SELECTED);
      Ptr<Obj::Object> object(pane >= 0 ? row->getObject(pane) : nullptr);
      if (!object) continue;
      QAction* entry = id == CMD_OPEN_WITH_APP
                           ? Gui::ContextMenuHandler::createOpenWithSubMenuAction(object, this)
                           : Gui::ContextMenuHandler::createShowInSubMenuAction(object, this);
      if (entry) mContextMenu->addAction(entry);
      continue;
    }
    const ActionData data = actionData(id);
    mFolderView->customizeAction(id, action, sel, data.singleMask, data.multiMask);
    // The view has just set the action's state for this selection. Disabled commands are left out
    // of the menu, not shown greyed.
    if (action->isEnabled()) {
      mContextMenu->addAction(action);
      added = true;
    }
  }
  QList<QAction*> tools;
  {
    // The link lets the tools ask the view for the current selection. It must be made before
    // customizeActionList is called, and the surrounding braces end its life right afterwards.
    ConnectSlot link(QXVTools::Instance(), SIGNAL(getCurrentSelection(Obj::ObjectVector*)), mFolderView,
                     SLOT(getCurrentSelection(Obj::ObjectVector*)));
    QXVTools::Instance()->customizeActionList(mContextMenu, tools);
  }
  if (!tools.isEmpty()) {
    mContextMenu->addSeparator();
    mContextMenu->addActions(tools);
  }
}

void FolderDiff::contextMenuRequested() {
  if (!mContextMenu) return;
  // Built anew for each request, because the entries depend on the selection at that moment.
  // exec() then runs until the menu is closed.
  buildContextMenu();
  mContextMenu->exec(QCursor::pos());
}

// ---- Counts, filters, titles

void FolderDiff::updateDiffCounts() { updateRowSelection(nullptr); }

void FolderDiff::updateRowSelection(SwooshRow* given) {
  // The three count labels are made together in installNavActions, so testing one of them covers
  // all.
  if (!mFolderView || !mDiffLabel) return;
  // A null argument means the row in focus, which may be missing as well; the cast passes null on
  // and the number becomes 0. With 3 content differences, 2 unique files and no folder row the
  // label reads "Diff: 0 of 5".
  SwooshRow* row = given ? given : mFolderView->focusRow();
  auto* folderRow = dynamic_cast<FolderRow*>(row);
  const int number = folderRow ? folderRow->diffNumber : 0;
  const int content = mFolderView->contentDiffCount();
  const int unique = mFolderView->uniqueDiffCount();
  mDiffLabel->setText(tr("   Diff: %1 of %2  ").arg(number).arg(content + unique));
  mUniqueLabel->setText(tr("  Unique files: %1    ").arg(unique));
  mContentLabel->setText(tr("  File differences: %1  ").arg(content));
}

void FolderDiff::runFilters() {
  if (!mFilterDialog || !mFolderView) return;
  const QList<SwooshFilter*> filters = mFilterDialog->filterList();
  mClearFilterAction->setEnabled(true);
  // The flag is up exactly while the rows are being filtered, so code called from filterAllRows
  // can tell this run from other changes.
  mFolderView->mFiltersRunning = true;
  mFolderView->filterAllRows(filters, mFilterDialog->queryEditor());
  mFolderView->mFiltersRunning = false;
  setSummaryFilterLabel(false);
  // Comes after the filtering, so that the numbers are worked out from its result.
  mFolderView->renumberDiffs(true);
}

void FolderDiff::setSummaryFilterLabel(bool clear) {
  if (!mFilterSummary) return;
  QString summary = mFilterDialog ? mFilterDialog->activeSummary() : QString();
  // The grey text appears when no filter is active, when the dialog has not been made yet, or when
  // the caller asks for it with clear.
  if (summary.isEmpty() || clear) summary = tr("<font color=\"grey\">none applied</font>");
  mFilterSummary->setHtml(tr("Filter") + QStringLiteral(": ") + summary);
}

QString FolderDiff::CalcWindowTitle(const DiffContext* context) {
  static const QString defaultTitle = tr("Folder Diff");
  Shell::Workspace* workspace = context ? context->workspace() : nullptr;
  // The connection text comes from the stash, so without a workspace or stash only the plain title
  // can be given.
  if (!workspace || !workspace->stash()) return defaultTitle;
  const QString config = workspace->stash()->configuration().clientPortUserString();
  // Stays empty when the agent has no branch. Both values go into one arg() call, so a "%2" inside
  // the connection text is not taken for a placeholder.
  QString mapping;
  if (context->agent() && context->agent()->branch())
    mapping = tr("Mapping %1").arg(context->agent()->branch()->name());
  //: Folder Diff window title. %1=config serialized string. %2=branch mapping name (usually empty/blank)
  return tr("Folder Diff %2   (%1)").arg(config, mapping);
}

QString FolderDiff::calcPaneTitle(const Obj::DiffQuery* query, int pane) const {
  DiffAgent* agent = mDiffContext ? mDiffContext->agent() : nullptr;
  // With a branch the title comes from the mapping and not from the query. The common part of the
  // pane's side is cut after its last slash: "//depot/main/src/a" becomes "//depot/main/src/"
  // before the wildcard is added. Without any slash only the wildcard remains.
  if (agent && agent->branch()) {
    const MapEntryTable* table = agent->mapEntryTable();
    QString side = table ? (pane == 0 ? table->commonLHS() : table->commonRHS()) : QString();
    const int slash = side.lastIndexOf(QLatin1Char('/'));
    side = slash < 0 ? QString() : side.left(slash + 1);
    return side + Core::Wildcard::Recurse();
  }
  if (!query) return QString();
  QString title = query->mPath.unescaped();
  if (title.isEmpty()) return QString();
  // Depot paths end in a forward slash on every platform. Other paths take the platform's
  // separator, with either kind of slash accepted as already there: on Windows "C:\work" becomes
  // "C:\work\".
  if (title.startsWith(Core::Path::DepotRootPath(), Qt::CaseSensitive)) {
    if (!title.endsWith(QLatin1Char('/'))) title += QLatin1Char('/');
  } else if (!title.endsWith(QLatin1Char('/')) && !title.endsWith(QLatin1Char('\\'))) {
    title += QDir::separator();
  }
  title += Core::Wildcard::Recurse();
  // Tested before the limit, so a local side is called the workspace revision whatever limit its
  // query carries.
  if (query->matchesLocal()) return title + tr("(workspace rev)");
  const Op::FileSpecLimit& limit = query->mLimit;
  // The type of a null limit is not read. It counts as NoLimit, which falls to the default and
  // leaves the title without a suffix.
  switch (limit.isNull() ? Op::NoLimit : limit.type(0)) {
    case Op::HeadLimit:
      return title + tr("(latest rev)");
    case Op::HaveLimit:
      return title + tr("(have rev)");
    case Op::RevisionLimit:
      return title + tr("(rev %1)").arg(LimitText(limit, QLatin1Char('#')));
    case Op::ChangeLimit:
      return title + tr("(@changelist %1)").arg(LimitText(limit, QLatin1Char('@')));
    case Op::ClientLimit:
      return title + tr("(@workspace %1)").arg(LimitText(limit, QLatin1Char('@')));
    case Op::DateLimit:
      return title + tr("(@date %1)").arg(LimitText(limit, QLatin1Char('@')));
    case Op::LabelLimit:
      return title + tr("(@label %1)").arg(LimitText(limit, QLatin1Char('@')));
    default:
      return title;
  }
}

// ---- Loading and the workspace

void FolderDiff::startLoading(SwooshRow* root) {
  if (!mFolderView) return;
  DiffAgent* agent = mDiffContext ? mDiffContext->agent() : nullptr;
  const QString hint = agent ? agent->status()->statusHint() : QString();
  statusBar()->showMessage(hint.isEmpty() ? tr("Setting up...    ") : tr("Setting up...    ") + hint);
  mFolderView->startLoading(root, false);
  if (mProgressBar) mProgressBar->hide();
  statusBar()->showMessage(QString());
  const unsigned mask = mFolderView->filterMask();
  // The first row is chosen with no filter mask set. The saved mask is put back right after,
  // before configRefresh runs, so the selection does not change the user's filters.
  mFolderView->setFilterMaskNoSideEffects(0);
  mFolderView->selectRow(SwooshView::FIND_FIRST_ROW, 0x11, nullptr, false);
  mFolderView->setFilterMaskNoSideEffects(mask);
  mFolderView->configRefresh(agent ? agent->mHasEmbeddedWilds : false);
  // Only a comparison with a local pane depends on the workspace's root and view. The unique
  // connection keeps a second load from making the slot run twice for one signal.
  if (mFolderView->getLocalIndex() >= 0 && mWorkspace && mWorkspace->stash() && mWorkspace->stash()->context())
    connect(mWorkspace->stash()->context(), SIGNAL(clientChanged(bool, bool, bool)), this,
            SLOT(clientChanged(bool, bool, bool)), Qt::UniqueConnection);
}

void FolderDiff::clientChanged(bool diffClient, bool rootChanged, bool viewChanged) {
  // Set before close(), since closing can lead to the destructor, which ends the context. A
  // changed root or view of the same workspace asks for a restart; a switch to another workspace
  // only closes the window.
  if (!diffClient && (rootChanged || viewChanged) && mDiffContext) mDiffContext->mRestartWhenDone = true;
  close();
}

void FolderDiff::help() {
  // Turns the help request into a press of the Help key sent to this window. sendEvent delivers it
  // before it returns, so the event can live on the stack.
  QKeyEvent event(QEvent::KeyPress, Qt::Key_Help, Qt::NoModifier, QString(), false, 1);
  QCoreApplication::sendEvent(this, &event);
}

// ---- Commands

bool FolderDiff::recognizesCommand(const StringID& command) {
  // The table is shared and filled by init, so it lists the context menu commands as well as those
  // without masks. Anything else is left to the base class.
  if (ActionTable().contains(command)) return true;
  return DiffFolderWindow::recognizesCommand(command);
}

void FolderDiff::customizeAction(const StringID& command, QAction* action) {
  if (!mFolderView) return;
  // The same masks as in the context menu, so a command is enabled by the same rule wherever it
  // appears.
  const ActionData data = actionData(command);
  mFolderView->doCustomize(command, action, data.singleMask, data.multiMask);
}

bool FolderDiff::handleCommand(const StringID& command, const QVariant& data) {
  // The view carries out the command. The answer is true in any case, so the caller cannot learn
  // from it whether something was done.
  if (mFolderView) mFolderView->doAction(command, data);
  return true;
}

void FolderDiff::closeEvent(QCloseEvent* event) {
  DiffFolderWindow::closeEvent(event);
  // Comes after the base class has handled the event and overrides a refusal made there, so the
  // window closes.
  event->accept();
}
