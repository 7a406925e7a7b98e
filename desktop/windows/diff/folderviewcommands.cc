// The command side of the folder view: the selection summary and the
// enabling of actions, the commands the view runs itself and those it hands
// to the workspace's command handlers with the selected objects, and the
// direct manipulations of the panes (double-click, drags and drops, tool
// tips, the status text, copying names, saving the list of differences).

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextStream>
#include <QToolTip>

#include "desktop/agents/syncagent.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/folderdiffcommands.h"
#include "desktop/gui/panes/filedetailspane.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/windows/diff/diffhandler.h"
#include "desktop/windows/diff/folderdiff.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "desktop/windows/diff/folderviewtrace.h"

namespace {

using FolderViewTrace::Trace;
using ObjectList = QVector<Ptr<Obj::Object>>;

// Navigation and select-all look only for rows with these bits, so a row hidden by a closed folder
// or by a filter is never a target of theirs.
const unsigned kFindShown = SwooshRow::STATUS_VISIBLE | SwooshRow::STATUS_NOT_FILTERED;
const unsigned kDraggable = SwooshRow::STATUS_VISIBLE | SwooshRow::STATUS_SELECTED | SwooshRow::STATUS_NOT_FILTERED;
// Dropping a folder on a folder integrates only if this preference is set; createDragCommand falls
// back to false for it, but to true for the file counterpart below.
const char kIntegrateOnDrop[] = "ApplicationSettings.xml:IntegrateOnDirDragAndDrop";
const char kDiffOnDrop[] = "ApplicationSettings.xml:DiffOnFileDragAndDrop";

// Returns a reference to one static empty value, so whoever receives it never refers to a
// temporary that is already gone.
const QVariant& NoArgument() {
  static const QVariant none;
  return none;
}

// An empty string and "-1" both stand for a cell without a revision. CellObject then makes a plain
// file, and rowToMenuType counts the cell as FILE_MENU, so the two have to agree through this
// test.
bool NoRevision(const QString& revision) { return revision.isEmpty() || revision == QLatin1String("-1"); }

// Filled once; never changed afterwards.
FolderView::CommandType commandTypeOf(const StringID& id) {
  static QHash<StringID, FolderView::CommandType> table;
  if (table.isEmpty()) {
    // O commands are handed on with the selected objects. V commands never reach that general
    // branch of doAction and need a branch of their own there to have an effect. F commands are
    // handed on like O, but the generic part of customizeAction disables them, so each needs its
    // own enabling rule.
    const FolderView::CommandType O = FolderView::OBJECT_COMMAND, V = FolderView::VIEW_COMMAND,
                                  F = FolderView::FORWARD_ONLY_COMMAND;
    const std::pair<const StringID*, FolderView::CommandType> entries[] = {
        {&CMD_ADD, O},
        {&CMD_ANNOTATE, O},
        {&CMD_CHANGE_ATTRIBUTES, O},
        {&CMD_CHOOSE_APPLICATION, O},
        {&CMD_COPY, V},
        {&CMD_DELETE, O},
        {&CMD_DELETE_FILE, O},
        {&CMD_DIFF, V},
        {&CMD_DIFF_AGAINST_FILE, O},
        {&CMD_DIFF_DIALOG, O},
        {&CMD_EDIT, O},
        {&CMD_FILEREVISION_SYNC, V},
        {&CMD_FILEREVISION_VIEW_CHANGE, V},
        {&CMD_HELP, V},
        {&CMD_LABELSYNC, O},
        {&CMD_LOCK, O},
        {&CMD_MERGE_DOWN, O},
        {&CMD_MOVERENAME, O},
        {&CMD_NEW_FILESPEC, O},
        {&CMD_OPEN_FILE, O},
        {&CMD_OPEN_WITH_APP, F},
        {&CMD_REFRESH_ITEM, V},
        {&CMD_REMOVE_FROM_WORKSPACE, O},
        {&CMD_RESOLVE, O},
        {&CMD_REVEAL_FILE, O},
        {&CMD_REVERT, O},
        {&CMD_REVERT_UNCHANGED, O},
        {&CMD_REVISION_HISTORY, O},
        {&CMD_SUBMIT, O},
        {&CMD_SYNC_CUSTOM, O},
        {&CMD_SYNC_HEAD, O},
        {&CMD_TREE, O},
        {&CMD_UNLOCK, O},
        {&CMD_FD_SELECT_ROW, V},
        {&CMD_FD_PREV_DIFF, V},
        {&CMD_FD_NEXT_DIFF, V},
        {&CMD_FD_FIND_FIRST_ROW, V},
        {&CMD_FD_FIND_FIRST_DIFF, V},
        {&CMD_FD_FIND_LAST_ROW, V},
        {&CMD_FD_FIND_LAST_DIFF, V},
        {&CMD_FD_FIND_PREV_ROW, V},
        {&CMD_FD_FIND_NEXT_ROW, V},
        {&CMD_FD_COLLAPSE_ALL, V},
        {&CMD_FD_COLLAPSE_FOCUS, V},
        {&CMD_FD_EXPAND_ALL, V},
        {&CMD_FD_EXPAND_FOCUS, V},
        {&CMD_FD_PAGE_UP, V},
        {&CMD_FD_PAGE_DOWN, V},
        {&CMD_FD_SELECT_ALL, V},
        {&CMD_FD_TOGGLE_OPEN, V},
        {&CMD_FD_FILTER_CONTENT, V},
        {&CMD_FD_FILTER_UNIQUE, V},
        {&CMD_FD_FILTER_IDENTICAL, V},
        {&CMD_FD_FILTER_OFFLINE, V},
        {&CMD_FD_FILTER_MENU, V},
        {&CMD_FD_FILTER_CLEAR, V},
        {&CMD_FD_FILTER_DIALOG, V},
        {&CMD_FD_DIFF_ROW, V},
    };
    for (const auto& e : entries) table.insert(*e.first, e.second);
  }
  // Some ids, such as CMD_FD_VIEW_TREE and CMD_FD_EDIT_THEN_OPEN, are absent from the table and
  // still work, because doAction and customizeAction test them by name before asking for the type.
  // A new id with neither an entry nor a branch is ignored by the one and disabled by the other.
  return table.value(id, FolderView::UNKNOWN_COMMAND);
}

// The object a cell stands for, made or found in the stash; null when none.
Ptr<Obj::Object> CellObject(Obj::Stash* stash, SwooshRow* r, int pane) {
  auto* row = static_cast<FolderRow*>(r);
  if (!stash || !row) return Ptr<Obj::Object>();
  const QString name = row->getFullName(pane, false);
  // Folders are settled before the revision is read, so a folder row gives a directory whatever
  // its revision text. For a file, "" or "-1" gives the file itself and "7" the revision 7 of that
  // name.
  if (row->getProperty(SwooshRow::EXPANDABLE)) return Ptr<Obj::Object>(stash->createDirectory(name));
  const QString revision = row->getRevision(pane);
  if (NoRevision(revision)) return Ptr<Obj::Object>(stash->createFile(name));
  return Ptr<Obj::Object>(stash->findFileRevision(name, revision));
}

// False for null as well, so callers can test an unchecked pointer and then use static_cast on it.
bool IsType(const Obj::Object* object, Obj::ObjectType type) { return object && object->objectType() == type; }

// Steps by selection alone. Callers that must leave out filtered rows, such as calcSelState and
// getSelObjList, test FILTERED_OUT themselves.
SwooshRow* NextSelected(SwooshRow* row) { return row->nextRow(SwooshRow::STATUS_SELECTED, 0, SwooshRow::PANE_ANY); }

// A height in a pane as a height in the rows, past the scrolled-off part.
int ContentY(const SwooshView* view, int y) {
  // Mouse events count from the top of the visible part, rows from the top of the whole content.
  // With the bar at 400, a click at 30 looks up the row at 430.
  const QScrollBar* bar = view->masterScrollBar();
  return y + (bar ? bar->value() : 0);
}

}  // namespace

