/*
 * Holds the process-wide pointer to the installed applet factory and builds the entry point names
 * under which a pane looks for its applet. The names come from a fixed English table, and the
 * pointer is plain shared state without a lock.
 */
#include "desktop/gui/panes/paneapplets.h"

namespace Gui {

namespace {

PaneAppletFactory* gFactory = nullptr;

}  // namespace

// The source texts of the type names that Obj::Object::ObjectTypeString
// translates.
const char* UntranslatedTypeName(Obj::ObjectType type) {
  switch (type) {
    case Obj::BRANCH: return "Branch Mapping";
    case Obj::CHANGE: return "Submitted Changelist";
    case Obj::CLIENT: return "Workspace";
    case Obj::DEPOT: return "Depot";
    case Obj::GROUP: return "Group";
    case Obj::JOB: return "Job";
    case Obj::LABEL: return "Label";
    case Obj::PENDING_CHANGE: return "Pending Changelist";
    case Obj::PROTECT: return "Protect";
    case Obj::STREAM: return "Stream";
    case Obj::TRIGGERS: return "Triggers";
    case Obj::TYPEMAP: return "TypeMap";
    case Obj::USER: return "User";
    case Obj::DIRECTORY: return "Folder";
    case Obj::FILE: return "File";
    case Obj::FILE_REVISION: return "Revision";
    case Obj::SHELVED_FILE: return "Shelved File";
    case Obj::DIFF_QUERY: return "Diff";
    case Obj::TEXT: return "Text";
    case Obj::VIEW_ENTRY: return "View";
    case Obj::ALIEN: return "Alien";
    default: return "";
  }
}

// Overwrites the pointer without deleting the former factory, which stays with its owner.
void PaneAppletFactory::Install(PaneAppletFactory* factory) { gFactory = factory; }

PaneAppletFactory* PaneAppletFactory::Installed() { return gFactory; }

QString DetailsPaneEntryPoint(Obj::ObjectType type) {
  // For SHELVED_FILE the table gives "Shelved File", which becomes "shelved_file" behind the
  // prefix. A type that falls to the default gives just "qxv_detailspane_", so the result is never
  // empty.
  return QStringLiteral("qxv_detailspane_") +
         QString::fromLatin1(UntranslatedTypeName(type)).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString FolderHistoryEntryPoint() { return QStringLiteral("qxv_detailspane_folderhistory"); }

}  // namespace Gui
