// "rmt-Journal": a replica reads this server's journal, or asks its size.

#include "server/rh/rhjournal.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "net/qxtag.h"
#include "server/db/dbckpfile.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/rh/journalscanner.h"
#include "server/rh/rh.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhremote.h"
#include "server/rh/rhtagged.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/md5.h"
#include "support/msgserver.h"
#include "support/strdict.h"
#include "support/strops.h"

namespace {

// The service word's bit of journal access.
constexpr long long kSvcRmtJournal = 0x800;

constexpr int kReadBlock = 65536;

// Whole lines of a file from an offset, each with its "\n" (the last may
// lack one), bytes as they are.
class LineReader {
 public:
  explicit LineReader(FileSys* f) : file(f) {}

  // 0 at the end; -1 on a read error (in e).
  int Next(StrBuf& line, Error* e) {
    line.Clear();
    for (;;) {
      const char* start = pending.Text() + used;
      int left = pending.Length() - used;
      const char* nl = static_cast<const char*>(memchr(start, '\n', left));
      if (nl) {
        line.Append(start, static_cast<int>(nl - start) + 1);
        used += static_cast<int>(nl - start) + 1;
        return 1;
      }
      line.Append(start, left);
      pending.Clear();
      used = 0;
      char* to = pending.Alloc(kReadBlock);
      int n = file->Read(to, kReadBlock, e);
      if (e->Test()) return -1;
      pending.SetLength(n > 0 ? n : 0);
      pending.Terminate();
      if (n <= 0) return line.Length() ? 1 : 0;
    }
  }

 private:
  FileSys* file;
  StrBuf pending;
  int used = 0;
};

// The table a row line names: from "db." up to the next "@".
bool TableOf(const StrBuf& line, StrBuf& table) {
  const char* db = strstr(line.Text(), "db.");
  if (!db) return false;
  const char* end = strchr(db, '@');
  table.Set(db, static_cast<int>(end ? end - db : line.End() - db));
  return true;
}

class ChunkSender {
 public:
  ChunkSender(RhTagged* row, const char* func, const StrPtr* token)
      : row(row), func(func), token(token) {}

  void Send() {
    if (token) {
      row->SetVar("token", *token);
      StrBuf n;
      n << sequence++;
      row->SetVar("sequence", n);
    }
    MD5 md;
    md.Update(data);
    StrBuf digest;
    md.Final(digest);
    row->SetVar("digest", digest);
    row->SetVar(QXTag::v_data, data);
    row->OutputRow(func);
    data.Clear();
    whole = 0;
  }
  // The data so far ends with a whole record; DropPart drops what follows.
  void MarkWhole() { whole = data.Length(); }
  void DropPart() {
    data.SetLength(whole);
    data.Terminate();
  }

  StrBuf data;

 private:
  RhTagged* row;
  const char* func;
  const StrPtr* token;
  int sequence = 1;
  int whole = 0;
};

// A position's mark (DbFormatMark): a replica keeps the mark with its
// position, so a journal that is not the one it read (this server
// restored, another server) is told apart from its own.
constexpr int kRhMarkBytes = kDbMarkBytes;

struct JournalMark {
  int journal = 0;
  long long end = 0;
  int length = 0;
  StrBuf digest;

