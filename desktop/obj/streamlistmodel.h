// The streams as a spec list model with stream name, parent and
// submit-option columns, and the stream type in words. The base of the
// stream hierarchy model. GUI thread only.

#ifndef QX_DESKTOP_OBJ_STREAMLISTMODEL_H
#define QX_DESKTOP_OBJ_STREAMLISTMODEL_H

#include "desktop/obj/speclistmodel.h"

namespace Obj {

class StreamListModel : public SpecListModel {
  Q_OBJECT
 public:
  StreamListModel(Stash* stash, QObject* owner = nullptr);

  static QString StreamNameProperty() { return QStringLiteral("StreamName"); }
  static QString StreamParentProperty() { return QStringLiteral("ParentStreamName"); }
  static QString StreamOptionProperty() { return QStringLiteral("StreamOptionName"); }
  int streamNameIndex() const { return propertyIndex(StreamNameProperty()); }
  int streamParentIndex() const { return propertyIndex(StreamParentProperty()); }
  int streamOptionIndex() const { return propertyIndex(StreamOptionProperty()); }

  QVariant data(const QModelIndex& index, int role) const override;
};

}  // namespace Obj

#endif