// ---- FolderPane

bool FolderPane::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // The global position places the tip on the screen, while the height within the pane finds the
    // row.
    if (auto* view = qobject_cast<FolderView*>(mView)) view->displayToolTip(help->globalPos(), help->y(), mPanePos);
    // Handled even when there was no text to show, so the base class does not process the request
    // a second time.
    return true;
  }
  return SwooshPane::viewportEvent(event);
}

// ---- The selection summary

QString FolderView::SelState::toString() const {
  // The order is that of the bits in mType: entry n names bit 1 << n. A type of 5 therefore prints
  // as REV_MENU | LOCAL_DIR_MENU, and a reordered list would print wrong names.
  static const char* const names[] = {"REV_MENU", "FILE_MENU", "LOCAL_DIR_MENU", "DEPOT_DIR_MENU"};
  QStringList set;
  for (int bit = 0; bit < 4; ++bit)
    if (mType & (1u << bit)) set << QLatin1String(names[bit]);
  return QString::asprintf("mRowCount=%d mCellCount=%d mType=%02u ", mRowCount, mCellCount, unsigned(mType)) +
         set.join(QStringLiteral(" | ")) +
         (mFirstRow ? QStringLiteral(" mFirstRow=") + mFirstRow->name : QStringLiteral(" mFirstRow=NULL"));
}

// Scans the selection once and then answers from the cache until notifySelChanged clears
// mSelStateValid. Many actions are customized for one selection, and each would otherwise walk all
// selected rows. mSelStateScans counts the real scans, not the calls.
FolderView::SelState FolderView::calcSelState() {
  if (mSelStateValid) return mSelState;
  ++mSelStateScans;
  SelState s;
  s.mFirstRow = firstSelected();
  for (SwooshRow* r = s.mFirstRow; r; r = NextSelected(r)) {
    if (r->getProperty(SwooshRow::FILTERED_OUT) || !r->isSelected(SwooshRow::PANE_ANY)) continue;
    ++s.mRowCount;
    for (int p = 0; p < r->paneCount(); ++p)
      if (r->isSelected(p)) ++s.mCellCount;
    s.mType |= rowToMenuType(r);
    // Nothing further can change the result once both counts have reached their cap and all four
    // kinds are present (1 + 2 + 4 + 8 = 15), so a huge selection need not be walked to its end.
    if (s.mRowCount >= 3 && s.mCellCount >= 3 && s.mType == 15) break;
  }
  // The counts mean none, one, two, or three and more. Since the loop may stop early, a larger
  // number would depend on where it stopped; three rows with two selected cells each give 3 and 3,
  // not 3 and 6.
  s.mRowCount = qMin(s.mRowCount, 3);
  s.mCellCount = qMin(s.mCellCount, 3);
  mSelState = s;
  mSelStateValid = true;
  return s;
}

