/*
 * Builds the ordered action list for an object's kind, fills a menu from it and runs that menu in
 * a modal loop. actionList picks one list function by object type; each of these gathers entries
 * in a ListBuilder from the given store, so the lists state order and grouping while validation at
 * show time decides what appears. Every ExecContextMenu overload ends in the one taking a QMenu,
 * which lets receivers of customizeActionList edit a copy of the list first. Ownership runs
 * through QAction parents: whatever is still parentless after the call is deleted by the overload
 * that built the list.
 */
#include "desktop/gui/contextmenuhandler.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "desktop/core/util/platform.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/admincommandids.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/editormappinglist.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/form.h"
#include "desktop/obj/group.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/user.h"
#include "desktop/obj/viewentry.h"
#include "desktop/op/context.h"
#include "desktop/op/protectssniffer.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/features.h"
#include "desktop/shell/workspace.h"

namespace Gui {

namespace {

const int kMacPlatform = 1;
const int kWindowsPlatform = 2;
// Windows opens a context menu a little up and left of the click.
const int kWindowsMenuOffset = 5;
const int kWindowsFocusDelayMs = 50;

// A QPointer turns null by itself once the handler is deleted, so GetHandler tests it rather than
// a flag and can't return a dangling pointer.
QPointer<ContextMenuHandler> sHandler;

// False also for an object that is no FileSpec, or for null, since qobject_cast gives null for
// both.
bool IsLocalFileSpec(const Obj::Object* object) {
  const auto* spec = qobject_cast<const Obj::FileSpec*>(object);
  return spec && spec->isLocal();
}

// The candidates of store that validation leaves enabled, as one entry.
QAction* ShowInEntry(ActionStore& store, const QList<const char*>& candidates, QObject* receiver) {
  // The actions must be validated before isEnabled is asked, because the enabled state may still
  // be that of an earlier selection. The number kept decides the shape of the result: none gives
  // null, one gives a plain entry, and two or more give a submenu.
  QList<CmdAction*> kept;
  for (const char* id : candidates) {
    // Outside the visual client only the file browser can show it.
    if (!Platform::RunningInQXV() && StringID(id) != CMD_REVEAL_FILE) continue;
    CmdAction* action = store.findAction(StringID(id), QVariant());
    if (!action) continue;
    action->validate();
    if (action->isEnabled()) kept << action;
  }
  return ContextMenuHandler::createShowInSubMenuAction(kept, receiver);
}

}  // namespace

// QAction::setMenu takes no ownership, so without the destructor's delete the submenu would
// outlive its entry. The entry starts parentless; the code that shows it gives it a parent.
ActionOwnsMenu::ActionOwnsMenu(QMenu* menu, const QString& text) : QAction(text, nullptr) { setMenu(menu); }

ActionOwnsMenu::~ActionOwnsMenu() { delete menu(); }

// Creates the handler on first use. Deletion is tied to aboutToQuit through deleteLater; without
// an application object no such connection is made, and the handler is simply left in place.
ContextMenuHandler* ContextMenuHandler::GetHandler() {
  if (!sHandler) {
    sHandler = new ContextMenuHandler;
    // Parentless, so it goes when the program ends rather than with a window.
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QObject::connect(app, &QCoreApplication::aboutToQuit, sHandler.data(), &QObject::deleteLater);
    }
  }
  return sHandler;
}

// Without a workspace only view entries have a list, as theirs needs neither server nor features.
// With one, the context must be in the normal state; otherwise just local files and directories
// pass, and any other kind, view entries included, gets an empty list.
ContextMenuHandler::ActionList ContextMenuHandler::actionList(Workspace* workspace, ActionStore& store,
                                                              const Ptr<Obj::Object>& object, QObject* receiver) {
  if (!object) return {};
  const Obj::ObjectType type = object->objectType();
  if (!workspace) return type == Obj::VIEW_ENTRY ? viewentryActionList(workspace, store, object, receiver) : ActionList();
  Op::Context* context = workspace->context();
  const bool usable = context && context->status() == Op::CS_Normal;
  // Without the server only what lies on disk can be acted on.
  if (!usable && !((type == Obj::FILE || type == Obj::DIRECTORY) && IsLocalFileSpec(object.get()))) return {};
  // All list functions share the ListFunction signature, so a new object kind needs one function
  // and one case here. A kind without a case gets an empty list, for which ExecContextMenu shows
  // nothing.
  ListFunction list = nullptr;
  switch (type) {
    case Obj::BRANCH: list = branchActionList; break;
    case Obj::CHANGE: list = changeActionList; break;
    case Obj::CLIENT: list = clientActionList; break;
    case Obj::GROUP: list = groupActionList; break;
    case Obj::JOB: list = jobActionList; break;
    case Obj::LABEL: list = labelActionList; break;
    case Obj::PENDING_CHANGE: list = pendingchangeActionList; break;
    case Obj::STREAM: list = streamActionList; break;
    case Obj::USER: list = userActionList; break;
    case Obj::DIRECTORY: list = directoryActionList; break;
    case Obj::FILE: list = fileActionList; break;
    case Obj::FILE_REVISION: list = filerevisionActionList; break;
    case Obj::SHELVED_FILE: list = shelvedFileActionList; break;
    case Obj::TEXT: list = textActionList; break;
    case Obj::VIEW_ENTRY: list = viewentryActionList; break;
    default: return {};
  }
  return list(workspace, store, object, receiver);
}

