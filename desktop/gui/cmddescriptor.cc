#include "desktop/gui/cmddescriptor.h"

#include <QHash>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/actionutil.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/settings/platform.h"

// A static library's resources are registered only when asked for. At
// global scope: Q_INIT_RESOURCE declares its function in the enclosing one.
static void InitCommandIcons() {
  static const bool done = [] {
    Q_INIT_RESOURCE(commandicons);
    Q_INIT_RESOURCE(images);  // the object icons, the folder of "New Folder" among them
    return true;
  }();
  (void)done;
}

QIcon ObjectCommandGlobals::IconForCommand(const StringID& command) {
  static const QHash<StringID, const char*> paths = {
      {CMD_CANCEL_OPERATION, ":/cancel_toolbar_icon.png"},
      {CMD_REFRESH_ALL, ":/refresh_icon.png"},
      {CMD_SYNC_HEAD, ":/sync_toolbar_icon.png"},
      {CMD_REVISION_HISTORY, ":/revision_tab_icon.png"},
      {CMD_EDIT, ":/checkout_toolbar_icon.png"},
      {CMD_ADD, ":/add_toolbar_icon.png"},
      {CMD_DELETE, ":/delete_toolbar_icon.png"},
      {CMD_SUBMIT, ":/submit_toolbar_icon.png"},
      {CMD_REVERT_UNCHANGED, ":/revert_toolbar_icon.png"},
      {CMD_NEW_DIRECTORY, ":/client_folder.png"},
      {CMD_DIFF_DIALOG, ":/diff_button.png"},
  };
  const char* path = paths.value(command, nullptr);
  return path ? IconForResource(path) : QIcon();
}

QIcon ObjectCommandGlobals::IconForResource(const char* path) {
  InitCommandIcons();
  return QIcon(QString::fromLatin1(path));
}

CmdDescriptor::CmdDescriptor(const StringID& command) : id(command), valid(!command.bytes().isNull()) {}

CmdDescriptor& CmdDescriptor::key(int mac, int other) {
  keyCode = Platform::ID() == 1 ? mac : other;
  return *this;
}

CmdDescriptor& CmdDescriptor::icon(const char* path) {
  rowIcon = path ? ObjectCommandGlobals::IconForResource(path) : QIcon();
  return *this;
}

CmdDescriptor& CmdDescriptor::icon() {
  rowIcon = ObjectCommandGlobals::IconForCommand(id);
  return *this;
}

namespace {

QString Tr(const char* text) { return text ? ObjectCommandGlobals::tr(text) : QString(QLatin1String("")); }

// Commands every tool of the family shares.
const QList<const StringID*>& GeneralCommands() {
  static const QList<const StringID*> ids = {
      &CMD_ADD_BOOKMARK2,    &CMD_AGENT_TEST,      &CMD_CHANGE_PENDING_OWNER, &CMD_CHOOSE_APPLICATION,
      &CMD_CLEAR_LOG,        &CMD_CONFIGURE_STREAM_SANDBOX,                   &CMD_DIFF_AGAINST_FILE,
      &CMD_DIFF_AGAINST_HEAD, &CMD_FIND_FILES,     &CMD_INTEGRATE,            &CMD_EXCLUDE_ENTRY,
      &CMD_INCLUDE_ENTRY,    &CMD_EXCLUDE_TREE,    &CMD_INCLUDE_TREE,         &CMD_EXCLUDE_FILES,
      &CMD_INCLUDE_FILES,    &CMD_EXCLUDE_SPECIAL, &CMD_INCLUDE_SPECIAL,      &CMD_FILE_PROPERTIES,
      &CMD_LABELS,           &CMD_NEW_FILESPEC,    &CMD_OPEN_SPEC,            &CMD_PRINT_PDF,
      &CMD_RECONCILE_FD,     &CMD_REFRESH_USER_LIST, &CMD_REMOVE_ENTRY,       &CMD_RESOLVE_FILES,
      &CMD_RE_RESOLVE_FILES, &CMD_SANDBOX_PULL,    &CMD_SHOW_LOG_TIMESTAMP,   &CMD_SORT_ASCEND,
      &CMD_SORT_DESCEND,     &CMD_SPECDETAILS,     &CMD_STREAM_POPULATE,      &CMD_STREAM_GRAPH,
      &CMD_SUBMITTED_CHANGELISTS, &CMD_SWITCH_TO,  &CMD_FILE_DETAILS,
  };
  return ids;
}

bool IsGeneral(const StringID& command) {
  for (const StringID* id : GeneralCommands())
    if (*id == command) return true;
  return false;
}

}  // namespace

void CreateDescriptorActions(const QList<CmdDescriptor>& rows, QObject* parent, ActionStore* store) {
  const CmdTargetDesc target(store == ActionStore::Global() ? nullptr : parent, CmdTargetDesc::FocusWidget);
  for (const CmdDescriptor& row : rows) {
    if (!row.valid) continue;
    CmdAction* action = store->createAction(row.id, target, Tr(row.menuText));
    if (Platform::ID() != 1 && !row.rowIcon.isNull()) action->setIcon(row.rowIcon);
    if (row.keyCode != 0) {
      const QKeySequence sequence(row.keyCode);
      action->setShortcutContext(Qt::ApplicationShortcut);
      action->setDefaultShortcut(sequence);
    }
    action->setScopeOfRunningApplication();
    if (row.id == CMD_SHOW_LOG_SERVER) action->setActionScope(CmdAction::ScopeAdminTool);
    if (IsGeneral(row.id)) action->setActionScope(CmdAction::ScopeGeneral);
    action->setDefaultMenuText(Tr(row.menuText));
    action->setDefaultMenuText1Anon(Tr(row.anonText));
    action->setDefaultMenuText1(Tr(row.singText));
    action->setDefaultMenuTextN(Tr(row.plurText));
    action->setSpecialMenuText(Tr(row.specialText));
    action->setActionText(Tr(row.description));
    ActionUtil::createToolTip(action);
  }
}
