/*
 * Turns depot numbers into work on another server. Add numbers the depots in call order, and
 * NewLbr, Prefetch and NewPipe use that number to find the connection. An archive fetches its
 * revision in Open and serves Read from the local copy. A pipe buffers remote rows, and Position
 * decides whether the buffer still answers or the next Fetch must ask again. Both hold plain
 * pointers to the table's connections, so the table must outlive them.
 */
#include "server/lbr/dmremotedepots.h"

#include <cstring>

#include "server/db/dbarray.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/lbr/dmremote.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/maptable.h"
#include "support/msgdm.h"

// --- DmRemoteDepots ---

DmRemoteDepots::DmRemoteDepots(int capacity, int u, DmServer* s) : unicode(u), settings(s) {
  entries.reserve(capacity > 0 ? static_cast<size_t>(capacity) : 0);
}

DmRemoteDepots::~DmRemoteDepots() {
  for (Entry& entry : entries)
    if (entry.owner) delete entry.server;
}

void DmRemoteDepots::Add(const StrPtr& depot, const StrPtr& address) {
  // Matching owning entries alone makes a repeated address borrow from its first entry. Adding
  // addresses A, B, A gives owner 1, 1, 0, and depot 2 uses the connection of depot 0.
  for (Entry& entry : entries) {
    if (entry.owner && entry.address.Length() == address.Length() &&
        !std::memcmp(entry.address.Text(), address.Text(), address.Length())) {
      entries.push_back(Entry{0, StrBuf(address), entry.server});
      return;
    }
  }
  entries.push_back(Entry{1, StrBuf(address), new DmRemoteServer(depot, address, unicode, settings)});
}

Lbr* DmRemoteDepots::NewLbr(int index, const StrPtr& kind, const StrPtr& file, const StrPtr& rev) {
  if (index < 0 || index >= Count()) return nullptr;
  return new DmRemoteLbr(entries[index].server, kind, file, rev);
}

void DmRemoteDepots::Prefetch(int index, const StrPtr& kind, const StrPtr& file,
                              const StrPtr& rev) {
  if (index >= 0 && index < Count()) entries[index].server->Prefetch(file, rev, kind);
}

DbPipe* DmRemoteDepots::NewPipe(int index, int range, int dirs, const MapTable* map,
                                const DbRecord* layout) {
  if (index < 0 || index >= Count()) return nullptr;
  // Revision tables share one layout: a revision query is of db.rev.
  const DbTableInfo* table = &DmtTableList()[DbTableIndex("db.rev")];
  // db.rev stays the choice when its schema is the layout asked for, and also when no listed table
  // has that layout.
  if (table->schema != layout)
    for (DbTableInfo* t = DmtTableList(); t->name; ++t)
      if (t->schema == layout) {
        table = t;
        break;
      }
  return new DmRemotePipe(entries[index].server, table, range, dirs, map);
}

void DmRemoteDepots::Stats(int level, StrBuf& text) {
  for (Entry& entry : entries)
    if (entry.owner) entry.server->TrackReport(level, text);
}

int DmRemoteDepots::Killed(int level) {
  for (Entry& entry : entries)
    if (entry.owner && entry.server->IsSlow(level)) return 1;
  return 0;
}

void DmRemoteDepots::Reset() {
  for (Entry& entry : entries)
    if (entry.owner) entry.server->ResetStats();
}

// --- DmRemoteLbr ---

DmRemoteLbr::DmRemoteLbr(DmRemoteServer* s, const StrPtr& k, const StrPtr& f, const StrPtr& rev)
    : kind(k), server(s) {
  file = f;
  depotFile = f;
  lbrRev = rev;
  lbrType = k.Atoi();
}

DmRemoteLbr::~DmRemoteLbr() {}

void DmRemoteLbr::Open(int mode, Error* e) {
  if (mode == LbrWrite) {
    e->Set(MsgDm::NoCheckin) << file;
    return;
  }
  server->FileFetch(file, lbrRev, kind, &fetched, e);
}

int DmRemoteLbr::Read(char* buf, int len, Error* e) { return fetched.Read(buf, len, e); }

void DmRemoteLbr::Close(Error*) { fetched.Clear(); }

void DmRemoteLbr::Delete(Error* e) { e->Set(MsgDm::NoDelete) << file; }

// --- DmRemotePipe ---