// The parentless entries are noted before the menu runs, since afterwards they may be gone. Those
// the menu adopted die with it and their QPointers turn null; those never adopted, say because a
// receiver emptied the list, are still parentless and are deleted here. Entries that have a
// parent, such as copies made for the receiver, are left alone.
bool ContextMenuHandler::ExecContextMenu(Workspace* workspace, const Ptr<Obj::Object>& object, QObject* receiver,
                                         const QPoint& globalPos) {
  const ActionList list = actionList(workspace, *ActionStore::Global(), object, receiver);
  // What the list made for itself and no menu took (the call may end before
  // filling one) goes with this call.
  QList<QPointer<QAction>> made;
  for (QAction* action : list)
    if (action && !action->parent()) made << action;
  const bool shown = ExecContextMenu(list, object, globalPos);
  for (const QPointer<QAction>& action : made)
    if (action && !action->parent()) delete action.data();
  return shown;
}

// The menu lives on the stack, so the separators and submenu entries it adopts are destroyed when
// this returns. The list must not be run a second time after that.
bool ContextMenuHandler::ExecContextMenu(const ActionList& list, const Ptr<Obj::Object>& object,
                                         const QPoint& globalPos) {
  QMenu menu;
  return ExecContextMenu(menu, list, object, globalPos);
}

// Returns true once a menu has been shown, whether or not the user picked something. An empty list
// returns before the signal, so receivers can't add entries to an object that has none.
bool ContextMenuHandler::ExecContextMenu(QMenu& menu, const ActionList& given, const Ptr<Obj::Object>&,
                                         const QPoint& globalPos) {
  if (Platform::ID() == kMacPlatform) menu.installEventFilter(GetHandler());
  if (menu.objectName().isEmpty()) menu.setObjectName(QStringLiteral("contextMenu"));
  if (given.isEmpty()) return false;
  ActionList list = given;
  // Receivers work on the local copy and may empty it, hence the second test for emptiness. The
  // caller's list keeps its entries.
  emit GetHandler()->customizeActionList(&menu, list);
  if (list.isEmpty()) return false;
  // Skipped entries can leave separators side by side or at an end. With openSpec disabled, the
  // list openSpec, separator, null, separator, refreshItem fills the menu with two separators and
  // refreshItem; collapsing hides both separators.
  menu.setSeparatorsCollapsible(true);
  for (QAction* action : list) {
    if (!action) continue;
    // Adoption comes before the enabled test, so a separator or submenu entry belongs to the menu
    // even if it isn't added below. QMenu::addAction alone would not take ownership.
    if (action->isSeparator() || action->menu()) action->setParent(&menu);
    if (auto* command = qobject_cast<CmdAction*>(action)) {
      // Commands are validated at the last moment, against the current state. A disabled one is
      // left out altogether rather than greyed; actions that are no CmdAction are added untested.
      command->validate();
      if (!command->isEnabled()) continue;
    }
    menu.addAction(action);
  }
  // Collapsed separators alone would show an empty menu.
  const QList<QAction*> added = menu.actions();
  // all_of is true for an empty range, so this also catches a menu to which nothing was added.
  if (std::all_of(added.cbegin(), added.cend(), [](const QAction* a) { return a->isSeparator(); })) return false;
  if (Platform::ID() == kWindowsPlatform) {
    const QPoint at = globalPos - QPoint(kWindowsMenuOffset, kWindowsMenuOffset);
    // The timer must be started before exec, which blocks; its event loop then delivers the
    // timeout while the menu is open. With the menu as context object, the call is dropped if the
    // menu is destroyed within the delay.
    QTimer::singleShot(kWindowsFocusDelayMs, &menu, qOverload<>(&QWidget::setFocus));
    menu.move(at);
    menu.setVisible(true);
    // With an action given, Qt places the menu so that this action lies at the point. A click at
    // (100, 200) gives the point (95, 195).
    menu.exec(at, list.first());
  } else {
    menu.move(globalPos);
    menu.exec(globalPos);
  }
  return true;
}

