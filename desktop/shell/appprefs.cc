/*
 * Keeps two switches in file-level variables, so that reading one costs no preference lookup, and
 * wraps a few stored settings in functions. Both getters call Init first, which makes the single
 * AppPrefs object when needed; its constructor fills the variables and subscribes, and prefChanged
 * then updates them on each notice. The reuse test and the recent connections go straight to the
 * preferences and need no Init.
 */
#include "desktop/shell/appprefs.h"

#include <memory>

#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/workspace.h"

namespace Gui {

const char* const SHOW_FILE_TYPES = "ApplicationSettings.xml:ShowFileTypes";
const char* const SHOW_FILE_REVISIONS = "ApplicationSettings.xml:ShowFileRevisions";
// The key's spelling is what stored settings hold.
const char* const REASSOCIATE_WS = "ApplicationSettings.xml:Connection/ReassociateWorspace";
const char* const RECENT_CONNECTIONS = "ApplicationSettings.xml:Connection/RecentConnections";
const char* const REFRESH_RATE = "%:Connection/RefreshRate";
const char* const USE_SERVER_TIMEZONE = "ApplicationSettings.xml:UseServerTimeZone";
const char* const USE_DISTINCT_ICON_FOR_MODIFIED_FILES = "ApplicationSettings.xml:UseDistinctIconForModifiedFiles";

namespace {

const int kRecentConnections = 5;

std::unique_ptr<AppPrefs>& Instance() {
  static std::unique_ptr<AppPrefs> instance;
  return instance;
}

bool sShowFileTypes = true;
bool sShowFileRevisions = true;

}  // namespace

AppPrefs::AppPrefs() : mManager(Prefs::Manager::Instance()) {
  sShowFileTypes = Prefs::Value<bool>(Prefs::FQ(SHOW_FILE_TYPES), true);
  sShowFileRevisions = Prefs::Value<bool>(Prefs::FQ(SHOW_FILE_REVISIONS), true);
  // SLOT carries the signature as text, so after a rename of prefChanged or a change of its
  // parameters this still compiles and breaks only when run.
  Prefs::AddListener(Prefs::FQ(SHOW_FILE_TYPES), this, SLOT(prefChanged(const Prefs::Path*, QVariant, QVariant)));
  Prefs::AddListener(Prefs::FQ(SHOW_FILE_REVISIONS), this,
                     SLOT(prefChanged(const Prefs::Path*, QVariant, QVariant)));
}

void AppPrefs::Init() {
  // A guarded pointer: a new manager at a dead one's address still differs.
  if (Instance() && Instance()->mManager == Prefs::Manager::Instance()) return;
  Instance().reset(new AppPrefs);
}

bool AppPrefs::ShowFileTypes() {
  Init();
  return sShowFileTypes;
}

bool AppPrefs::ShowFileRevisions() {
  Init();
  return sShowFileRevisions;
}

void AppPrefs::prefChanged(const Prefs::Path* path, const QVariant&, const QVariant& newValue) {
  if (!path) return;
  if (*path == Prefs::FQ(SHOW_FILE_TYPES))
    sShowFileTypes = newValue.toBool();
  else if (*path == Prefs::FQ(SHOW_FILE_REVISIONS))
    sShowFileRevisions = newValue.toBool();
}

// A true preference settles it without a look at the workspace. Otherwise only a sandbox context
// is reused; a null workspace or context gives false.
bool AppPrefs::ReuseWorkspace(Workspace* workspace) {
  if (Prefs::Value<bool>(Prefs::FQ(REASSOCIATE_WS), Platform::RunningFromCommandLine())) return true;
  Op::Context* c = workspace ? workspace->context() : nullptr;
  return c && c->isSandbox();
}

QStringList GetRecentConnections() { return Prefs::Value<QStringList>(Prefs::FQ(RECENT_CONNECTIONS), QStringList()); }

void AddRecentConnection(const QString& connection) {
  if (connection.isEmpty()) return;
  QStringList list{connection};
  // With A B C D E stored, adding C gives C A B D E, and adding F gives F A B C D, dropping the
  // oldest. The contains test also removes repeats already in the stored list.
  for (const QString& entry : GetRecentConnections()) {
    if (list.size() >= kRecentConnections) break;
    if (entry != connection && !list.contains(entry)) list << entry;
  }
  Prefs::SetValue<QStringList>(Prefs::FQ(RECENT_CONNECTIONS), list);
}

}  // namespace Gui
