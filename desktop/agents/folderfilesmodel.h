// The file revisions of one change (its "Files") or one label (every depot
// file at the label, through the fstat revision agent) as a flat list,
// inserted in growing batches (100, then 1,000, 4,000, 9,000 ...) so a big
// change shows at once; rows outside the filter paths are grey. A change
// above the store's file limit shows no revisions, only the over-limit
// text when one is set. The owner starts no listing while loading() holds.
// GUI thread only.

#ifndef QX_DESKTOP_AGENTS_FOLDERFILESMODEL_H
#define QX_DESKTOP_AGENTS_FOLDERFILESMODEL_H

#include <QString>
#include <QStringList>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/form.h"
#include "desktop/obj/treeobjectmodel.h"

namespace Obj {

class FolderFilesModel : public TreeObjectModel {
  Q_OBJECT
 public:
  FolderFilesModel(Stash* stash, QObject* parent = nullptr);
  ~FolderFilesModel() override;

  bool loading() const { return mLoading; }
  Ptr<Form> form() const { return mForm; }
  // "%1" is the number of files.
  void setOverLimitText(const QString& text) { mOverLimitText = text; }
  QString overLimitText() const { return mOverLimitText; }
  // The revisions ("path#rev") that the last fetch listed, over the limit
  // too.
  QStringList revisionPaths() const { return mFileLines; }

  // A change or a label; any other form leaves the model without one.
  void setForm(Ptr<Form> form);
  void setFilterPaths(const QStringList& paths);
  QStringList filterPaths() const { return mFilterPaths; }
  void findRevisions();
  void createRevisions(const QStringList& specs);
  void handleRevisionsUpdate(const QVector<Ptr<FileRevision>>& batch);

  QVariant data(const QModelIndex& index, int role) const override;

 signals:
  // The listing's file list is in; the rows follow.
  void done();

 private slots:
  void handleChangeUpdated();
  void appendText(const QString& depotPath, const QString& revision, int action);
  void renderFiles();

 private:
  bool mLoading = false;
  QString mOverLimitText;
  Ptr<Form> mForm;
  // The change whose updates refill the model; a label set after it keeps
  // it connected, and the next change replaces it.
  Ptr<Form> mConnected;
  QStringList mFileLines;
  QStringList mFilterPaths;
};

}  // namespace Obj

#endif