// Acts only when the press falls on a direct child of a DefaultTreeView, as a tree's viewport is,
// and a menu has the focus. In other cases the event takes its normal course and the menu handles
// it.
bool ContextMenuHandler::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress) return QObject::eventFilter(watched, event);
  auto* press = static_cast<QMouseEvent*>(event);
  const QPoint global = press->globalPos();
  QWidget* target = QApplication::widgetAt(global);
  // The menu would otherwise swallow the click: it closes, and the tree
  // under the pointer acts at once.
  if (!target || qobject_cast<QMenu*>(target) || !target->parentWidget() ||
      !target->parentWidget()->inherits("Gui::DefaultTreeView"))
    return QObject::eventFilter(watched, event);
  auto* focusMenu = qobject_cast<QMenu*>(QApplication::focusWidget());
  if (!focusMenu) return QObject::eventFilter(watched, event);
  // The menu that has the focus is closed, which may be a submenu rather than the watched menu.
  // The press is then sent to the tree again by hand: as a context menu event for the right
  // button, as a plain press without modifiers for the left. Any other button just closes the
  // menu. sendEvent delivers at once, so the events can live on the stack.
  focusMenu->close();
  const QPoint local = target->mapFromGlobal(global);
  if (press->button() == Qt::RightButton) {
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, local, global);
    QCoreApplication::sendEvent(target, &menuEvent);
  } else if (press->button() == Qt::LeftButton) {
    QMouseEvent click(QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &click);
  }
  // True stops the press here, so the menu doesn't handle it as well.
  return true;
}

// The candidates depend on the kind: only a file can be shown among pending changes, and a file
// revision can't be revealed on disk. The actions come from the global store, unlike
// ListBuilder::showIn, which uses the store of its list.
QAction* ContextMenuHandler::createShowInSubMenuAction(const Ptr<Obj::Object>& object, QObject* receiver) {
  if (!object) return nullptr;
  QList<const char*> candidates;
  switch (object->objectType()) {
    case Obj::FILE: candidates = {"revealFile", "showInDepot", "showInWorkspace", "showInPending"}; break;
    case Obj::FILE_REVISION: candidates = {"showInDepot", "showInWorkspace"}; break;
    case Obj::DIRECTORY: candidates = {"revealFile", "showInDepot", "showInWorkspace"}; break;
    default: return nullptr;
  }
  return ShowInEntry(*ActionStore::Global(), candidates, receiver);
}

// A single action becomes a direct entry instead of a submenu with one line. Several go into a new
// parentless menu, which the returned ActionOwnsMenu deletes.
QAction* ContextMenuHandler::createShowInSubMenuAction(const QList<CmdAction*>& actions, QObject* receiver) {
  if (actions.isEmpty()) return nullptr;
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (actions.size() == 1) {
    CmdAction* action = actions.first();
    if (widget) {
      // A widget receiver carries the copy made earlier, so it is looked up by command id and used
      // again. The first call clones the action and adds it to the widget; the second finds it
      // here. Without this, each opening of the menu would add another copy to the widget.
      for (QAction* carried : widget->actions()) {
        auto* command = qobject_cast<CmdAction*>(carried);
        if (command && command->commandID() == action->commandID()) return command;
      }
    }
    CmdAction* copy = action->cloneWithParent(receiver);
    // An action without a special text keeps its own rather than a blank.
    const QString special = action->specialMenuText();
    if (!special.isEmpty()) {
      copy->setText(special);
      copy->setDefaultMenuText(special);
    }
    if (widget) widget->addAction(copy);
    return copy;
  }
  auto* menu = new QMenu(tr("Show In"));
  for (CmdAction* action : actions) action->addToWidget(menu);
  return new ActionOwnsMenu(menu, tr("Show In"));
}

