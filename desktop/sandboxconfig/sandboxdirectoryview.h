// The replication page's check-box tree of the central server's depot
// folders. The model classifies each listed folder against the mapping the
// sandbox already has (or the chosen workspace maps) and gives every listed
// folder one files row for the files directly in it; the view pre-checks
// what lies wholly in the mapping, opens every folder on the way to a
// mapped path, and says when none is left to open. The view owns the model,
// the model the mapping. GUI thread only.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SANDBOXDIRECTORYVIEW_H
#define QX_DESKTOP_SANDBOXCONFIG_SANDBOXDIRECTORYVIEW_H

#include <QHash>
#include <QStringList>
#include <memory>

#include "desktop/agents/directorytreemodel.h"
#include "desktop/gui/views/directorytreeview.h"

namespace Op {
class Map;
}

namespace Shell {
class Workspace;
}

class SandboxDirectoryModel : public Obj::DirectoryTreeModel {
  Q_OBJECT
 public:
  // The dynamic property that tells a row lies wholly in the mapping.
  static const char* const MapCacheProperty;
  static const char* const kMappedFiles;
  static const char* const kLeftOutFiles;

  SandboxDirectoryModel(const std::shared_ptr<Shell::Workspace>& workspace, bool editable,
                        const std::shared_ptr<Op::Map>& mapping, QObject* parent);

  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The files row of the folder value names ("//depot/a/*" or "//depot/a/%%1").
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                        Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

  bool isFilesCheckbox(const QModelIndex& index) const;
  // The depots the tree lists below its server row ("depot", ...).
  QStringList listedDepots() const;
  void initMapProperty(Obj::Object* object);
  // "//depot/a/..." for a folder, "//depot/a/*" for a files row, unescaped.
  static QString getPath(Obj::Object* object);
  static QString ExcludeFileItemText(const QString& folderName);
  // The files a partly mapped files row stands for (unescaped), else none:
  // the row then stands for all its folder's files.
  static QStringList MappedFiles(Obj::Object* filesRow);
  // The files of its folder such a row leaves out (unescaped), else none.
  static QStringList LeftOutFiles(Obj::Object* filesRow);

 signals:
  void currentReplicationMapParentObject(Obj::Object* pObj);

 protected slots:
  void handleEntriesReady() override;

 private:
  std::shared_ptr<Shell::Workspace> workspace;
  bool editable;
  std::shared_ptr<Op::Map> mapping;
};

class SandboxDirectoryView : public Gui::DirectoryTreeView {
  Q_OBJECT
 public:
  SandboxDirectoryView(const std::shared_ptr<Shell::Workspace>& workspace, bool editable,
                       const QStringList& mappingLines, QWidget* parent);

  SandboxDirectoryModel* sandboxModel() const;

 signals:
  void allNecessaryDirectoriesUpdated();

 protected slots:
  void updateDone();
  void currentReplicationMapParentObject(Obj::Object* pObj);
  void rowsInserted(const QModelIndex& parent, int start, int end) override;

 protected:
  Obj::DirectoryTreeModel* createModel(bool isDepot, bool dirsOnly) override;

 private:
  std::shared_ptr<Shell::Workspace> workspace;
  bool editable;
  QStringList mappingLines;
  QStringList pendingFolders;
  // Checks of files rows a listing took away, by hash key, for their
  // return with the folder's next listing.
  QHash<QString, Qt::CheckState> removedFilesChecks;
};

#endif
