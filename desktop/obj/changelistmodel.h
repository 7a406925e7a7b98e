// The submitted changes as a spec list model with a jobs column, filled by
// one fixes query over the range of the listed change numbers, and grey
// file revisions outside the path filter. The job fixes object is a Qt
// child of the model. GUI thread only.

#ifndef QX_DESKTOP_OBJ_CHANGELISTMODEL_H
#define QX_DESKTOP_OBJ_CHANGELISTMODEL_H

#include <QStringList>

#include "desktop/obj/changejobfixes.h"
#include "desktop/obj/speclistmodel.h"

namespace Obj {

// Whether a's integer value is below b's.
bool CompareAsInts(const QString& a, const QString& b);

class ChangeListModel : public SpecListModel {
  Q_OBJECT
 public:
  ChangeListModel(Stash* stash, QObject* owner = nullptr);

  static QString JobProperty() { return ChangeJobFixes::JobProperty(); }
  int jobIndex() const { return propertyIndex(JobProperty()); }
  void computeJobs();
  bool isInFilter(const QString& depotPath) const;
  QStringList pathFilter() const { return pathFilterDepotPaths; }

  QVariant data(const QModelIndex& index, int role) const override;
  void setPathFilter(const Op::QXPath& path) override;

 private slots:
  void fixesDone(const Obj::ChangeJobFixes& fixes);

 private:
  QStringList pathFilterDepotPaths;
  ChangeJobFixes* jobFixes = nullptr;
};

}  // namespace Obj

#endif