// Gives one bit for each kind found among the selected cells of the row, so a single row can yield
// several. A file row selected in two panes, with revision "4" in one and "-1" in the other,
// returns REV_MENU | FILE_MENU.
unsigned char FolderView::rowToMenuType(SwooshRow* r) const {
  auto* row = static_cast<FolderRow*>(r);
  if (!row) return 0;
  unsigned char type = 0;
  const bool folder = row->getProperty(SwooshRow::EXPANDABLE);
  for (int p = 0; p < mPaneCount; ++p) {
    if (!row->isSelected(p)) continue;
    if (folder) {
      FolderPane* pane = folderPane(p);
      // Whether a folder counts as local depends on its pane, not on the row. A position without a
      // pane counts as depot.
      type |= pane && pane->isLocal ? SelState::LOCAL_DIR_MENU : SelState::DEPOT_DIR_MENU;
    } else {
      type |= NoRevision(row->getRevision(p)) ? SelState::FILE_MENU : SelState::REV_MENU;
    }
  }
  return type;
}

// Appends at most one object for each selected row, however many of its cells are selected, and
// does not empty the list first. The cell used is the first selected one, except that with
// preferLocal a folder row uses the local pane if it is selected there.
void FolderView::getSelObjList(QVector<Ptr<Obj::Object>>* out, bool preferLocal) {
  if (!out || !mHeadRow) return;
  const int local = preferLocal ? getLocalIndex() : -1;
  for (SwooshRow* r = firstSelected(); r; r = NextSelected(r)) {
    if (r->getProperty(SwooshRow::FILTERED_OUT)) continue;
    int pane = r->firstPanePos(SwooshRow::SELECTED);
    if (pane < 0) continue;
    if (local >= 0 && r->getProperty(SwooshRow::EXPANDABLE) && r->isSelected(local)) pane = local;
    // Cells that stand for no object are dropped, so the list can be shorter than the number of
    // selected rows.
    if (Ptr<Obj::Object> object = CellObject(stash(), r, pane)) out->append(object);
  }
}

void FolderView::notifySelChanged(SwooshRow* row) {
  Trace(1, [&] { return QStringLiteral("FolderView::notifySelChanged row=") + SwooshRow::RowToString(row); });
  // Cleared before the base class runs, so that anything it sets off which asks for the selection
  // state gets a new scan instead of the old answer.
  mSelStateValid = false;
  SwooshView::notifySelChanged(row);
}

// ---- Commands

void FolderView::doAction(const StringID& id) { doAction(id, NoArgument()); }

