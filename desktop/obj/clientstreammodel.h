// The workspaces as a spec list model with a Stream column whose value is
// fetched per workspace the first time its cell is read, one fetch per
// workspace at a time; a failed fetch is not retried. GUI thread only.

#ifndef QX_DESKTOP_OBJ_CLIENTSTREAMMODEL_H
#define QX_DESKTOP_OBJ_CLIENTSTREAMMODEL_H

#include <QSet>
#include <QString>

#include "desktop/obj/speclistmodel.h"

namespace Obj {

class Client;
class Stream;

class ClientStreamModel : public SpecListModel {
  Q_OBJECT
 public:
  ClientStreamModel(Stash* stash, QObject* owner = nullptr);

  QVariant data(const QModelIndex& index, int role) const override;
  bool isFetchingStream(const QString& client) const { return pendingStreamFetches.contains(client); }

 private slots:
  void streamUpdated(Obj::Stream* stream, Obj::Client* client);

 private:
  // Workspaces whose stream is being fetched (or whose fetch failed).
  mutable QSet<QString> pendingStreamFetches;
};

}  // namespace Obj

#endif