  bool Parse(const StrPtr& text) {
    const char* p = text.Text();
    char* after = nullptr;
    journal = static_cast<int>(strtol(p, &after, 10));
    if (*after != '/') return false;
    end = strtoll(after + 1, &after, 10);
    if (*after != '/') return false;
    length = static_cast<int>(strtol(after + 1, &after, 10));
    if (*after != '/' || length < 0 || length > kRhMarkBytes || end < length) return false;
    digest = after + 1;
    return digest.Length() > 0;
  }
};


// Reads the bytes before end (at most want of them) into tail, leaving the
// file at end; false when the file ends first (size then says where). A
// compressed journal is read from its start.
bool ReadBefore(FileSys* file, bool compressed, long long end, int want, StrBuf& tail,
                long long& size, Error* e) {
  tail.Clear();
  long long from = end > want ? end - want : 0;
  long long at = 0;
  if (!compressed) {
    size = file->GetSize();
    if (size < end) return false;
    if (from > 0) file->Seek(from, e);
    if (e->Test()) return false;
    at = from;
  }
  std::unique_ptr<char[]> block(new char[kReadBlock]);
  while (at < end) {
    long long left = end - at;
    int n = file->Read(block.get(), left < kReadBlock ? static_cast<int>(left) : kReadBlock, e);
    if (e->Test()) return false;
    if (n <= 0) {
      size = at;
      return false;
    }
    const char* kept = block.get();
    if (at + n > from) {
      if (at < from) {
        kept += from - at;
        n -= static_cast<int>(from - at);
        at = from;
      }
      tail.Append(kept, n);
    }
    at += n;
  }
  tail.Terminate();
  return true;
}

void SayApart(Error* e, int number, long long offset, int journal) {
  StrBuf pos;
  pos << number << "/" << offset;
  e->Set(MsgServer::ReplicaApartFromMaster) << pos << journal;
}

// The replica's position number/offset, with the mark it keeps, is in
// this server's journals: past the end of none, after the same bytes.
void CheckPosition(Rh* rh, int number, long long offset, const StrPtr* markText,
                   const StrPtr* prefix, Error* e) {
  int current = rh->GetDm()->GetCounterInt(StrRef("journal"), 0, e);
  if (e->Test()) return;
  if (number > current) {
    RhJournalOpened opened;
    std::unique_ptr<FileSys> file(RhOpenJournal(rh, current, false, prefix, &opened, e));
    if (!file) return;
    long long size = RhJournalSize(file.get(), opened, e);
    if (!e->Test()) RhSayReplicaAhead(e, number, offset, opened.number, size);
    return;
  }
  JournalMark mark;
  if (!markText || !mark.Parse(*markText)) return;
  // A mark names the bytes before the position, or at a journal's start
  // the end of the one before it.
  if (!(mark.journal == number && mark.end == offset) &&
      !(mark.journal == number - 1 && offset == 0)) {
    SayApart(e, number, offset, number);
    return;
  }
  RhJournalOpened opened;
  std::unique_ptr<FileSys> file(RhOpenJournal(rh, mark.journal, false, prefix, &opened, e));
  if (!file) {
    // Gone since: only what comes after it can be checked.
    if (mark.journal != number && e->HasId(MsgServer::JournalGoneFromMaster)) e->Clear();
    return;
  }
  StrBuf tail, own;
  long long size = 0;
  if (!ReadBefore(file.get(), opened.compressed, mark.end, mark.length, tail, size, e)) {
    if (!e->Test()) RhSayReplicaAhead(e, number, offset, mark.journal, size);
    return;
  }
  DbFormatMark(mark.journal, mark.end, tail.Text(), tail.Length(), own);
  if (!(own == *markText)) SayApart(e, number, offset, mark.journal);
}

}  // namespace

void RhSayReplicaAhead(Error* e, int number, long long offset, int journal, long long size) {
  StrBuf pos, bytes;
  pos << number << "/" << offset;
  bytes << size;
  e->Set(MsgServer::ReplicaAheadOfMaster) << pos << journal << bytes;
}

void RhJournalPath(Rh* rh, int number, int current, const StrPtr* prefix, StrBuf& path) {
  DmServer* server = rh->GetServer();
  path.Clear();
  if (number == current) path = server->Journal();
  else if (prefix && prefix->Length()) path << *prefix << ".jnl." << number;
  else if (server->JournalPrefix().Length()) path << server->JournalPrefix() << ".jnl." << number;
  else path << "journal." << number;
}

FileSys* RhOpenJournal(Rh* rh, int number, bool zeroIsCurrent, const StrPtr* prefix,
                       RhJournalOpened* opened, Error* e) {
  // A rotation between the look at the counter and the open would give
  // the new live journal for the old number: the counter is read again
  // once the file is open, and the open made again when it moved.
  for (int attempt = 0; attempt < kRhJournalOpenAttempts; ++attempt) {
    int current = rh->GetDm()->GetCounterInt(StrRef("journal"), 0, e);
    if (e->Test()) return nullptr;
    int asked = number || !zeroIsCurrent ? number : current;
    StrBuf path;
    RhJournalPath(rh, asked, current, prefix, path);
    bool compressed = false, gone = false;
    StrBuf looked;
    if (asked != current) {
      // Rotated under the name of its day: the prefix asked for, the
      // journalPrefix setting, or the default one, whichever was set then.
      StrBuf candidates[3];
      int count = 0;
      candidates[count++] = path;
      const StrPtr& configured = rh->GetServer()->JournalPrefix();
      if (prefix && prefix->Length() && configured.Length())
        (candidates[count++] = configured) << ".jnl." << asked;
      (candidates[count++] = "journal.") << asked;
      bool found = false;
      for (int i = 0; i < count && !found; ++i) {
        bool seen = false;
        for (int j = 0; j < i; ++j) seen = seen || candidates[j] == candidates[i];
        if (seen) continue;
        if (looked.Length()) looked << ", ";
        looked << candidates[i];
        // A rotation with -z leaves the journal compressed beside the name.
        std::unique_ptr<FileSys> plain(FileSys::Create(FileBinary));
        plain->Set(candidates[i]);
        StrBuf gz(candidates[i]);
        gz << ".gz";
        std::unique_ptr<FileSys> packed(FileSys::Create(FileBinary));
        packed->Set(gz);
        if (plain->Stat() & StatExists) {
          path = candidates[i];
          found = true;
        } else if (packed->Stat() & StatExists) {
          path = gz;
          compressed = found = true;
        }
      }
      gone = !found;
    }
    std::unique_ptr<FileSys> file(FileSys::Create(compressed ? FileGzip : FileBinary));
    file->Set(path);
    file->Open(OpenRead, e);
    // Removed after its rotation: no later try brings it back.
    if (e->Test() && gone) e->Set(MsgServer::JournalGoneFromMaster) << asked << looked;
    if (e->Test()) return nullptr;
    int after = rh->GetDm()->GetCounterInt(StrRef("journal"), 0, e);
    if (e->Test()) return nullptr;
    if (after != current && asked == current) {
      Error closing;
      file->Close(&closing);
      continue;
    }
    opened->number = asked;
    opened->current = after;
    opened->compressed = compressed;
    return file.release();
  }
  // Rotations one after another faster than a file opens: the next
  // request tries again.
  e->Set(MsgServer::JournalRotating) << number;
  return nullptr;
}