// Gives no actions for a file that is deleted or opened for delete, nor for a revision that is a
// deletion. A file revision has its extension taken from its file, so a revision without one
// yields nothing either.
QList<QAction*> ContextMenuHandler::openWithActions(const Ptr<Obj::Object>& object, QObject* parent) {
  if (!object) return {};
  QString extension;
  switch (object->objectType()) {
    case Obj::FILE: {
      auto* file = qobject_cast<Obj::File*>(object.get());
      if (!file || file->isDeletedAtHead() || file->isOpenForDelete()) return {};
      extension = file->extension();
      break;
    }
    case Obj::SHELVED_FILE: {
      auto* shelved = qobject_cast<Obj::ShelvedFile*>(object.get());
      if (!shelved || shelved->isOpenForDelete()) return {};
      extension = shelved->extension();
      break;
    }
    case Obj::FILE_REVISION: {
      auto* revision = qobject_cast<Obj::FileRevision*>(object.get());
      if (!revision || revision->isDeletedAtRevision()) return {};
      const Ptr<Obj::File> file = revision->file();
      if (!file) return {};
      extension = file->extension();
      break;
    }
    default: return {};
  }
  // The mappings are restored on each call, so the list follows the stored settings. The actions
  // are new each time too, and live as long as parent, not as long as the menu showing them.
  EditorMappingList mappings;
  mappings.restore();
  QList<QAction*> actions;
  for (const QString& application : mappings.editorsForExtension(extension)) {
    auto* action = new CmdAction(CMD_OPEN_WITH_APP, CmdTargetDesc(parent, CmdTargetDesc::HolderIsTheTarget),
                                 Platform::FileIconProvider()->icon(QFileInfo(application)),
                                 Platform::getAppFilename(application), parent);
    // All these actions share one command id; the application path kept as data is what tells them
    // apart.
    action->setData(application);
    actions << action;
  }
  return actions;
}

// Without an enabled "choose application" command there is no submenu at all, even if applications
// are registered. This is settled before openWithActions runs, so no actions are made for nothing.
// Two registered applications give A, B, separator, choose; none gives choose alone.
QAction* ContextMenuHandler::createOpenWithSubMenuAction(const Ptr<Obj::Object>& object, QObject* parent) {
  CmdAction* choose = ActionStore::Global()->findAction(CMD_CHOOSE_APPLICATION, QVariant());
  if (!choose) return nullptr;
  choose->validate();
  if (!choose->isEnabled()) return nullptr;
  QList<QAction*> list = openWithActions(object, parent);
  QAction* separator = nullptr;
  if (!list.isEmpty()) {
    separator = NewSeparator();
    list << separator;
  }
  list << choose;
  auto* menu = new QMenu(tr("Open With"));
  menu->addActions(list);
  // addActions takes no ownership, so the separator is handed to the menu explicitly. The
  // application actions stay with parent, and choose stays with the store.
  if (separator) separator->setParent(menu);
  return new ActionOwnsMenu(menu, tr("Open With"));
}

// Refills an existing menu, so it can be called each time the menu is about to open. clear deletes
// just the actions the menu owns, such as the separator added here. Unlike in
// createOpenWithSubMenuAction, the choose command is added without being validated.
void ContextMenuHandler::loadOpenWithPopupMenu(QMenu* menu, const Ptr<Obj::Object>& object, QObject* parent) {
  if (!menu) return;
  menu->clear();
  const QList<QAction*> actions = openWithActions(object, parent);
  menu->addActions(actions);
  if (!actions.isEmpty()) menu->addSeparator();
  if (CmdAction* choose = ActionStore::Global()->findAction(CMD_CHOOSE_APPLICATION, QVariant())) menu->addAction(choose);
}

// The lists of the object kinds. Each names its entries by command id in
// the given store; an id the store lacks gives a null entry, which the menu
// skips, as it collapses the separators that skipping leaves together.

namespace {

// Gathers one list in order; the calls return the builder so that a group can be written as one
// chain. It holds the store by reference and is meant to live within a single list function.
// Filtering by enabled state is left to the menu, except for the two submenu helpers, which add
// nothing when they get null.
class ListBuilder {
 public:
  ListBuilder(Workspace* workspace, ActionStore& store, QObject* receiver)
      : workspace(workspace), store(store), receiver(receiver) {}

