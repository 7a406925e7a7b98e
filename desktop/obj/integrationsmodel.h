// The integration history of one file revision as a two-level tree: a
// group row for the sources and one for the targets (each only when it has
// records, the one met first first), each with a row per record showing
// the other file's revision, the revision range and how content moved. The
// records come with the revision's detailed record, which the model asks
// for when it has not fetched it yet. The owner sets the root item, the
// group texts and the revision. GUI thread only.

#ifndef QX_DESKTOP_OBJ_INTEGRATIONSMODEL_H
#define QX_DESKTOP_OBJ_INTEGRATIONSMODEL_H

#include <QPair>
#include <QString>
#include <QStringList>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/treeobjectmodel.h"

namespace Obj {

class IntegrationsModel : public TreeObjectModel {
  Q_OBJECT
 public:
  IntegrationsModel(Stash* stash, QObject* parent = nullptr);
  ~IntegrationsModel() override;

  void setRevision(const Ptr<FileRevision>& revision) { mRevision = revision; }
  Ptr<FileRevision> revision() const { return mRevision; }
  void setSourcesText(const QString& text) { mSourcesText = text; }
  void setTargetsText(const QString& text) { mTargetsText = text; }

  // Requires: a revision.
  void showRevisions();
  bool hasFetchedRevDetails() const;
  void clear();
  ObjectTreeItem* createSourceParent();
  ObjectTreeItem* createTargetParent();
  // The first and last revision of a record row; (0, 0) for any other.
  QPair<int, int> revRange(const QModelIndex& index) const;

  QVariant data(const QModelIndex& index, int role) const override;
  bool emptyModel() const override;

 signals:
  // The number of group rows made.
  void dataReady(int groups);

 private slots:
  void fetchedRevDetails();

 private:
  const QStringList* rangesOf(const ObjectTreeItem* group) const;

  Ptr<FileRevision> mRevision;
  QString mSourcesText;
  QString mTargetsText;
  ObjectTreeItem* mSourceGroup = nullptr;
  ObjectTreeItem* mTargetGroup = nullptr;
  QStringList mSourceRanges;
  QStringList mTargetRanges;
  QStringList mSourceHow;
  QStringList mTargetHow;
  // The revision whose detailed record this model had fetched.
  Ptr<FileRevision> mFetched;
};

}  // namespace Obj

#endif