// Runs a command by the first branch that matches its id; an id that matches none does nothing.
// The argument reaches only the commands handed on by their table type, and the other branches
// ignore it.
void FolderView::doAction(const StringID& id, const QVariant& argument) {
  Trace(1, [&] { return QStringLiteral("FolderView::doAction command=") + QString::fromLatin1(id.bytes()); });
  const unsigned diffMask = calcFindMask(FolderRow::STATUS_VALID_DIFF);
  Gui::Workspace* workspace = mWorkspace;
  // Builds a new list on each call, so only the branches that need objects pay for making them.
  auto selected = [this] {
    ObjectList objects;
    getSelObjList(&objects, false);
    return objects;
  };
  if (id == CMD_HELP) {
    // Help is passed to the view as a press of the Help key. sendEvent returns only after
    // delivery, which is why the event can live on the stack.
    QKeyEvent help(QEvent::KeyPress, Qt::Key_Help, Qt::NoModifier, QString(), false, 1);
    QCoreApplication::sendEvent(this, &help);
  } else if (id == CMD_FD_FIND_FIRST_ROW) {
    selectRow(FIND_FIRST_ROW, kFindShown, nullptr, false);
  } else if (id == CMD_FD_FIND_FIRST_DIFF) {
    selectRow(FIND_FIRST_ROW, diffMask, nullptr, false);
  } else if (id == CMD_FD_FIND_LAST_ROW) {
    selectRow(FIND_LAST_ROW, kFindShown, nullptr, false);
  } else if (id == CMD_FD_FIND_LAST_DIFF) {
    selectRow(FIND_LAST_ROW, diffMask, nullptr, false);
  } else if (id == CMD_FD_FIND_PREV_ROW) {
    selectRow(FIND_PREV_ROW, kFindShown, nullptr, false);
  } else if (id == CMD_FD_PREV_DIFF) {
    selectRow(FIND_PREV_ROW, diffMask, nullptr, true);
  } else if (id == CMD_FD_FIND_NEXT_ROW) {
    selectRow(FIND_NEXT_ROW, kFindShown, nullptr, false);
  } else if (id == CMD_FD_NEXT_DIFF) {
    selectRow(FIND_NEXT_ROW, diffMask, nullptr, true);
  } else if (id == CMD_FD_COLLAPSE_ALL) {
    collapseAll();
  } else if (id == CMD_FD_EXPAND_ALL) {
    expandAll();
  } else if (id == CMD_FD_COLLAPSE_FOCUS) {
    // Closes the folder that holds the focus row, not the focus row itself. Without a focus row or
    // a parent nothing happens.
    if (mFocusRow && mFocusRow->parent) closeRow(mFocusRow->parent);
  } else if (id == CMD_FD_EXPAND_FOCUS) {
    // Selecting the child shows it, which opens the focus row.
    if (mFocusRow && mFocusRow->getProperty(SwooshRow::EXPANDABLE) && mFocusRow->firstChild)
      selectRow(FIND_FROM_ARGS, 0, mFocusRow->firstChild, false);
  } else if (id == CMD_FD_PAGE_UP) {
    pageUp();
  } else if (id == CMD_FD_PAGE_DOWN) {
    pageDown();
  } else if (id == CMD_FD_TOGGLE_OPEN) {
    if (mFocusRow && mFocusRow->getProperty(SwooshRow::EXPANDABLE)) {
      if (mFocusRow->getProperty(SwooshRow::OPEN)) closeRow(mFocusRow);
      else openRow(mFocusRow);
    }
  } else if (id == CMD_FD_VIEW_TREE) {
    handleViewType(DiffTypes::TreeModel);
  } else if (id == CMD_FD_VIEW_FLAT) {
    handleViewType(DiffTypes::FlatModel);
  } else if (id == CMD_FD_SELECT_ALL) {
    selectRow(FIND_SELECT_ALL, kFindShown, nullptr, false);
  } else if (id == CMD_FD_SELECT_ROW) {
    selectWholeRows();
  } else if (id == CMD_FD_FILTER_OFFLINE) {
    // The flag is flipped before the rows are filtered again, the difference numbers follow the
    // new filtering, and the views are updated last so that they show the result of all these
    // steps.
    mRedAlertOnly = !mRedAlertOnly;
    filterToPrefs();
    filterAllRows();
    renumberDiffs(false);
    updateViews(-1, true);
  } else if (id == CMD_FD_FILTER_DIALOG) {
    // Does nothing when the view sits in some other kind of window.
    if (auto* w = qobject_cast<FolderDiff*>(window())) w->openFilters();
  } else if (id == CMD_FD_FILTER_CLEAR) {
    clearFilterList();
    if (auto* w = qobject_cast<FolderDiff*>(window())) w->setSummaryFilterLabel(true);
    renumberDiffs(true);
  } else if (id == CMD_FD_FILTER_IDENTICAL) {
    // Identical rows carry no difference number: nothing to renumber.
    toggleFilterProp(FolderRow::IDENTICAL);
    filterToPrefs();
    filterAllRows();
    updateViews(-1, true);
    updateRevDetails();
  } else if (id == CMD_FD_FILTER_CONTENT || id == CMD_FD_FILTER_UNIQUE) {
    // The property says that the kind is hidden, not shown, which is why customizeAction and
    // writeDiffList both read it negated.
    toggleFilterProp(id == CMD_FD_FILTER_CONTENT ? FolderRow::CONTENT : FolderRow::UNIQUE);
    filterToPrefs();
    filterAllRows();
    renumberDiffs(false);
    updateViews(-1, true);
    updateRevDetails();
  } else if (id == CMD_FD_DIFF_ROW) {
    diffSelectedRows();
  } else if (id == CMD_REFRESH_ITEM) {
    refreshSelectedRows();
  } else if (id == CMD_FILEREVISION_SYNC) {
    for (const Ptr<Obj::Object>& o : selected()) {
      // Cells without a revision give files or folders, which are passed over. Each revision gets
      // an agent of its own, so three selected revisions start three syncs.
      if (!IsType(o.get(), Obj::FILE_REVISION) || !stash()) continue;
      // The agent disposes of itself once done.
      auto* sync = new Obj::SyncAgent(stash(), nullptr);
      sync->addPathArgument(static_cast<Obj::FileRevision*>(o.get())->qxPath(Op::RevisionLimit));
      sync->setForceSync(true);
      sync->setBypassInMemoryLabels(true);
      sync->run();
    }
  } else if (id == CMD_FD_EDIT_THEN_OPEN) {
    // The list is taken once and used for both commands, so the files opened are the ones handed
    // over for edit even if the selection or the rows change in between.
    const ObjectList objects = selected();
    Gui::CommandHandler::Handle(Gui::Command(CMD_EDIT, objects, 0), workspace, NoArgument());
    Gui::CommandHandler::Handle(Gui::Command(CMD_OPEN_FILE, objects, 0), workspace, NoArgument());
  } else if (commandTypeOf(id) == OBJECT_COMMAND || commandTypeOf(id) == FORWARD_ONLY_COMMAND) {
    Gui::CommandHandler::Handle(Gui::Command(id, selected(), 0), workspace, argument);
  } else if (id == CMD_FILEREVISION_VIEW_CHANGE) {
    // Sends a separate command for each revision, unlike the object commands above, which take the
    // whole selection in one.
    for (const Ptr<Obj::Object>& o : selected())
      if (IsType(o.get(), Obj::FILE_REVISION))
        Gui::CommandHandler::Handle(Gui::Command(id, o, 0), workspace, NoArgument());
  } else if (id == CMD_DIFF) {
    // One diff of the whole selection, however many files it holds.
    const ObjectList objects = selected();
    // The loop only looks for a plain file in the selection; the first one found sends the
    // complete list, and the break keeps it from being sent again. One file and two revisions make
    // one diff command with three objects, while revisions alone send none.
    for (const Ptr<Obj::Object>& o : objects) {
      if (!IsType(o.get(), Obj::FILE)) continue;
      Gui::CommandHandler::Handle(Gui::Command(CMD_DIFF, objects, 0), workspace, NoArgument());
      break;
    }
  } else if (id == CMD_COPY) {
    // Names are copied only while a pane has the keyboard focus. Otherwise the command goes to the
    // handlers with no objects, since the selected rows are not what the user is copying from.
    if (qobject_cast<FolderPane*>(focusWidget())) handleCopy();
    else Gui::CommandHandler::Handle(Gui::Command(CMD_COPY, ObjectList(), 0), workspace, NoArgument());
  } else if (id == CMD_FD_PRINT_DIFF_LIST) {
    printDiffList();
  }
}

