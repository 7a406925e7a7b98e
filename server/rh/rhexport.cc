// "user-export": the records of a rotated or live journal, or of a
// checkpoint, as tagged rows from a position on, and the position a later
// call continues from.

#include <stdlib.h>
#include <string.h>

#include "net/qxtag.h"
#include "server/db/dbckpfile.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournaldict.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/rh/rh.h"
#include "server/rh/rhadmin.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhtagged.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strdict.h"
#include "support/strops.h"

namespace {

constexpr int kMaxExcluded = 40;

// Each journal record written into it goes to the client as one tagged
// row; records of the excluded tables are dropped.
class DbDictDump : public DbJournalDict {
 public:
  DbDictDump(Rh* rh, RhTagged* row, int exportForm, StrBufDict* excluded)
      : DbJournalDict(row, exportForm), rh(rh), row(row), excluded(excluded) {}

  void PutRecord(const char* table, DbSchema* schema, int op, const char* record,
                 Error* e) override {
    if (excluded && excluded->GetVar(table)) return;
    DbJournalDict::PutRecord(table, schema, op, record, e);
  }
  void EndRecord(Error* e) override { Send(e); }
  void PutMarker(int end, Error* e, int writer, int time) override {
    DbJournalDict::PutMarker(end, e, writer, time);
    // An end marker completes the transaction it closes.
    if (end) row->SetVar("markers", "complete");
    Send(e);
  }
  void PutHeader(DbJournalHeader* h, Error* e) override {
    DbJournalDict::PutHeader(h, e);
    Send(e);
  }

 private:
  void Send(Error* e) {
    if (e->Test()) return;
    row->OutputRow(QXTag::c_FstatInfo);
    RhStopIfCancelled(rh, e);
  }

  Rh* rh;
  RhTagged* row;
  StrBufDict* excluded;
};

// "N" and the offset after sep ("N/offset", "N#offset").
void ParsePosition(const StrPtr& text, char sep, int& number, long long& offset) {
  number = atoi(text.Text());
  const char* s = strchr(text.Text(), sep);
  offset = s ? strtoll(s + 1, nullptr, 10) : 0;
  if (offset < 0) offset = 0;
}

}  // namespace

void userExport(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("export"), Options::OPT_NONE, MsgServer::UseExport, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckStrictAdminPerm(e)) return;

  DmServer* server = rh->GetServer();
  int current = rh->GetDm()->GetCounterInt(StrRef("journal"), 0, e);
  if (e->Test()) return;

  int number = 0;
  long long offset = 0;
  bool checkpoint = false;
  if (StrPtr* j = opts['j']) {
    ParsePosition(*j, '/', number, offset);
  } else if (StrPtr* c = opts['c']) {
    ParsePosition(*c, '#', number, offset);
    checkpoint = true;
    if (!number) {
      e->Set(MsgServer::BadCheckpointNum) << number;
      return;
    }
  } else {
    e->Set(MsgServer::JournalorCheckpointRequired);
    return;
  }
  if (!checkpoint && number > current) {
    e->Set(MsgServer::BadJournalNum) << number;
    return;
  }
  const StrBuf& live = server->Journal();
  bool journalling = rh->GetDm()->Journal() && live.Length();
  if (!checkpoint && number == current && !journalling) {
    e->Set(MsgServer::CurJournalButNotJournaling);
    return;
  }
  if (opts['r'] && checkpoint) {
    e->Set(MsgServer::BadCheckpointNum) << number;
    return;
  }

  // A client names files only by number, under the configured prefix or
  // one that stays under the root.
  StrBuf prefix(server->JournalPrefix());
  if (StrPtr* p = opts['J']) {
    if (!DbCheckJournalPrefix(*p, server->Root(), server->JournalPrefix(), e)) return;
    prefix = *p;
  }
  StrBuf path;
  if (checkpoint) {
    if (prefix.Length()) path << prefix << ".ckp." << number;
    else path << "checkpoint." << number;
  } else if (number == current) {
    path = live;
  } else {
    if (prefix.Length()) path << prefix << ".jnl." << number;
    else path << "journal." << number;
  }

  StrBufDict excluded;
  StrBufDict* exclude = nullptr;
  if (StrPtr* t = opts['T']) {
    StrBuf tmp;
    char* words[kMaxExcluded];
    int n = StrOps::Words(tmp, t->Text(), words, kMaxExcluded);
    for (int i = 0; i < n; ++i) excluded.SetVar(words[i], "1");
    exclude = &excluded;
  }

  RhTagged row(rh);
  if (StrPtr* f = opts['F']) {
    row.SetFilter(*f, e);
    if (e->Test()) return;
  }

  long long size = RhFileSize(path, e);
  if (e->Test()) return;
  DbJournalFileLimited reader(path, FileText);
  reader.Open(OpenRead, e);
  if (e->Test()) return;
  reader.SetRange(offset, size, e);
  if (e->Test()) return;
  DbDictDump dump(rh, &row, opts['f'] != nullptr, exclude);
  int limit = StrPtr::IntOf(opts['l']);
  if (limit < 0) limit = 0;
  rh->GetDm()->Tables()->CopyJournal(&reader, &dump, limit, e);
  long long reached = reader.Position();
  Error closing;
  reader.Close(&closing);
  if (e->Test()) return;

  bool atEnd = reached >= size;
  StrBuf pos;
  if (checkpoint) {
    if (!atEnd) {
      pos << number << "#" << reached;
      rh->SetVar("checkpoint", pos);
    } else {
      pos << number;
      rh->SetVar("journal", pos);
    }
  } else if (number < current && atEnd) {
    pos << number + 1;
    rh->SetVar("pos", pos);
  } else {
    pos << number << "/" << reached;
    rh->SetVar("pos", pos);
    if (number == current) {
      Error ignored;
      if (reached == RhFileSize(path, &ignored)) rh->SetVar("atend", "0");
    }
  }
  rh->Invoke(QXTag::c_FstatInfo);
  rh->EndCommand(e);
}
