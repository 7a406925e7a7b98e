// How one workspace's file trees and lists look: the file property to sort
// by and the order, the file list's drawing (a list or thumbnails), whether
// the depot tree follows the workspace, the stream view, and which files
// show. Each change is written at once to the workspace's own settings
// file and announced; restore reads them back. The workspace is the
// QObject parent and owner. GUI thread only, apart from the text forms,
// which any thread may call.

#ifndef QX_DESKTOP_SHELL_WORKSPACEVIEWOPTIONS_H
#define QX_DESKTOP_SHELL_WORKSPACEVIEWOPTIONS_H

#include <QMetaType>
#include <QObject>
#include <QString>

namespace Obj {
// Which files a file view shows beside the depot's.
enum ShowLocalOnly { HideLocalFiles = 0, ShowLocalAndDepotFiles = 1, ShowOnlyLocalFiles = 2 };
}  // namespace Obj

namespace Gui {

class Workspace;

enum FileViewOption {
  FileViewOption_List = 0,
  FileViewOption_LargeThumb = 1,
  FileViewOption_MediumThumb = 2,
  FileViewOption_SmallThumb = 3
};
enum DepotViewOption { DepotViewOption_Unfiltered = 0, DepotViewOption_FilteredByClient = 1 };
// A choice without named values.
typedef int StreamViewOption;
// Three flags known only by their text form.
typedef int FormAction;

extern const char* const SORT_OPTION;
extern const char* const SORT_ORDER;
extern const char* const FILE_VIEW_OPTION;
extern const char* const DEPOT_VIEW_OPTION;
extern const char* const STREAM_VIEW_OPTION;
extern const char* const SHOW_ALL_FILES;
extern const char* const SHOW_DELETED_FILES;
extern const char* const SHOW_LOCAL_FILES;
extern const char* const SHOW_HIDDEN_FILES;

class WorkspaceViewOptions : public QObject {
  Q_OBJECT
 public:
  // Reads no settings.
  explicit WorkspaceViewOptions(Workspace* workspace);

  QString sortOption() const { return mSortOption; }
  Qt::SortOrder sortOrder() const { return mSortOrder; }
  FileViewOption fileViewOption() const { return mFileViewOption; }
  DepotViewOption depotViewOption() const { return mDepotViewOption; }
  StreamViewOption streamViewOption() const { return mStreamViewOption; }
  bool showAllFiles() const { return mShowAllFiles; }
  bool showDeletedFiles() const { return mShowDeletedFiles; }
  Obj::ShowLocalOnly showLocalState() const { return mShowLocalState; }
  bool showHiddenFiles() const { return mShowHiddenFiles; }
  bool showLocalAndDepotFiles() const { return mShowLocalState == Obj::ShowLocalAndDepotFiles; }
  bool showOnlyLocalFiles() const { return mShowLocalState == Obj::ShowOnlyLocalFiles; }

  // Each writes and announces a new value; the current one changes nothing.
  void setSortOption(const QString& option);
  void setSortOrder(Qt::SortOrder order);
  void setFileViewOption(FileViewOption option);
  void setDepotViewOption(DepotViewOption option);
  void setStreamViewOption(StreamViewOption option);
  void setShowAllFiles(bool show);
  void setShowDeletedFiles(bool show);
  void setShowLocalFiles(Obj::ShowLocalOnly state);
  void setShowHiddenFiles(bool show);

  // Loads every option, announcing nothing; a stored number outside its
  // choices reads as that option's default.
  void restore();

 signals:
  void sortOptionChanged();
  void sortOrderChanged();
  void fileViewOptionChanged();
  void depotViewOptionChanged();
  void streamViewOptionChanged();
  void showAllFilesChanged();
  void showDeletedFilesChanged();
  void showLocalFilesChanged(Obj::ShowLocalOnly state);
  void showHiddenFilesChanged();

 private:
  template <class T>
  void store(const char* key, const T& value);

  Workspace* workspace;
  QString mSortOption;
  Qt::SortOrder mSortOrder = Qt::AscendingOrder;
  FileViewOption mFileViewOption = FileViewOption_List;
  DepotViewOption mDepotViewOption = DepotViewOption_FilteredByClient;
  StreamViewOption mStreamViewOption = 0;
  bool mShowAllFiles = true;
  bool mShowDeletedFiles = false;
  Obj::ShowLocalOnly mShowLocalState = Obj::ShowLocalAndDepotFiles;
  bool mShowHiddenFiles = false;
};

// "<value> <name>", or "<value> (unknown)" for a value without a name.
QString DepotViewOptionToString(DepotViewOption option);
QString FileViewOptionToString(FileViewOption option);
// "E", "N" and "S" for bits 0, 1 and 2, "." for each bit clear.
QString FormActionToString(FormAction action);

}  // namespace Gui

Q_DECLARE_METATYPE(Obj::ShowLocalOnly)

#endif