void FolderView::doCustomize(const StringID& id, QAction* action, unsigned char singleMask, unsigned char multiMask) {
  customizeAction(id, action, calcSelState(), singleMask, multiMask);
}

// Works in two stages. The masks first compare the kinds of the selection with what the action
// accepts and may end the matter; then the rules for the id decide, and they can still disable
// what the masks let through. Two zero masks mean that the action does not depend on the selection
// in the first stage.
void FolderView::customizeAction(const StringID& id, QAction* action, const SelState& state,
                                 unsigned char singleMask, unsigned char multiMask) {
  if (!action) return;
  if (singleMask || multiMask) {
    if (state.mRowCount < 1) {
      action->setEnabled(false);
      return;
    }
    // One selected row is judged by singleMask, even with several cells selected, and more rows by
    // multiMask. A zero multiMask thus disables the action for every multiple selection.
    const unsigned char mask = state.mRowCount == 1 ? singleMask : multiMask;
    if ((state.mType & mask) == 0) {
      action->setEnabled(false);
      return;
    }
    const bool oneKind = state.mType == 1 || state.mType == 2 || state.mType == 4 || state.mType == 8;
    // A mixed selection passes only if the mask covers all its kinds. Revisions and files together
    // have type 3: mask 1 covers just one of them and disables the action, mask 3 enables it. A
    // selection of one kind has already met the mask above.
    action->setEnabled(oneKind || (state.mType & mask) == state.mType);
    if (!action->isEnabled()) return;
  }
  Gui::Workspace* workspace = mWorkspace;
  // The fallback for ids without a rule of their own: the command handlers decide, given the
  // actual selected objects.
  auto generic = [&] {
    const CommandType type = commandTypeOf(id);
    if (type == FORWARD_ONLY_COMMAND || type == UNKNOWN_COMMAND) {
      action->setEnabled(false);
      return;
    }
    // With no handler for the id the objects would be made for nothing.
    if (!Gui::CommandHandler::CanHandleCommand(id)) return;
    ObjectList objects;
    getSelObjList(&objects, false);
    Gui::CommandHandler::CustomizeAction(Gui::Command(id, objects, 0), workspace, action);
  };
  const bool flat = DiffTypes::IsFlat(mViewType);
  if (id == CMD_FD_FILTER_OFFLINE) {
    action->setChecked(mRedAlertOnly);
    generic();
  } else if (id == CMD_FD_FILTER_IDENTICAL) {
    // In these modes the check mark is not set here and the action is left to the generic rule;
    // otherwise it is checked while identical rows are shown.
    if ((mRedAlertOnly && mWorkspaceMode) || flat) {
      generic();
    } else {
      action->setChecked(!getFilterProp(FolderRow::IDENTICAL));
      action->setEnabled(true);
    }
  } else if (id == CMD_FD_FILTER_UNIQUE || id == CMD_FD_FILTER_CONTENT) {
    action->setChecked(!getFilterProp(id == CMD_FD_FILTER_UNIQUE ? FolderRow::UNIQUE : FolderRow::CONTENT));
    action->setEnabled(true);
  } else if (id == CMD_FD_SELECT_ROW || id == CMD_FD_DIFF_ROW) {
    action->setEnabled(!allUnique());
  } else if (id == CMD_FD_PREV_DIFF || id == CMD_FD_NEXT_DIFF) {
    const unsigned diffMask = calcFindMask(FolderRow::STATUS_VALID_DIFF);
    SwooshRow* found = nullptr;
    // Searches with the same mask that doAction uses for these commands, so the action is enabled
    // just when there is a row to go to. Reaching the head row means that the search ran out of
    // rows, and without a focus row there is no place to start from.
    if (mFocusRow)
      found = id == CMD_FD_PREV_DIFF ? mFocusRow->prevRow(diffMask, 0, SwooshRow::PANE_ANY)
                                     : mFocusRow->nextRow(diffMask, 0, SwooshRow::PANE_ANY);
    action->setEnabled(found && found != mHeadRow);
  } else if (id == CMD_FD_EDIT_THEN_OPEN) {
    ObjectList objects;
    getSelObjList(&objects, false);
    // The handlers are asked about each step on a scratch action, so the real one is set once,
    // with the combined answer, and never shows the state of a single step.
    QAction scratch(QString(), nullptr);
    bool both = true;
    for (const StringID* step : {&CMD_EDIT, &CMD_OPEN_FILE}) {
      // Reset for each step: a handler that leaves the action alone counts as a refusal, and a yes
      // for edit cannot pass for a yes for opening.
      scratch.setEnabled(false);
      Gui::CommandHandler::CustomizeAction(Gui::Command(*step, objects, 0), workspace, &scratch);
      if (!scratch.isEnabled()) {
        both = false;
        break;
      }
    }
    action->setEnabled(both);
  } else if (id == CMD_OPEN_WITH_APP || id == CMD_FD_PRINT_DIFF_LIST) {
    // Both need this rule, because the generic one disables forward-only and unlisted ids. The
    // masks above have already been applied.
    action->setEnabled(true);
  } else if (id == CMD_FILEREVISION_SYNC) {
    // Counts cells, not rows: one row selected in two panes has two candidates and is refused. The
    // cap of 3 on the count does not disturb this test.
    if (state.mCellCount == 1) generic();
    else action->setEnabled(false);
  } else if (id == CMD_REFRESH_ITEM) {
    if (state.mFirstRow && state.mFirstRow->getProperty(FolderRow::ACTIVATED)) generic();
    else action->setEnabled(false);
  } else if (id == CMD_FD_VIEW_TREE) {
    // A view that can only be flat offers no tree, so the action is unchecked as well as disabled;
    // otherwise the tree and flat actions always show opposite check marks.
    if (mFlatViewOnly) {
      action->setChecked(false);
      action->setEnabled(false);
    } else {
      action->setChecked(!flat);
      action->setEnabled(true);
    }
  } else if (id == CMD_FD_VIEW_FLAT) {
    action->setChecked(flat);
    action->setEnabled(true);
  } else if (id == CMD_FD_FILTER_CLEAR) {
    action->setChecked(false);
    action->setEnabled(mHasFolderFilters || mHasNameFilters);
  } else {
    generic();
  }
}

