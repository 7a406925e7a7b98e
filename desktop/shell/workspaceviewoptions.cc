#include "desktop/shell/workspaceviewoptions.h"

#include <QStringList>

#include "desktop/core/util/streamutil.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/workspace.h"

namespace Gui {

const char* const SORT_OPTION = "%:WorkspaceViewOptions/SortOption";
const char* const SORT_ORDER = "%:WorkspaceViewOptions/SortOrder";
const char* const FILE_VIEW_OPTION = "%:WorkspaceViewOptions/FileViewOption";
const char* const DEPOT_VIEW_OPTION = "%:WorkspaceViewOptions/DepotViewOption";
const char* const STREAM_VIEW_OPTION = "%:WorkspaceViewOptions/StreamViewOption";
const char* const SHOW_ALL_FILES = "%:WorkspaceViewOptions/ShowAllFiles";
const char* const SHOW_DELETED_FILES = "%:WorkspaceViewOptions/ShowDeletedFiles";
const char* const SHOW_LOCAL_FILES = "%:WorkspaceViewOptions/ShowLocalFiles";
const char* const SHOW_HIDDEN_FILES = "%:WorkspaceViewOptions/ShowHiddenFiles";

namespace {

// The file property files sort by until the user picks another.
const char kDefaultSortOption[] = "name";
// Values above this are not names of a table.
const unsigned kMaxNamedValue = 1000;

// The stored number when it is one of the choices first..last, else the
// fallback.
int InRange(int value, int first, int last, int fallback) {
  return value >= first && value <= last ? value : fallback;
}

// Entry i is "<i> <name>" for a named value, empty for a gap.
class NameTable {
 public:
  NameTable(std::initializer_list<std::pair<int, const char*>> names) {
    for (const auto& n : names) {
      if (static_cast<unsigned>(n.first) > kMaxNamedValue) continue;
      while (entries.size() <= n.first) entries << QString();
      entries[n.first] = QString::number(n.first) + QLatin1Char(' ') + QLatin1String(n.second);
    }
  }
  QString text(int value) const {
    if (value >= 0 && value < entries.size() && !entries.at(value).isEmpty()) return entries.at(value);
    return QString::number(value) + QStringLiteral(" (unknown)");
  }