long long RhJournalSize(FileSys* file, const RhJournalOpened& opened, Error* e) {
  if (!opened.compressed) return file->GetSize();
  // The size of a compressed journal is that of its text.
  long long size = 0;
  std::unique_ptr<char[]> block(new char[kReadBlock]);
  for (;;) {
    int n = file->Read(block.get(), kReadBlock, e);
    if (e->Test()) return -1;
    if (n <= 0) return size;
    size += n;
  }
}

void StreamJournal(Rh* rh, const char* func, int number, long long offset, const StrPtr* token,
                   const StrPtr* prefix, const StrPtr* filter, StrBufDict* excluded, Error* e) {
  RhJournalOpened opened;
  std::unique_ptr<FileSys> file(RhOpenJournal(rh, number, false, prefix, &opened, e));
  if (!file) return;
  const bool live = opened.number == opened.current;
  // The stream ends where the journal ended when it was opened: what is
  // written meanwhile is the next request's. A compressed journal is a
  // rotated one, whole: it is read to its end.
  long long size = opened.compressed ? -1 : file->GetSize();

  RhTagged row(rh);
  if (filter) {
    row.SetFilter(*filter, e);
    if (e->Test()) return;
  }
  long long at = offset > 0 ? offset : 0;
  // What comes before the offset starts the marks of the positions sent.
  StrBuf tail;
  long long reached = 0;
  if (!ReadBefore(file.get(), opened.compressed, at, kRhMarkBytes, tail, reached, e)) {
    if (!e->Test()) RhSayReplicaAhead(e, number, at, opened.number, reached);
    return;
  }
  // A position inside a line is in no history of this journal.
  if (at > 0 && (!tail.Length() || tail.End()[-1] != '\n')) {
    SayApart(e, number, at, opened.number);
    return;
  }
  LineReader reader(file.get());

  ChunkSender chunk(&row, func, token);
  StrBuf pending, line, table;
  bool skip = false, marker = false, completed = false, ended = false;
  JournalScanner tracker;
  // Where the last whole record ends: a record is sent whole or not at all
  // (a journal may end in part of one while a writer appends it, or as a
  // writer killed inside it left it).
  long long wholeAt = at;

  while ((size < 0 || at < size) && !rh->Cancelled(0) && !rh->Dropped()) {
    int got = reader.Next(line, e);
    if (got <= 0) {
      ended = got == 0;
      break;
    }
    // A line past the size seen at the start belongs to a later request.
    if (size >= 0 && at + line.Length() > size) break;
    at += line.Length();
    tail.Append(line.Text(), line.Length());
    if (tail.Length() > 4 * kRhMarkBytes) {
      StrBuf kept(StrRef(tail.End() - kRhMarkBytes, kRhMarkBytes));
      tail = kept;
    }

    if (tracker.State() == 0 && line.Length() >= 8 && line.Text()[0] == '@') {
      if (line.Text()[2] == 'v' && TableOf(line, table)) {
        if (!pending.Length() || !(table == pending)) {
          if (pending.Length() && chunk.data.Length()) {
            chunk.Send();
            completed = false;
          }
          skip = false;
          pending = table;
          if (excluded && excluded->GetVar(table)) skip = true;
          else row.SetVar("table", table);
        }
      } else {
        if (chunk.data.Length()) {
          chunk.Send();
          completed = false;
        }
        pending.Clear();
        marker = true;
        skip = false;
      }
    }

    int boundary = -1;
    tracker.Scan(line.Text(), line.Length(), &boundary);
    completed = false;
    if (boundary >= 0) {
      StrBuf n;
      n << line.Length();
      row.SetVar("complete", n);
      StrBuf pos;
      pos << opened.number << "/" << at;
      row.SetVar("pos", pos);
      const int marked = tail.Length() < kRhMarkBytes ? tail.Length() : kRhMarkBytes;
      StrBuf mark;
      DbFormatMark(opened.number, at, tail.End() - marked, marked, mark);
      row.SetVar("mark", mark);
      completed = true;
    }
    if (!skip) chunk.data.Append(line.Text(), line.Length());
    if (tracker.State() == 0 && line.End()[-1] == '\n') {
      chunk.MarkWhole();
      wholeAt = at;
    }
    if (marker) {
      if (chunk.data.Length()) chunk.Send();
      marker = false;
    }
  }
  if (e->Test()) return;

  if (at != wholeAt) {
    // What follows the last whole record is the next request's.
    chunk.DropPart();
    at = wholeAt;
  }
  if (chunk.data.Length()) {
    if (!completed) {
      StrBuf pos;
      pos << opened.number << "/" << at;
      row.SetVar("pos", pos);
    }
    chunk.Send();
  }

  // A journal is finished once a later one is current and nothing more
  // reaches it: one that grew while it was read has more for the next
  // request before the replica may move on.
  if (live || rh->Cancelled(0) || rh->Dropped()) return;
  bool finished = opened.compressed ? ended : at >= size && file->GetSize() == at;
  if (!finished) return;
  StrBuf next;
  next << opened.number + 1;
  rh->SetVar("counter", next);
  rh->Invoke(func);
}