void FolderView::actionActivated(bool) {
  // Ignores the signal unless this view's window is the active one, so a view in a background
  // window does not run the command too.
  if (QApplication::activeWindow() != window()) return;
  // sender() is only meaningful while a signal is being delivered, so this has to run as a slot of
  // a CmdAction; a direct call finds no action and does nothing.
  auto* action = qobject_cast<CmdAction*>(sender());
  if (action && action->isEnabled()) doAction(action->commandID());
}

// Opens one diff for each selected row, built from every pane the row is in, whichever of its
// cells are selected. With three panes and a row present in 0 and 2, the diff gets those two
// objects in that order; a row present in only one pane is skipped.
void FolderView::diffSelectedRows() {
  if (!mHeadRow) return;
  for (SwooshRow* r = firstSelected(); r; r = NextSelected(r)) {
    ObjectList objects;
    for (int p = 0; p < mPaneCount; ++p) {
      if (!r->inPane(p)) continue;
      if (Ptr<Obj::Object> object = CellObject(stash(), r, p)) objects.append(object);
    }
    // Pane order is the order of the diff's sides.
    if (objects.size() >= 2)
      Gui::CommandHandler::Handle(Gui::Command(CMD_DIFF, objects, 0), mWorkspace, DiffHandler::PreserveOrder());
  }
}

// ---- Texts

void FolderView::handleCopy() {
  if (!mHeadRow) return;
  // One line for each selected cell, so a row selected in two panes contributes two names.
  QStringList names;
  for (SwooshRow* r = firstSelected(); r; r = NextSelected(r))
    for (int p = 0; p < r->paneCount(); ++p)
      if (r->isSelected(p)) names << r->getFullName(p, false);
  // Plain text: a name is never read as markup.
  QApplication::clipboard()->setText(names.join(QLatin1Char('\n')));
}

void FolderView::printDiffList() {
  const QString path = QFileDialog::getSaveFileName(this, tr("Save Diff to Text File"), QString(), QString());
  // An empty path means that the dialog was cancelled. The result of the write needs no check
  // here, as writeDiffList reports a failure to the user itself.
  if (path.isEmpty()) return;
  writeDiffList(path);
}