DmRemotePipe::DmRemotePipe(DmRemoteServer* s, const DbTableInfo* t, int r, int d,
                           const MapTable* m)
    : server(s), table(t), next(0), positioned(0), startKey(t->schema->New()),
      buffer(new DbArray(t->schema)), valid(0), range(r), dirs(d), map(nullptr) {
  layout = t->schema;
  firstKey.SetOrder(*t->schema, t->key->GetField(0).name);
  if (m) {
    map = new MapTable;
    map->Insert(*m);
  }
}

DmRemotePipe::~DmRemotePipe() {
  table->schema->Free(startKey);
  delete buffer;
  delete map;
}

int DmRemotePipe::Query(Error* e) {
  buffer->Clear();
  int n = server->DbPipe(table, range, dirs, map, startKey, buffer, e);
  NoteRefusal();
  return n;
}

void DmRemotePipe::NoteRefusal() {
  // A query without a refusal leaves an earlier one standing, so one refused query among several
  // still explains an empty scan.
  if (const ErrorId* r = server->Refusal()) refusal = r;
}

bool DmRemotePipe::QueryWhole(Error* e) {
  // Set before asking, so that neither an older remote nor a failure brings this query back on a
  // later Fetch.
  wholeTried = 1;
  buffer->Clear();
  server->DbPipe(table, range, dirs, map, nullptr, buffer, e);
  NoteRefusal();
  if (e->Test()) return false;
  // An older remote answers in batches from the first key: the scan then
  // positions as before.
  if (!server->NewRemote()) return false;
  buffer->Sort(*table->key);
  whole = 1;
  return true;
}

namespace {

// Lines of named files only: a line with a wildcard may cover a whole
// depot, whose rows one answer would hold in memory at once.
bool NamesFilesOnly(MapTable* map) {
  for (int i = 0; i < map->Count(); ++i)
    if (MapTable::GetStr(map->Get(i), LHS)->IsWild()) return false;
  return true;
}

}  // namespace

int DmRemotePipe::Fetch(char* record, Error* e) {
  // A scan over a map of many lines (a command naming many files) would
  // otherwise ask once per line.
  if (!valid && !wholeTried && map && map->Count() > 1 && !dirs && NamesFilesOnly(map)) {
    if (QueryWhole(e)) {
      // The whole map's rows may begin before the wanted key, so the scan starts at the search
      // result, not at row 0.
      next = buffer->Search(startKey, *table->key);
      valid = 1;
    }
    if (e->Test()) return 0;
  }
  if (!valid) {
    if (!Query(e) || e->Test()) return 0;
    buffer->Sort(*table->key);
    next = buffer->Search(startKey, *table->key);
    valid = 1;
  }
  for (;;) {
    if (next < buffer->Count()) {
      table->schema->Copy(record, buffer->Get(next++));
      ++rows;
      return 1;
    }
    // A newer remote answered the whole key prefix at once.
    if (server->NewRemote() || !buffer->Count()) return 0;
    // An older one answers in batches, each starting with the last row of
    // the one before.
    table->schema->Copy(startKey, buffer->Get(buffer->Count() - 1));
    // Row 0 repeats the last row returned. After a batch a, b, c the start key is c; an answer c,
    // d, e goes on at d, and an answer of c alone means the end.
    next = 1;
    if (Query(e) <= 1 || e->Test()) return 0;
    valid = 1;
  }
}

void DmRemotePipe::Position(const char* key) {
  next = buffer->Search(key, *table->key);
  if (whole) {
    valid = 1;
    return;
  }
  int wasPositioned = positioned;
  int keep = valid;
  valid = 1;
  // A newer remote sent all rows under startKey's first column, so a key within that prefix needs
  // no query, even if no row equals it. With startKey at //d/a, moving to //d/a/x keeps the
  // buffer, while //d/b asks again.
  if (keep && wasPositioned && server->NewRemote() && !firstKey.LeftCompare(startKey, key)) return;
  if (keep && next < buffer->Count() && !table->key->Compare(buffer->Get(next), key, *table->key))
    return;
  // Nothing is sent here: clearing valid leaves the query to the next Fetch, so several moves in a
  // row cost nothing.
  table->schema->Copy(startKey, key);
  valid = 0;
  positioned = 1;
}

const ErrorId* DmRemotePipe::EmptyReason(int wanted) {
  // Fetch counts rows over the whole scan, across queries and moves. With wanted 0, one returned
  // row is enough for null.
  if (wanted < rows) return nullptr;
  return refusal ? refusal : reason;
}