  ListBuilder& operator<<(const char* id) {
    list << store.findAction(StringID(id), QVariant());
    return *this;
  }
  ListBuilder& operator<<(QAction* action) {
    list << action;
    return *this;
  }
  ListBuilder& separator() {
    list << NewSeparator();
    return *this;
  }
  ListBuilder& print() {
    if (!Platform::RunningFromCommandLine()) *this << "printPreview";
    return *this << "print";
  }
  // False without a workspace, so entries that depend on a feature drop out instead of needing a
  // check in each list.
  bool feature(const char* name) const { return workspace && workspace->isFeatureEnabled(name); }
  bool super() const {
    Op::Context* context = workspace ? workspace->context() : nullptr;
    return context && context->maximumPermission() == Op::MaxPermSuper;
  }
  // The store's action, made with text when the store lacks it.
  CmdAction* adminAction(const StringID& id, const char* text) {
    CmdAction* action = store.findAction(id, QVariant());
    if (!action) action = store.createAction(id, CmdTargetDesc(), ContextMenuHandler::tr(text));
    return action;
  }
  // A copy keeps a disabled state, which cloning does not carry.
  ListBuilder& copyOf(CmdAction* action) {
    CmdAction* copy = action->cloneWithParent(receiver);
    copy->setEnabled(action->isEnabled());
    list << copy;
    return *this;
  }
  ListBuilder& showIn(const QList<const char*>& candidates) {
    if (QAction* entry = ShowInEntry(store, candidates, receiver)) list << entry;
    return *this;
  }
  ListBuilder& openWith(const Ptr<Obj::Object>& object) {
    if (QAction* entry = ContextMenuHandler::createOpenWithSubMenuAction(object, receiver)) list << entry;
    return *this;
  }

  Workspace* workspace;
  ActionStore& store;
  QObject* receiver;
  ContextMenuHandler::ActionList list;
};

bool Visual() { return Platform::RunningInQXV(); }
bool VisualOrAdmin() { return Platform::RunningInQXV() || Platform::RunningInQXAdmin(); }

}  // namespace

// The object goes unused: the entries depend on the workspace's features, and whether a command
// suits the selected stream is left to its validation.
ContextMenuHandler::ActionList ContextMenuHandler::streamActionList(Workspace* w, ActionStore& s,
                                                                    const Ptr<Obj::Object>&, QObject* r) {
  ListBuilder b(w, s, r);
  b << "openSpec";
  b.separator() << "pullFromCentralServer" << "merge" << "copyFiles" << "branchFiles";
  b.separator() << "switchTo";
  if (b.feature(Features::CLIENTS)) b << "newWorkspace";
  b.separator() << "createStream" << "editSpec" << "deleteSpec";
  b.separator() << "diffdialog" << "diffStream";
  if (b.feature(Features::LABELING)) b << "labelSync";
  b.separator() << "showInDepot";
  b.separator().print();
  b.separator() << "refreshStreamList" << "refreshItem";
  return b.list;
}

ContextMenuHandler::ActionList ContextMenuHandler::jobActionList(Workspace* w, ActionStore& s,
                                                                 const Ptr<Obj::Object>&, QObject* r) {
  ListBuilder b(w, s, r);
  b << "openSpec";
  b.separator() << "removeFromChange";
  b.separator() << "newSpec" << "editSpec" << "deleteSpec";
  b.separator().print();
  b.separator() << "refreshJobList" << "refreshItem";
  return b.list;
}

ContextMenuHandler::ActionList ContextMenuHandler::labelActionList(Workspace* w, ActionStore& s,
                                                                   const Ptr<Obj::Object>&, QObject* r) {
  ListBuilder b(w, s, r);
  b << "openSpec";
  b.separator() << "syncCustom" << "diffdialog";
  if (Visual()) b << "rollback";
  if (b.feature(Features::LABELING)) b << "labelSync";
  b.separator() << "newSpec" << "newSpecTemplate" << "editSpec" << "deleteSpec";
  b.separator().print();
  b.separator() << "refreshLabelList" << "refreshItem";
  return b.list;
}

ContextMenuHandler::ActionList ContextMenuHandler::branchActionList(Workspace* w, ActionStore& s,
                                                                    const Ptr<Obj::Object>&, QObject* r) {
  ListBuilder b(w, s, r);
  b << "openSpec";
  b.separator();
  // Outside the visual client this block is skipped, and the separator before it alone divides
  // openSpec from the editing commands.
  if (Visual()) {
    b << "merge" << "copyFiles" << "branchFiles";
    b.separator() << "diffBranch";
    b.separator();
  }
  b << "newSpec" << "editSpec" << "deleteSpec";
  b.separator().print();
  b.separator() << "refreshBranchList" << "refreshItem";
  return b.list;
}

