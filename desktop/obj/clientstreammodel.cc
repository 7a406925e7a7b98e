/*
 * Answers the Stream column with the title of the workspace's stream and starts a fetch when no
 * title is known yet. Until then data() returns an empty string and keeps the workspace's name in
 * pendingStreamFetches. When the fetcher reports, streamUpdated() hands the workspace to
 * objectUpdated(), and the name leaves the set if a stream came.
 */
#include "desktop/obj/clientstreammodel.h"

#include "desktop/obj/client.h"
#include "desktop/obj/stream.h"

namespace Obj {

ClientStreamModel::ClientStreamModel(Stash* stash, QObject* owner) : SpecListModel(stash, CLIENT, owner) {}

QVariant ClientStreamModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != SortValueRole) ||
      findPropertyName(index.column()) != QLatin1String("Stream"))
    return SpecListModel::data(index, role);
  const Ptr<Object> o = object(index, nullptr);
  auto* client = o && o->objectType() == CLIENT ? qobject_cast<Client*>(o.get()) : nullptr;
  if (!client) return SpecListModel::data(index, role);
  const QString title = client->streamTitle();
  if (!title.isEmpty()) return title;
  if (!pendingStreamFetches.contains(client->name())) {
    // The name, deleteWhenDone and the connection are all in place before fetchStream(), which can
    // report within the call, for instance when the workspace has no stream.
    pendingStreamFetches.insert(client->name());
    auto* fetcher = new StreamFetcher(Ptr<Client>(client), stash());
    fetcher->deleteWhenDone = true;
    connect(fetcher, &StreamFetcher::streamFetched, this, &ClientStreamModel::streamUpdated);
    fetcher->fetchStream();
  }
  return QString();
}

void ClientStreamModel::streamUpdated(Obj::Stream* stream, Obj::Client* client) {
  if (!client) return;
  objectUpdated(client);
  // A workspace without a stream, or whose fetch failed, stays in the set:
  // painting its cell again must not start another fetch.
  if (stream) pendingStreamFetches.remove(client->name());
}

}  // namespace Obj