 private:
  QStringList entries;
};

}  // namespace

WorkspaceViewOptions::WorkspaceViewOptions(Workspace* workspace)
    : QObject(workspace), workspace(workspace), mSortOption(QLatin1String(kDefaultSortOption)) {
  // Queued receivers of the local-file signal need the type by this name.
  qRegisterMetaType<Obj::ShowLocalOnly>("Obj::ShowLocalOnly");
}

template <class T>
void WorkspaceViewOptions::store(const char* key, const T& value) {
  if (workspace) Prefs::SetValue<T>(Prefs::WS(workspace->scopeName(), key), value);
}

void WorkspaceViewOptions::setSortOption(const QString& option) {
  if (option == mSortOption) return;
  mSortOption = option;
  store<QString>(SORT_OPTION, option);
  emit sortOptionChanged();
}

void WorkspaceViewOptions::setSortOrder(Qt::SortOrder order) {
  if (order == mSortOrder) return;
  mSortOrder = order;
  store<int>(SORT_ORDER, order);
  emit sortOrderChanged();
}

void WorkspaceViewOptions::setFileViewOption(FileViewOption option) {
  if (option == mFileViewOption) return;
  mFileViewOption = option;
  store<int>(FILE_VIEW_OPTION, option);
  emit fileViewOptionChanged();
}

void WorkspaceViewOptions::setDepotViewOption(DepotViewOption option) {
  if (option == mDepotViewOption) return;
  mDepotViewOption = option;
  store<int>(DEPOT_VIEW_OPTION, option);
  emit depotViewOptionChanged();
}

void WorkspaceViewOptions::setStreamViewOption(StreamViewOption option) {
  if (option == mStreamViewOption) return;
  mStreamViewOption = option;
  store<int>(STREAM_VIEW_OPTION, option);
  emit streamViewOptionChanged();
}

void WorkspaceViewOptions::setShowAllFiles(bool show) {
  if (show == mShowAllFiles) return;
  mShowAllFiles = show;
  store<bool>(SHOW_ALL_FILES, show);
  emit showAllFilesChanged();
}

void WorkspaceViewOptions::setShowDeletedFiles(bool show) {
  if (show == mShowDeletedFiles) return;
  mShowDeletedFiles = show;
  store<bool>(SHOW_DELETED_FILES, show);
  emit showDeletedFilesChanged();
}

void WorkspaceViewOptions::setShowLocalFiles(Obj::ShowLocalOnly state) {
  if (state == mShowLocalState) return;
  mShowLocalState = state;
  store<int>(SHOW_LOCAL_FILES, state);
  emit showLocalFilesChanged(state);
}

void WorkspaceViewOptions::setShowHiddenFiles(bool show) {
  if (show == mShowHiddenFiles) return;
  mShowHiddenFiles = show;
  store<bool>(SHOW_HIDDEN_FILES, show);
  emit showHiddenFilesChanged();
}

void WorkspaceViewOptions::restore() {
  if (!workspace) return;
  const QString scope = workspace->scopeName();
  const auto number = [&scope](const char* key, int fallback) {
    return Prefs::Value<int>(Prefs::WS(scope, key), fallback);
  };
  const auto flag = [&scope](const char* key, bool fallback) {
    return Prefs::Value<bool>(Prefs::WS(scope, key), fallback);
  };
  // The stored numbers are not trusted to be choices: a file edited by hand
  // or written by another release must not put the views out of range.
  mSortOption = Prefs::Value<QString>(Prefs::WS(scope, SORT_OPTION), QLatin1String(kDefaultSortOption));
  mSortOrder = static_cast<Qt::SortOrder>(InRange(number(SORT_ORDER, 0), 0, 1, 0));
  mFileViewOption = static_cast<FileViewOption>(
      InRange(number(FILE_VIEW_OPTION, 0), FileViewOption_List, FileViewOption_SmallThumb, FileViewOption_List));
  mDepotViewOption = static_cast<DepotViewOption>(InRange(
      number(DEPOT_VIEW_OPTION, 0), DepotViewOption_Unfiltered, DepotViewOption_FilteredByClient,
      DepotViewOption_Unfiltered));
  mStreamViewOption = number(STREAM_VIEW_OPTION, 0);
  mShowAllFiles = flag(SHOW_ALL_FILES, true);
  mShowDeletedFiles = flag(SHOW_DELETED_FILES, false);
  mShowLocalState = static_cast<Obj::ShowLocalOnly>(
      InRange(number(SHOW_LOCAL_FILES, 1), Obj::HideLocalFiles, Obj::ShowOnlyLocalFiles, Obj::ShowLocalAndDepotFiles));
  mShowHiddenFiles = flag(SHOW_HIDDEN_FILES, false);
}

QString DepotViewOptionToString(DepotViewOption option) {
  static const NameTable names{{DepotViewOption_Unfiltered, "DepotViewOption_Unfiltered"},
                               {DepotViewOption_FilteredByClient, "DepotViewOption_FilteredByClient"}};
  return names.text(option);
}

QString FileViewOptionToString(FileViewOption option) {
  static const NameTable names{{FileViewOption_List, "FileViewOption_List"},
                               {FileViewOption_LargeThumb, "FileViewOption_LargeThumb"},
                               {FileViewOption_MediumThumb, "FileViewOption_MediumThumb"},
                               {FileViewOption_SmallThumb, "FileViewOption_SmallThumb"}};
  return names.text(option);
}

QString FormActionToString(FormAction action) {
  static const BitStringifier letters("ENS");
  return letters(action & 0x7);
}

}  // namespace Gui