void rmtJournal(Rh* rh, Error* e) {
  StrPtr* confirm = rh->GetVar("confirm", e);
  if (e->Test()) return;
  StrBuf func(*confirm);
  StrPtr* c = rh->GetVar("counter");
  int number = c ? c->Atoi() : 0;
  StrPtr* s = rh->GetVar("sequence");
  long long offset = s ? StrPtr::Atoi64(s->Text()) : 0;
  if (offset < 0) offset = 0;
  StrBuf token, prefix, filter, tables;
  StrPtr* t = rh->GetVar("token");
  if (t) token = *t;
  StrPtr* f = rh->GetVar("file");
  if (f) prefix = *f;
  StrPtr* fl = rh->GetVar("filter");
  if (fl) filter = *fl;
  StrPtr* x = rh->GetVar("tableexcludelist");
  if (x) tables = *x;
  bool sizeQuery = rh->GetVar("fileSize") != nullptr;

  if (!RhStartRemoteFunction(rh, kRhRemoteSuper, 0, nullptr, e)) return;
  if (!RhRemoteServiceOffered(rh, kSvcRmtJournal, e)) return;
  // Only journal files of this server: under its root or its own prefix.
  if (f && !DbCheckJournalPrefix(prefix, rh->GetServer()->Root(),
                                 rh->GetServer()->JournalPrefix(), e))
    return;

  StrBufDict excluded;
  StrBufDict* exclude = nullptr;
  if (x) {
    StrBuf split;
    char* words[kRhMaxExcludedTables];
    int n = StrOps::Words(split, tables.Text(), words, kRhMaxExcludedTables);
    for (int i = 0; i < n; ++i) excluded.SetVar(words[i], "1");
    if (n) exclude = &excluded;
  }

  if (sizeQuery) {
    RhJournalOpened opened;
    std::unique_ptr<FileSys> file(
        RhOpenJournal(rh, number, true, f ? &prefix : nullptr, &opened, e));
    if (!file) return;
    long long size = RhJournalSize(file.get(), opened, e);
    Error closing;
    file->Close(&closing);
    if (e->Test()) return;
    StrBuf n, sz;
    n << opened.number;
    sz << size;
    rh->SetVar("fileSize", "");
    rh->SetVar("counter", n);
    rh->SetVar("sequence", sz);
    rh->Invoke(func.Text());
  } else {
    CheckPosition(rh, number, offset, rh->GetVar("mark"), f ? &prefix : nullptr, e);
    if (e->Test()) return;
    StreamJournal(rh, func.Text(), number, offset, t ? &token : nullptr, f ? &prefix : nullptr,
                  fl ? &filter : nullptr, exclude, e);
    if (e->Test()) return;
  }
  rh->EndCommand(e);
}
