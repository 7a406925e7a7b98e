/*
 * Compares one spec table with the spec revisions in db.revsx and keeps the keys that have none.
 * Start builds two pipes over one query, locks their tables together, runs the collection that
 * fits the type letter, and frees the pipes before the query goes. After that only the name list
 * is left, so NextName and Count need no locks. SpecPath forms both the path probed for during the
 * scan and the path reported later, so the two cannot differ.
 */
#include "server/dm/dmspecdepot.h"

#include <cstring>

#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbquery.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/strarray.h"

namespace {

const ErrorId kSpecCreated = {ErrorCode(E_INFO, 1, GenericNone, 0, 0), "%depotFile% - created"};

// The spec kept under the empty name of its table, and the job spec's
// key in db.bodtext.
const char kJobspecKey[] = "job";

// strchr also finds the closing zero byte of its string, so the test on c keeps a zero letter from
// counting as a domain type.
bool IsDomainLetter(char c) { return std::strchr("bdlst", c) && c; }

}  // namespace

DmSpecDepotScan::DmSpecDepotScan()
    : source(nullptr),
      probe(nullptr),
      names(nullptr),
      next(0),
      table(0),
      type(0),
      specDepot(nullptr) {}

DmSpecDepotScan::~DmSpecDepotScan() {
  delete source;
  delete probe;
  delete names;
}

// A scanner may be started again: the old pipes and names go first. When the locks cannot be had,
// names stays null, so Count gives 0 and NextName gives null.
void DmSpecDepotScan::Start(DmContext* dm, DbKeepAlive* keepAlive, int t, char letter,
                            const DmrDepot* depot, Error* e) {
  delete source;
  delete probe;
  delete names;
  source = nullptr;
  probe = nullptr;
  names = nullptr;
  next = 0;
  table = t;
  type = letter;
  specDepot = depot;

  DbQuery q(dm->Tables(), keepAlive);
  probe = new DbPipeProbe(dm->Tables()->Info(kDmtTabRevsx)->schema,
                          new DbPipeDb(&q, kDmtTabRevsx), "REdfile/REdfile");
  if (table == kDmtTabDomain) {
    domainProbe.DOtype = static_cast<unsigned char>(IsDomainLetter(letter) ? letter : 'c');
    source = new DbPipeRestrict(new DbPipeDb(&q, table), reinterpret_cast<char*>(&domainProbe),
                                "DOtype");
  } else if (table == kDmtTabGroup) {
    // A group can have several rows; sorting brings them together so that the uniq pipe passes
    // each group name once.
    source = new DbPipeUniq(new DbPipeSort(new DbPipeDb(&q, table), "GRgroup"), "GRgroup");
  } else {
    source = new DbPipeDb(&q, table);
  }
  if (q.LockAll(e)) {
    names = new StrArray;
    switch (letter) {
      case 'b': case 'c': case 'd': case 'l': case 's': case 't':
      case 'g': case 'j': case 'u': case 'S':
        ScanNames(e);
        break;
      case 'T': case 'p':
        ScanSingle(e);
        break;
      case 'e':
        ScanJobspec(e);
        break;
    }
  }
  // The pipes read through this lock set: they go with it.
  delete source;
  delete probe;
  source = nullptr;
  probe = nullptr;
}

// A false result means "no revision" only while e is clear, so the callers test e before they add
// the key.
bool DmSpecDepotScan::Archived(const StrPtr& key, Error* e) {
  DmrRev want;
  SpecPath(want.REdfile, key);
  probe->Probe(reinterpret_cast<char*>(&want));
  DmrRev found;
  return probe->Fetch(reinterpret_cast<char*>(&found), e);
}

void DmSpecDepotScan::Add(const StrPtr& name) { names->Put(name); }

void DmSpecDepotScan::ScanNames(Error* e) {
  const DbRecord* layout = source->Layout();
  const DbField* nameField =
      table == kDmtTabGroup ? layout->Field("GRgroup") : &layout->GetField(0);
  char* row = layout->New();
  layout->Reset(row);
  while (e->GetSeverity() < E_WARN && source->Fetch(row, e)) {
    const StrBuf& name = *reinterpret_cast<const StrBuf*>(row + nameField->offset);
    bool archived = Archived(name, e);
    if (e->GetSeverity() >= E_WARN) break;
    if (!archived) Add(name);
  }
  layout->Free(row);
}

void DmSpecDepotScan::ScanSingle(Error* e) {
  const DbRecord* layout = source->Layout();
  char* row = layout->New();
  layout->Reset(row);
  // The key is empty, so the path is the kind and the suffix alone. At most one row is read: it
  // only shows that the table has something to archive.
  if (source->Fetch(row, e) && !Archived(StrRef(""), e) && !e->Test()) Add(StrRef(""));
  layout->Free(row);
}

void DmSpecDepotScan::ScanJobspec(Error* e) {
  DmrBodText row;
  StrRef key(kJobspecKey);
  while (source->Fetch(reinterpret_cast<char*>(&row), e)) {
    if (row.BTkey.SCompare(key)) continue;
    if (!Archived(key, e) && !e->Test()) Add(key);
    return;
  }
}

const StrPtr* DmSpecDepotScan::NextName() {
  if (!names || next >= names->Count()) return nullptr;
  return names->Get(next++);
}

int DmSpecDepotScan::Count() const { return names ? names->Count() : 0; }

// For depot "spec", kind "job", key "//a/b" and suffix ".qxs" the result is "//spec/job/a/b.qxs".
void DmSpecDepotPath(const DmrDepot& depot, const StrPtr& kind, const StrPtr& key, StrBuf& out) {
  DmtMakeDepotPath(out, depot.DPname);
  out << "/" << kind;
  const char* rest = key.Text();
  while (*rest == '/') ++rest;
  if (*rest) out << "/" << rest;
  out << depot.DPextra;
}

void DmSpecDepotScan::SpecPath(StrBuf& out, const StrPtr& key) const {
  StrBuf kind;
  if (table == kDmtTabGroup)
    kind = "group";
  else if (table == kDmtTabUser)
    kind = "user";
  else if (table == kDmtTabJob)
    kind = "job";
  else if (table != kDmtTabDomain && type == 'e')
    kind = "spec";
  else
    kind = DmtFmtSpecType(type);
  DmSpecDepotPath(*specDepot, kind, key, out);
}

void DmSpecDepotScan::ReportCreated(const StrPtr& key, Error* e) const {
  StrBuf path;
  SpecPath(path, key);
  e->Set(kSpecCreated) << path;
}