// Writes a block for each differing file row and a blank line after it; folders are left out.
// Files are numbered by pane, so a row present only in pane 1 is listed as file1. Returns true
// only once the finished file is in place.
bool FolderView::writeDiffList(const QString& path) {
  // Written aside and moved in place at the end, so a failure leaves what
  // was there before.
  QSaveFile file(path);
  bool written = false;
  if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    QTextStream out(&file);
    const bool contentShown = !getFilterProp(FolderRow::CONTENT);
    const bool uniqueShown = !getFilterProp(FolderRow::UNIQUE);
    for (SwooshRow* s = mHeadRow ? mHeadRow->nextRow(FolderRow::STATUS_VALID_DIFF, 0, SwooshRow::PANE_ANY) : nullptr;
         s; s = s->nextRow(FolderRow::STATUS_VALID_DIFF, 0, SwooshRow::PANE_ANY)) {
      auto* row = static_cast<FolderRow*>(s);
      if (row->getProperty(SwooshRow::EXPANDABLE)) continue;
      bool first = true;
      for (int i = 0; i < row->paneCount(); ++i) {
        if (!row->inPane(i)) continue;
        // The status comes once for each row, judged by the first pane the row is in. Content is
        // tested before unique and wins if both bits are set.
        if (first) {
          first = false;
          const unsigned mask = row->getPaneProps(i)->mask;
          out << "... status ";
          if (contentShown && (mask & FolderRow::CONTENT)) out << "content\n";
          else if (uniqueShown && (mask & FolderRow::UNIQUE)) out << "unique\n";
        }
        out << "... file" << i << ' ' << row->getFullName(i, false) << '\n';
        const QString revision = row->getRevision(i);
        if (revision != QLatin1String("-1")) out << "... rev " << revision << '\n';
      }
      out << '\n';
    }
    // The stream buffers its text, so it must be flushed before the status is read and the file is
    // committed; a late write error would otherwise be missed and the end of the text left out.
    // After an error commit is not called, and QSaveFile discards what was written.
    out.flush();
    written = out.status() == QTextStream::Ok && file.commit();
  }
  if (!written) {
    // Both values go into one arg call, which replaces them in a single pass, so a path that
    // itself contains "%2" is not taken for a placeholder.
    PMessageBox::plainWarning(this, tr("Save Diff to Text File"),
                              tr("The list of differences could not be saved as %1:\n%2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
  }
  return written;
}

// Picks one text for the row from its panes. Only files in cells marked RED_ALERT count, and a
// later pane replaces the text of an earlier one. No row, or no matching cell, clears the status.
void FolderView::sendStatusText(SwooshRow* r) {
  auto* row = static_cast<FolderRow*>(r);
  if (!row) {
    emit setStatusText(QString());
    return;
  }
  QString text;
  for (int p = 0; p < row->paneCount(); ++p) {
    const SwooshRow::PaneProps* props = row->getPaneProps(p);
    if (!props || !(props->mask & FolderRow::RED_ALERT)) continue;
    Obj::Object* object = row->getObject(p);
    if (!IsType(object, Obj::FILE)) continue;
    auto* file = static_cast<Obj::File*>(object);
    const int d = file->disposition();
    const bool gone = file->isDeletedAtHead();
    const bool struck = props->mask & FolderRow::STRIKE_OUT;
    const Op::FileOpenAction action = file->openAction();
    FileDetailsPane::StatusTextType type = FileDetailsPane::StatusTextNone;
    if (!struck && d == Op::FileDisp_NotInDepot && !gone) {
      text = FileDetailsPane::StatusString(FileDetailsPane::StatusTextNotAdded, false);
      // Leaves the loop, so this text is final and a later pane cannot replace it.
      break;
    }
    // A struck-out cell gets one of the texts for a missing file, chosen by how the file is open:
    // not at all, for add or branch, or for edit or integrate. Any other action leaves the type at
    // none.
    if (struck) {
      if (d == Op::FileDisp_InDepot && action == Op::FileAction_None) type = FileDetailsPane::StatusTextMissing;
      else if (file->isOpenForAddOrBranch()) type = FileDetailsPane::StatusTextAddedMissing;
      else if (action == Op::FileAction_Edit || action == Op::FileAction_Integrate)
        type = FileDetailsPane::StatusTextCheckedOutMissing;
    } else if (!gone) {
      if (d == Op::FileDisp_InDepot && action == Op::FileAction_None)
        type = FileDetailsPane::StatusTextModifiedNotCheckedOut;
      else if (file->isOpenForDelete())
        type = FileDetailsPane::StatusTextDeleteStillExists;
    } else {
      // For a file deleted at head, the revision held is compared with the head one: equal, say 5
      // and 5, gives the text about the name of a deleted file, while 4 and 5 says that it was
      // deleted in the depot.
      type = file->haveRevision() == file->headRevision() ? FileDetailsPane::StatusTextNameOfDeleted
                                                          : FileDetailsPane::StatusTextDeletedInDepot;
    }
    // A pane without a fitting text keeps the one found before it instead of clearing it.
    if (type != FileDetailsPane::StatusTextNone) text = FileDetailsPane::StatusString(type, false);
  }
  emit setStatusText(text);
}

// ---- Mouse, drags and drops, tool tips

void FolderView::doubleClicked(QMouseEvent* event, int pane) {
  SwooshRow* row = findRow(pane, ContentY(this, event->y()));
  if (!row) {
    // Ignoring the event lets Qt offer it to the parent widget. A folder row below returns without
    // doing so, and its event stays accepted.
    event->ignore();
    return;
  }
  if (row->getProperty(SwooshRow::EXPANDABLE)) return;
  // Must come before doAction, since both commands work on the selection and not on the clicked
  // row.
  selectRow(FIND_FROM_ARGS, 0, row, false);
  if (mPaneCount <= 1) {
    doAction(CMD_OPEN_FILE);
    return;
  }
  const SwooshRow::PaneProps* props = row->getPaneProps(pane);
  // A file unique in the clicked pane has nothing to be compared with and is opened; any other
  // file row is compared across its panes.
  doAction(props && (props->mask & FolderRow::UNIQUE) ? CMD_OPEN_FILE : CMD_FD_DIFF_ROW);
}

// Returns an object only if a drag may start now: left button held, none under way, exactly one
// selected cell in the visible rows, and the mouse moved far enough. In every other case it
// returns null and mouseMove does nothing.
Ptr<Obj::Object> FolderView::dragObject(const QMouseEvent* event, int pane) {
  if (mDragState || !(event->buttons() & Qt::LeftButton) || !mHeadRow) return Ptr<Obj::Object>();
  SwooshRow* only = nullptr;
  int cells = 0;
  for (SwooshRow* r = mHeadRow->nextRow(kDraggable, 0, SwooshRow::PANE_ANY); r;
       r = r->nextRow(kDraggable, 0, SwooshRow::PANE_ANY)) {
    for (int p = 0; p < r->paneCount(); ++p) {
      if (!r->isSelected(p)) continue;
      // The second selected cell settles the matter, so a large selection is not walked on every
      // mouse move.
      if (++cells > 1) return Ptr<Obj::Object>();
      only = r;
    }
  }
  if (!only) return Ptr<Obj::Object>();
  Ptr<Obj::Object> object(static_cast<FolderRow*>(only)->getObject(pane));
  if (!object) return object;
  // mPressPos has to be in global coordinates like the event position. The distance adds both
  // directions: 6 across and 5 down make 11, enough for Qt's default of 10.
  if ((event->globalPos() - mPressPos).manhattanLength() < QApplication::startDragDistance())
    return Ptr<Obj::Object>();
  return object;
}

void FolderView::mouseMove(QMouseEvent* event, int pane) {
  const Ptr<Obj::Object> object = dragObject(event, pane);
  if (!object) return;
  // setMimeData hands the payload to the drag, and Qt disposes of the drag after exec, so neither
  // is deleted here.
  auto* payload = new Gui::QXVMime;
  payload->sourceWorkspace = mWorkspace;
  payload->objects.append(object);
  auto* drag = new QDrag(this);
  drag->setMimeData(payload);
  QPixmap icon;
  objObjectToIcon(object.get(), icon);
  if (!icon.isNull()) drag->setPixmap(icon);
  // Set before exec, which handles events until the drop: dragObject refuses while this is
  // non-zero, so mouse moves arriving meanwhile cannot start a second drag.
  mDragState = 1;
  drag->exec(Qt::MoveAction);
}

void FolderView::dragEnterEventPane(QDragEnterEvent* event, int) {
  // Only our own payload; another program's data never is one.
  const auto* payload = qobject_cast<const Gui::QXVMime*>(event->mimeData());
  // Judges only the kind of payload. Whether it suits the row under the mouse is decided on each
  // move by createDragCommand.
  if (payload && (payload->isFileRevision() || payload->isFile() || payload->isDirectory())) event->accept();
  else event->ignore();
}

void FolderView::dragMoveEventPane(QDragMoveEvent* event, int pane) {
  // Built only to learn whether a drop here would do anything, then deleted without being run. The
  // cursor thus follows the same rules as the drop itself.
  Gui::Command* command = createDragCommand(event, pane);
  if (!command) {
    event->ignore();
    return;
  }
  // mouseMove offers nothing but a move, so this is the action the drag can agree to.
  event->setDropAction(Qt::MoveAction);
  event->accept();
  delete command;
}

void FolderView::dropEventPane(QDropEvent* event, int pane) {
  Gui::Command* command = createDragCommand(event, pane);
  if (!command) {
    event->ignore();
    return;
  }
  // Runs the command for the row under the drop position, built anew as no command is kept from
  // the last move. It is deleted only after the handlers have returned, because they work on the
  // object itself.
  Gui::CommandHandler::Handle(*command, mWorkspace, NoArgument());
  event->accept();
  delete command;
}

// Returns a new command that the caller must delete, or null if a drop here means nothing. The
// object under the mouse comes first in the command and the dragged one second. Both preferences
// are read on each call, so a change takes effect at once.
Gui::Command* FolderView::createDragCommand(const QDropEvent* event, int pane) {
  if (!event || pane < 0 || pane >= mPaneCount) return nullptr;
  auto* row = dynamic_cast<FolderRow*>(findRow(pane, ContentY(this, event->pos().y())));
  if (!row) return nullptr;
  Ptr<Obj::Object> target(row->getObject(pane));
  const auto* payload = qobject_cast<const Gui::QXVMime*>(event->mimeData());
  if (!target || !payload || payload->objects.isEmpty() || !payload->objects.first()) return nullptr;
  // Only the first dragged object counts; mouseMove never puts in more than one.
  const Ptr<Obj::Object> source = payload->objects.first();
  const bool integrate = Prefs::Value<bool>(Prefs::FQ(kIntegrateOnDrop), false);
  const bool diff = Prefs::Value<bool>(Prefs::FQ(kDiffOnDrop), true);
  const bool targetFolder = IsType(target.get(), Obj::DIRECTORY);
  const bool sourceFolder = IsType(source.get(), Obj::DIRECTORY);
  // A folder goes only with a folder. Files and revisions count as one kind here, so a revision
  // dropped on a file makes a diff.
  if (targetFolder != sourceFolder) return nullptr;
  if (targetFolder) return integrate ? new Gui::Command(CMD_MERGE_DOWN, target, source) : nullptr;
  return diff ? new Gui::Command(CMD_DIFF, target, source) : nullptr;
}

QString FolderView::toolTipText(int y, int pane) {
  auto* row = static_cast<FolderRow*>(findRow(pane, ContentY(this, y)));
  Obj::Object* object = row ? row->getObject(pane) : nullptr;
  if (!object) return QString();
  QString text;
  switch (object->objectType()) {
    case Obj::DIRECTORY:
      // A path is shown as it is, never as markup.
      text = static_cast<Obj::Directory*>(object)->path();
      // An empty path is returned as it is, because the conversion would wrap it in paragraph tags
      // and displayToolTip would no longer see it as empty.
      return text.isEmpty() ? text : Qt::convertFromPlainText(text);
    case Obj::FILE:
      return Gui::File::FileToolTip(static_cast<Obj::File*>(object), stash());
    case Obj::FILE_REVISION:
      text = Gui::FileRevision::RevToolTip(static_cast<Obj::FileRevision*>(object));
      return text.isEmpty() ? text : Qt::convertFromPlainText(text);
    default:
      return QString();
  }
}

void FolderView::displayToolTip(const QPoint& globalPos, int y, int pane) {
  const QString text = toolTipText(y, pane);
  if (!text.isEmpty()) QToolTip::showText(globalPos, text, this);
}