ContextMenuHandler::ActionList ContextMenuHandler::clientActionList(Workspace* w, ActionStore& s,
                                                                    const Ptr<Obj::Object>&, QObject* r) {
  ListBuilder b(w, s, r);
  b << "openSpec" << "switchTo";
  b.separator() << "syncCustom";
  b.separator() << "newSpec" << "newSpecTemplate" << "editSpec" << "deleteSpec";
  b.separator().print();
  b.separator() << "refreshWorkspaceList" << "refreshItem";
  return b.list;
}

ContextMenuHandler::ActionList ContextMenuHandler::pendingchangeActionList(Workspace* w, ActionStore& s,
                                                                           const Ptr<Obj::Object>&, QObject* r) {
  ListBuilder b(w, s, r);
  b << "submit";
  b.separator() << "openSpec";
  b.separator() << "revertUnchanged" << "revert" << "resolveFiles" << "reResolve" << "reopen";
  b.separator() << "shelve" << "unshelve" << "deleteShelve";
  b.separator() << "diffAgainstFile";
  b.separator() << "newSpec" << "editSpec" << "deleteSpec" << "changeOwnership";
  // print returns the builder, so removeJobs ends up in the same group as the print commands.
  b.separator().print() << "removeJobs";
  b.separator() << "refreshPendingChangeList" << "refreshItem";
  return b.list;
}

ContextMenuHandler::ActionList ContextMenuHandler::changeActionList(Workspace* w, ActionStore& s,
                                                                    const Ptr<Obj::Object>&, QObject* r) {
  ListBuilder b(w, s, r);
  b << "openSpec";
  b.separator() << "syncCustom";
  if (Visual()) {
    b << "merge" << "copyFiles" << "branchFiles";
    b.separator() << "rollback" << "backout";
    if (b.feature(Features::LABELING)) b << "labelSync";
  }
  b.separator() << "diffAgainstFile" << "diffdialog";
  b.separator() << "editSpec";
  b.separator().print();
  b.separator() << "refreshSubmittedChangeList" << "refreshPathChangeList" << "refreshItem";
  return b.list;
}

// An object that is no group counts as empty. An empty group gets a short list: the remove
// command, a separator, newSpec, editSpec and refreshGroupList, with no openSpec and no
// deleteSpec.
ContextMenuHandler::ActionList ContextMenuHandler::groupActionList(Workspace* w, ActionStore& s,
                                                                   const Ptr<Obj::Object>& o, QObject* r) {
  auto* group = qobject_cast<Obj::Group*>(o.get());
  const bool empty = !group || group->isEmpty();
  ListBuilder b(w, s, r);
  if (!empty) b << "openSpec" << NewSeparator();
  // Asked before adminAction, which creates the action when the store lacks it and so would hide
  // the difference. An action found in the store goes into the list itself; one just made goes in
  // as a copy parented to the receiver.
  const bool inStore = s.findAction(ADMIN_REMOVE_FROM_GROUP, QVariant());
  CmdAction* remove = b.adminAction(ADMIN_REMOVE_FROM_GROUP, QT_TR_NOOP("Remove From Group"));
  remove->setEnabled(false);
  if (inStore) {
    b << remove;
  } else {
    b.copyOf(remove);
  }
  b.separator() << "newSpec";
  if (empty) return (b << "editSpec" << "refreshGroupList").list;
  b << "newSpecTemplate" << "editSpec" << "deleteSpec";
  b.separator().print();
  b.separator();
  if (b.super()) {
    b << b.adminAction(ADMIN_SHOW_PERMISSIONS, QT_TR_NOOP("Show Permissions"));
    b.separator();
  }
  b << "refreshGroupList" << "refreshItem";
  return b.list;
}

ContextMenuHandler::ActionList ContextMenuHandler::userActionList(Workspace* w, ActionStore& s,
                                                                  const Ptr<Obj::Object>& o, QObject* r) {
  auto* user = qobject_cast<Obj::User*>(o.get());
  // A missing Access value converts to a null string and counts as no spec; an empty string that
  // isn't null does not. Such a user gets only the remove command, newSpec and newSpecTemplate.
  const bool noSpec = !user || !user->exists() || user->value(QStringLiteral("Access")).toString().isNull();
  ListBuilder b(w, s, r);
  if (!noSpec) b << "openSpec" << NewSeparator();
  CmdAction* remove = b.adminAction(ADMIN_REMOVE_FROM_GROUP, QT_TR_NOOP("Remove From Group"));
  remove->setEnabled(false);
  b.copyOf(remove);
  b.separator() << "newSpec" << "newSpecTemplate";
  if (noSpec) return b.list;
  b << "editSpec" << "deleteSpec";
  b.separator().print();
  b.separator();
  if (b.super()) {
    CmdAction* password = b.adminAction(ADMIN_CHANGE_PASSWORD, QT_TR_NOOP("Change Password..."));
    // The action belongs to the store and is shared, so its target is set back to a default one
    // before the copy is taken.
    password->setTargetDescription(CmdTargetDesc());
    b.copyOf(password);
    b.copyOf(b.adminAction(ADMIN_SHOW_PERMISSIONS, QT_TR_NOOP("Show Permissions")));
    b.separator();
  }
  b << "refreshUserList" << "refreshItem";
  return b.list;
}

ContextMenuHandler::ActionList ContextMenuHandler::textActionList(Workspace* w, ActionStore& s,
                                                                  const Ptr<Obj::Object>& o, QObject* r) {
  // Only the presence of the property counts, not its value: property returns an invalid variant
  // when it was never set. Text items without it have no menu.
  if (!o || !o->property("shelveFolder").isValid()) return {};
  ListBuilder b(w, s, r);
  b << "unshelve" << "deleteShelve" << "refreshItem";
  return b.list;
}

ContextMenuHandler::ActionList ContextMenuHandler::viewentryActionList(Workspace*, ActionStore& s,
                                                                       const Ptr<Obj::Object>& o, QObject*) {
  auto* entry = qobject_cast<Obj::ViewEntry*>(o.get());
  if (!entry) return {};
  return ViewEntryList(s, entry->mEntryType, entry->mEntryState, entry->isValid());
}

// Takes plain values instead of an object, and builds with neither workspace nor receiver, so
// nothing here may rely on features or copies. The command for the state already held is left out,
// and removeEntry appears only for an included or excluded entry. An excluded entry that is valid
// and no folder gives includeEntry, separator, removeEntry, separator, refreshItem.
ContextMenuHandler::ActionList ContextMenuHandler::ViewEntryList(ActionStore& store, int entryType, int entryState,
                                                                 bool valid) {
  const int kFolderEntry = Obj::ViewEntry::DirectoryType;
  const int kIncluded = Obj::ViewEntry::Included;
  const int kExcluded = Obj::ViewEntry::Excluded;
  const bool explicitState = entryState == kIncluded || entryState == kExcluded;
  ListBuilder b(nullptr, store, nullptr);
  if (entryType == kFolderEntry) {
    if (entryState != kIncluded) b << "includeTree";
    if (entryState != kExcluded) b << "excludeTree";
    b.separator();
    if (explicitState) b << "removeEntry";
    b.separator() << "includeFiles" << "excludeFiles";
    b.separator() << "includeSpecial" << "excludeSpecial";
    b.separator();
  } else {
    if (entryState != kIncluded) b << "includeEntry";
    if (entryState != kExcluded) b << "excludeEntry";
    b.separator();
    if (explicitState) b << "removeEntry" << NewSeparator();
  }
  if (valid) b << "refreshItem";
  return b.list;
}

ContextMenuHandler::ActionList ContextMenuHandler::directoryActionList(Workspace* w, ActionStore& s,
                                                                       const Ptr<Obj::Object>&, QObject* r) {
  ListBuilder b(w, s, r);
  b << "syncHead" << "syncCustom" << "removeFromWorkspace" << "addLineToWorkspace";
  b.separator() << "checkOut" << "addFiles";
  b.separator() << "markForDelete";
  b.separator() << "submit" << "revertUnchanged" << "revert" << "resolveFiles" << "reconcile" << "shelve";
  b.separator() << "switchTo" << "fileDetails" << "showRevisionHistory";
  if (b.feature(Features::REVISIONGRAPH)) b << "showTree";
  b << "diffdialog" << "findFiles" << "showStreamsAsGraph";
  b.separator() << "lock" << "unlock";
  b.separator() << "openSpec" << "editSpec" << "deleteSpec";
  b.separator();
  if (Visual()) {
    b << "merge" << "copyFiles" << "branchFiles";
    b.separator() << "moveRename" << "rollback";
  }
  // With labeling, the separator starts a new group that newFilespec joins; without it,
  // newFilespec continues the group before.
  if (b.feature(Features::LABELING)) b.separator() << "labelSync";
  b << "newFilespec";
  b.separator();
  if (Visual()) {
    b << "addBookmark2";
    // Depending on how many of these validate, this adds a submenu, a single entry or nothing.
    // Outside the visual client revealFile is listed directly.
    b.showIn({"revealFile", "showInDepot", "showInWorkspace"});
  } else {
    b << "revealFile";
  }
  b << "openTerminal";
  b.separator() << "refreshItem";
  return b.list;
}

ContextMenuHandler::ActionList ContextMenuHandler::fileActionList(Workspace* w, ActionStore& s,
                                                                  const Ptr<Obj::Object>& o, QObject* r) {
  ListBuilder b(w, s, r);
  b << "openFile";
  if (VisualOrAdmin()) b.openWith(o);
  b.separator() << "syncHead" << "syncCustom" << "removeFromWorkspace" << "addLineToWorkspace" << "deleteFile";
  b.separator() << "checkOut" << "checkOutandOpen" << "addFiles";
  b.separator() << "markForDelete";
  b.separator() << "submit" << "revertUnchanged" << "revert" << "reopen" << "resolve" << "reResolve"
                << "resolveMovedFile" << "shelve";
  b.separator() << "showRevisionHistory";
  if (b.feature(Features::REVISIONGRAPH)) b << "showTree";
  if (b.feature(Features::TIMELAPSE)) b << "showAnnotate";
  b << "diff" << "diffAgainstFile" << "diffdialog";
  b.separator() << "changeAttributes" << "lock" << "unlock";
  b.separator();
  if (Visual()) {
    b << "merge" << "copyFiles" << "branchFiles";
    b.separator() << "moveRename" << "rollback";
  }
  if (b.feature(Features::LABELING)) b.separator() << "labelSync";
  b.separator();
  if (Visual()) {
    b << "addBookmark2";
    b.showIn({"revealFile", "showInDepot", "showInWorkspace", "showInPending"});
  } else {
    b << "revealFile";
  }
  b << "saveDepotFile" << "openTerminal";
  b.separator() << "refreshItem";
  return b.list;
}

// Outside the visual and admin clients the list begins with a separator, which the menu hides by
// collapsing. The comparison with the workspace is left out in the admin client alone.
ContextMenuHandler::ActionList ContextMenuHandler::filerevisionActionList(Workspace* w, ActionStore& s,
                                                                          const Ptr<Obj::Object>& o, QObject* r) {
  ListBuilder b(w, s, r);
  if (VisualOrAdmin()) {
    b << "openFile";
    b.openWith(o);
  }
  b.separator() << "syncRevision";
  b.separator() << "showRevisionHistory";
  if (b.feature(Features::REVISIONGRAPH)) b << "showTree";
  if (b.feature(Features::TIMELAPSE)) b << "showAnnotate";
  b << "diff" << "diffAgainstFile";
  if (!Platform::RunningInQXAdmin()) b << "diffAgainstWorkspace";
  b << "diffdialog";
  if (VisualOrAdmin()) b.separator();
  b << "viewRevisionChange";
  if (Visual()) b.showIn({"showInDepot", "showInWorkspace"});
  b.separator() << "merge" << "copyFiles" << "branchFiles";
  b.separator() << "rollback" << "backout";
  if (b.feature(Features::LABELING)) b << "labelSync";
  return b.list;
}

// Open With is offered in the visual client only, whereas files and file revisions offer it in the
// admin client too.
ContextMenuHandler::ActionList ContextMenuHandler::shelvedFileActionList(Workspace* w, ActionStore& s,
                                                                         const Ptr<Obj::Object>& o, QObject* r) {
  ListBuilder b(w, s, r);
  b << "openFile";
  if (Visual()) b.openWith(o);
  b.separator() << "unshelve" << "deleteShelve";
  b.separator() << "showRevisionHistory";
  if (b.feature(Features::REVISIONGRAPH)) b << "showTree";
  if (b.feature(Features::TIMELAPSE)) b << "showAnnotate";
  b << "diffAgainstFile" << "diffAgainstWorkspace";
  return b.list;
}

}  // namespace Gui
