#include "server/db/dbjournal.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "server/db/btcache.h"
#include "server/db/dbcrashpoint.h"
#include "server/db/dbjournalspill.h"
#include "server/db/dbrecord.h"
#include "server/db/dbschema.h"
#include "server/db/dbvtype.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

const char* const kOpNames[kDbJnlOpCount] = {"pv", "put", "rv", "dv", "del", "vv",
                                            "ver", "mx", "ex", "nx", "dl"};

// Not a catalogue message: it follows whatever the sink reported.
const ErrorId kJnlUpdateFailed = {ErrorCode(E_FATAL, 0, GenericFault, 0, 0),
                                  "Error updating journal file!"};

// Strings are read in pieces of this many bytes.
constexpr int kStringPiece = 128;
// Longest number word; one more byte fails.
constexpr int kNumberWord = 23;

inline bool IsSpace(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u <= ' ' && (u == ' ' || static_cast<unsigned char>(u - '\t') <= '\r' - '\t');
}

inline bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int Now() { return static_cast<int>(DateTime::Now()); }

}  // namespace

const char* DbJournalOpName(int op) {
  return op >= 0 && op < kDbJnlOpCount ? kOpNames[op] : "";
}

// --- DbJournal ---

void DbJournal::PutRecord(const char* table, DbSchema* schema, int op, const char* record,
                          Error* e) {
  BeginRecord(e);
  PutOp(op, e);
  PutTable(table, schema->Version(), e);
  schema->WriteJournal(record, this, e);
  EndRecord(e);
}

const char* DbJournal::Name() { return "-"; }
int DbJournal::ParseLine() { return 0; }
void DbJournal::BeginGet(Error*) {}
bool DbJournal::GetMarker(int*, int*, Error*) { return false; }
void DbJournal::EndGet(Error*) {}
bool DbJournal::GetHeader(DbJournalHeader*, Error*) { return false; }
bool DbJournal::FetchLbr(int, DbJournalLbr*, Error*) { return false; }
void DbJournal::BeginRecord(Error*) {}
void DbJournal::PutMarker(int, Error*, int, int) {}
void DbJournal::PutHeader(DbJournalHeader*, Error*) {}
void DbJournal::PutLbr(DbJournalLbr*, Error*) {}
void DbJournal::Flush(Error*) {}

// --- DbJournalBuf: writing ---

DbJournalBuf::DbJournalBuf()
    : state(LexBetween),
      writer(static_cast<int>(getpid())),
      readPos(nullptr),
      readEnd(nullptr),
      line(1),
      flushes(0) {}

// Past a quarter of a megabyte a held group's text costs more memory than
// the copy back from the spill file costs time.
int DbJournalBuf::spillSize = 256 << 10;

// The table pages a replay journaled live may hold for its one append: 512
// bytes for each byte of the journal's buffer (8 MB at its default size),
// as many as the held pages in memory (BTCache::MemoryBound), so that its
// pages go on to their tables rather than to the spill file.
unsigned long long DbJournalBuf::HeldPagesLimit() {
  return static_cast<unsigned long long>(qxtunable.Get(TUN_DBJOURNAL_BUFSIZE)) * kHeldPerBufferByte;
}

DbJournalBuf::~DbJournalBuf() {
  delete failure;
  delete spill;
}

long long DbJournalBuf::PendingLength() const {
  return buffer.Length() + (spill ? spill->Length() : 0);
}

void DbJournalBuf::PutString(const StrPtr& s, Error*) {
  const char* p = s.Text();
  int n = s.Length();
  const char* nul = static_cast<const char*>(std::memchr(p, 0, n));
  if (nul) n = static_cast<int>(nul - p);
  buffer.Append("@", 1);
  const char* end = p + n;
  while (p < end) {
    const char* at = static_cast<const char*>(std::memchr(p, '@', end - p));
    const char* stop = at ? at + 1 : end;
    buffer.Append(p, static_cast<unsigned long>(stop - p));
    if (at) buffer.Append("@", 1);
    p = stop;
  }
  buffer.Append("@ ", 2);
}

void DbJournalBuf::PutOctets(const char* bytes, int len, Error*) {
  if (len > 0) StrOps::OtoX(reinterpret_cast<const unsigned char*>(bytes), len, buffer);
  buffer.Append(" ", 1);
}

void DbJournalBuf::PutInt(int v, Error*) {
  buffer << v;
  buffer.Append(" ", 1);
}

void DbJournalBuf::PutInt64(long long v, Error*) {
  buffer << v;
  buffer.Append(" ", 1);
}

void DbJournalBuf::PutOp(int op, Error* e) {
  if (!PendingLength() && flushes <= 0) {
    pagesAtStart = BTCache::Writes();
    if (guardsPages) BTCache::HoldForJournal(true);
  }
  PutString(StrRef(DbJournalOpName(op)), e);
}

void DbJournalBuf::PutTable(const char* table, int version, Error* e) {
  PutInt(version, e);
  PutString(StrRef(table), e);
}

void DbJournalBuf::PutField(const DbField* f, const char* value, Error* e) {
  f->type->Put(value, this, e);
}

void DbJournalBuf::EndRecord(Error* e) {
  buffer.Append("\n", 1);
  if (held) {
    DbCrashPointRecord();
    if (!failed && spillSize > 0 && buffer.Length() >= spillSize && CanSpill()) SpillBuffer(e);
    return;
  }
  if (!failed && guardsPages && CanSpill()) {
    // The live journal takes a transaction in one append at its end,
    // before any of its pages reaches a table file: an append that fails
    // leaves nothing of it in the journal or the tables, so it is undone
    // alone. Past the spill size its text waits in the spill file.
    // A replay's text is not spilled: written to the spill file and copied
    // from it again, a restore's text took it a tenth longer than its
    // append alone. It waits in memory up to half the pages' bound.
    const unsigned long long limit = staging ? HeldPagesLimit() : 0;
    const unsigned long long text = static_cast<unsigned long long>(buffer.Length());
    if (staging && (BTCache::HeldBytes() > limit || text > limit / 2)) {
      // Its pages or its text would fill the memory: what it wrote so far
      // goes to the journal now, and then its pages may go, while the rest
      // waits as before. It can no longer be undone (Undoable): a later
      // append that fails stops writes.
      if (!FlushPart(e)) return;
      // The pages it covers leave memory; what follows waits for its
      // records again.
      if (stageDone) stageDone(appendGuardContext);
      BTCache::HoldForJournal(true);
      return;
    }
    const int keep = staging || !spillSize ? 0 : std::max(spillSize, qxtunable.Get(TUN_DBJOURNAL_BUFSIZE));
    if (keep > 0 && buffer.Length() >= keep) SpillBuffer(e);
    return;
  }
  if (!failed && buffer.Length() > qxtunable.Get(TUN_DBJOURNAL_BUFSIZE)) FlushPart(e);
}

bool DbJournalBuf::FlushPart(Error* e) {
  Error we;
  FlushBuffer(0, &we);
  if (we.Test()) {
    if (!e->Test()) *e = we;
    return false;
  }
  ++flushes;
  return true;
}

void DbJournalBuf::Flush(Error* e) {
  if (failed) {
    if (!e->Test()) *e = *failure;
    return;
  }
  if (held || (!PendingLength() && flushes <= 0)) return;
  Error we;
  FlushBuffer(1, &we);
  if (we.Test()) {
    if (!e->Test()) *e = we;
    return;
  }
  flushes = 0;
}

// A failed write keeps the records (without the marker), and the failure:
// a transaction whose text could not all be written must not reach the
// journal later in part, so its owner undoes it (Undoable, Forget).
void DbJournalBuf::FlushBuffer(int end, Error* e) {
  int records = buffer.Length();
  PutMarker(end, e, 0, 0);
  Error we;
  WritePending(&we);
  if (we.Test()) {
    we.Set(kJnlUpdateFailed);
    if (!e->Test()) *e = we;
    Failure(we);
    buffer.SetLength(records);
    buffer.Terminate();
    return;
  }
  DropPending();
  if (guardsPages) BTCache::HoldForJournal(false);
}

void DbJournalBuf::DropPending() {
  if (spill && spill->Length()) {
    // The buffer grew to the spill size: give that back.
    spill->Cut(0);
    buffer = StrBuf();
  }
  buffer.Clear();
}

void DbJournalBuf::WritePending(Error* e) {
  if (appendGuard && !appendGuard(appendGuardContext, e)) return;
  if (!spill || !spill->Length()) {
    Write(buffer, e);
  } else {
    DbJournalPending text(spill, buffer);
    WriteFrom(&text, e);
  }
  if (appendDone && !e->Test()) appendDone(appendGuardContext);
}

void DbJournalBuf::WriteFrom(FileAppendSource* text, Error* e) {
  StrBuf all;
  const char* piece;
  int n;
  while ((n = text->Next(&piece, e)) > 0) all.Append(piece, n);
  if (n == 0) Write(all, e);
}

void DbJournalBuf::SpillBuffer(Error* e) {
  if (!spill) spill = new DbJournalSpill;
  Error se;
  // Named as its own file, not the journal's: a failure of it is no
  // failure of the journal.
  const std::string spillName = std::string(Name()) + ".spill";
  if (!spill->Append(buffer.Text(), buffer.Length(), spillName.c_str(), &se)) {
    se.Set(kJnlUpdateFailed);
    if (!e->Test()) *e = se;
    Failure(se);
    return;
  }
  buffer.Clear();
}

void DbJournalBuf::Failure(const Error& why) {
  failed = 1;
  if (!failure) failure = new Error;
  *failure = why;
}

bool DbJournalBuf::Undoable() const {
  return flushes <= 0 && BTCache::Writes() == pagesAtStart;
}

void DbJournalBuf::Forget() {
  if (guardsPages) BTCache::HoldForJournal(false);
  DropPending();
  flushes = 0;
  failed = 0;
}

void DbJournalBuf::Seal() { PutMarker(1, nullptr, 0, 0); }

void DbJournalBuf::WriteSealed(Error* e) {
  WritePending(e);
  if (e->Test()) {
    Failure(*e);
    return;
  }
  if (guardsPages) BTCache::HoldForJournal(false);
  DropPending();
  flushes = 0;
}

void DbJournalBuf::Discard(long long n) {
  const long long spilled = spill ? spill->Length() : 0;
  if (n >= spilled + buffer.Length()) return;
  if (n < spilled) {
    spill->Cut(n);
    buffer.Clear();
    return;
  }
  buffer.SetLength(static_cast<int>(n - spilled));
  buffer.Terminate();
}

void DbJournalBuf::PutMarker(int end, Error*, int w, int time) {
  buffer << (end == 1 ? "@ex@ " : "@mx@ ") << (w ? w : writer) << " " << (time ? time : Now())
         << "\n";
}

void DbJournalBuf::PutHeader(DbJournalHeader* h, Error* e) {
  BeginRecord(e);
  PutOp(DbJnlNx, e);
  PutInt(h->type, e);
  PutInt(h->time ? h->time : Now(), e);
  PutString(h->version.Length() ? static_cast<const StrPtr&>(h->version) : StrRef(kDbJnlVersion),
            e);
  PutInt(h->i1, e);
  PutInt(h->i2, e);
  PutInt(h->i3, e);
  PutInt(h->i4, e);
  PutInt(h->i5, e);
  PutString(h->s1, e);
  PutString(h->s2, e);
  PutString(h->s3, e);
  PutString(h->s4, e);
  PutString(h->s5, e);
  EndRecord(e);
}

void DbJournalBuf::PutLbr(DbJournalLbr* lbr, Error* e) {
  BeginRecord(e);
  PutOp(lbr->op, e);
  PutString(lbr->file, e);
  PutString(lbr->rev, e);
  PutInt(lbr->type, e);
  PutString(lbr->action, e);
  PutString(lbr->arg, e);
  EndRecord(e);
}

// --- DbJournalBuf: reading ---

void DbJournalBuf::StartInput() {
  readPos = buffer.Text();
  readEnd = readPos + buffer.Length();
}

int DbJournalBuf::ReadWord(char* dst, int max, Error* e) {
  int n = 0;
  for (;;) {
    if (readPos >= readEnd) {
      buffer.Clear();
      if (Read(&buffer, e) <= 0) return -1;
      StartInput();
      if (readPos >= readEnd) return -1;
    }
    if (n >= max) return n;
    // Runs of the current state are taken in one loop each.
    const char* p = readPos;
    if (state == LexPlain) {
      while (p < readEnd && n < max && !IsSpace(*p)) dst[n++] = *p++;
      readPos = p;
      if (p == readEnd || n >= max) continue;
    } else if (state == LexBetween) {
      while (p < readEnd && IsSpace(*p)) line += *p++ == '\n';
      readPos = p;
      if (p == readEnd) continue;
      wordLine = line;
    }
    char c = *readPos;
    if (IsSpace(c)) {
      ++readPos;
      if (c == '\n') ++line;
      switch (state) {
        case LexBetween: break;
        case LexQuoted: dst[n++] = c; break;
        default: state = LexBetween; return n;
      }
    } else if (c == '@') {
      ++readPos;
      switch (state) {
        case LexBetween: state = LexQuoted; break;
        case LexQuoted: state = LexQuoteAt; break;
        case LexQuoteAt: state = LexQuoted; dst[n++] = '@'; break;
        default: dst[n++] = '@'; break;
      }
    } else {
      switch (state) {
        case LexBetween:
          state = LexPlain;
          dst[n++] = c;
          ++readPos;
          break;
        case LexPlain:
          dst[n++] = c;
          ++readPos;
          break;
        case LexQuoted: {
          // The rest of a quoted run, up to the next "@" or newline, in one
          // step.
          size_t room = static_cast<size_t>(readEnd - readPos);
          if (room > static_cast<size_t>(max - n)) room = static_cast<size_t>(max - n);
          const char* stop = static_cast<const char*>(std::memchr(readPos, '@', room));
          if (stop) room = static_cast<size_t>(stop - readPos);
          if (const char* nl = static_cast<const char*>(std::memchr(readPos, '\n', room)))
            room = static_cast<size_t>(nl - readPos);
          std::memcpy(dst + n, readPos, room);
          n += static_cast<int>(room);
          readPos += room;
          break;
        }
        default:
          e->Set(MsgDb::JnlQuoting) << line;
          return -1;
      }
    }
  }
}

int DbJournalBuf::ReadUpTo(StrBuf* s, int limit, Error* e) {
  s->Clear();
  for (;;) {
    int room = limit - s->Length();
    if (room <= 0) return ReadTooLong;
    int piece = room < kStringPiece ? room : kStringPiece;
    int old = s->Length();
    char* p = s->Alloc(piece);
    int n = ReadWord(p, piece, e);
    if (n < 0) {
      s->SetLength(old);
      s->Terminate();
      if (state == LexBetween) return ReadNone;
      e->Set(MsgDb::JnlEnd);
      return ReadFailed;
    }
    s->SetLength(old + n);
    s->Terminate();
    if (state == LexBetween) return ReadWhole;
  }
}

bool DbJournalBuf::WordInBuffer(int max, const char** text, int* length) {
  if (state != LexBetween) return false;
  const char* p = readPos;
  while (p < readEnd && IsSpace(*p)) line += *p++ == '\n';
  readPos = p;
  if (p >= readEnd) return false;
  wordLine = line;
  const char* from = p;
  const char* end;
  if (*p == '@') {
    // Quoted: the first "@" after it must close it, and no newline lies
    // between (the general reading counts those).
    from = p + 1;
    end = static_cast<const char*>(std::memchr(from, '@', static_cast<size_t>(readEnd - from)));
    if (!end || end + 1 >= readEnd || !IsSpace(end[1])) return false;
    if (std::memchr(from, '\n', static_cast<size_t>(end - from))) return false;
    ++end;
  } else {
    end = p;
    while (end < readEnd && !IsSpace(*end)) ++end;
    if (end >= readEnd) return false;
  }
  const int n = static_cast<int>(end - from) - (*p == '@');
  if (n > max) return false;
  *text = from;
  *length = n;
  line += *end == '\n';
  readPos = end + 1;
  return true;
}

// The word is read into the kept buffer first, so that the string gets
// only the room its text needs, not that of the pieces it was read in.
bool DbJournalBuf::GetString(StrBuf* s, Error* e) {
  const char* text;
  int n;
  if (WordInBuffer(INT_MAX, &text, &n)) {
    s->Set(text, n);
    return true;
  }
  bool whole = ReadUpTo(&word, INT_MAX, e) == ReadWhole;
  s->Set(word);
  return whole;
}

bool DbJournalBuf::GetInt(int* v, Error* e) {
  long long x;
  if (!GetInt64(&x, e)) return false;
  *v = static_cast<int>(static_cast<unsigned long long>(x));
  return true;
}

bool DbJournalBuf::GetInt64(long long* v, Error* e) {
  const char* text;
  int n;
  if (WordInBuffer(kNumberWord, &text, &n)) {
    char digits[kNumberWord + 1];
    std::memcpy(digits, text, static_cast<size_t>(n));
    digits[n] = 0;
    *v = StrPtr::Atoi64(digits);
    return true;
  }
  StrBuf& w = word;
  switch (ReadUpTo(&w, kNumberWord + 1, e)) {
    case ReadWhole:
      if (w.Length() <= kNumberWord) break;
      [[fallthrough]];
    case ReadTooLong:
      e->Set(MsgDb::JnlNum2Big);
      return false;
    default:
      return false;
  }
  *v = StrPtr::Atoi64(w.Text());
  return true;
}

bool DbJournalBuf::GetOctets(StrBuf* out, int len, Error* e) {
  if (len < 0) {
    e->Set(MsgDb::JnlOctSize);
    return false;
  }
  long long want = 2LL * len;
  int limit = want + 1 > INT_MAX ? INT_MAX : static_cast<int>(want + 1);
  StrBuf& w = word;
  const char* text;
  int n;
  int r = ReadWhole;
  if (want <= INT_MAX && WordInBuffer(static_cast<int>(want), &text, &n))
    w.Set(text, n);
  else
    r = ReadUpTo(&w, limit, e);
  if (r == ReadNone || r == ReadFailed) return false;
  bool ok = r == ReadWhole && w.Length() == want;
  for (int i = 0; ok && i < w.Length(); ++i) ok = IsHex(w.Text()[i]);
  if (!ok) {
    e->Set(MsgDb::JnlOctSize);
    return false;
  }
  out->Clear();
  StrOps::XtoO(w, *out);
  return true;
}

bool DbJournalBuf::GetOctets(char* buf, int len, Error* e) {
  StrBuf& bytes = octets;
  if (!GetOctets(&bytes, len, e)) return false;
  if (len > 0) std::memcpy(buf, bytes.Text(), len);
  return true;
}

bool DbJournalBuf::GetOp(int* op, Error* e) {
  StrBuf& w = word;
  if (!GetString(&w, e)) return false;
  for (int i = 0; i < kDbJnlOpCount; ++i) {
    if (w == kOpNames[i]) {
      *op = i;
      return true;
    }
  }
  e->Set(MsgDb::JnlOpcode) << w;
  return false;
}

bool DbJournalBuf::GetTable(int op, StrBuf* table, int* version, Error* e) {
  *version = 0;
  switch (op) {
    case DbJnlPv:
    case DbJnlRv:
    case DbJnlDv:
    case DbJnlVv:
      if (!GetInt(version, e)) {
        e->Set(MsgDb::JnlNoVers);
        return false;
      }
      [[fallthrough]];
    case DbJnlPut:
    case DbJnlDel:
    case DbJnlVer:
      if (!GetString(table, e)) {
        e->Set(MsgDb::JnlNoName);
        return false;
      }
      break;
    default:
      return true;
  }
  if (op == DbJnlVer) {
    // Carries no fields: readers skip it.
    StrBuf tableVersion;
    if (!GetString(&tableVersion, e)) e->Set(MsgDb::JnlNoTVers);
    return false;
  }
  return true;
}

// A field the input cannot supply leaves the record incomplete: that is a
// failure even when the input simply ended.
bool DbJournalBuf::GetField(const DbField* f, char* value, Error* e) {
  if (f->type->Get(this, value, e)) return true;
  if (!e->Test()) e->Set(MsgDb::JnlEnd);
  return false;
}

bool DbJournalBuf::GetMarker(int* w, int* time, Error* e) {
  return GetInt(w, e) && GetInt(time, e);
}

bool DbJournalBuf::GetHeader(DbJournalHeader* h, Error* e) {
  return GetInt(&h->type, e) && GetInt(&h->time, e) && GetString(&h->version, e) &&
         GetInt(&h->i1, e) && GetInt(&h->i2, e) && GetInt(&h->i3, e) && GetInt(&h->i4, e) &&
         GetInt(&h->i5, e) && GetString(&h->s1, e) && GetString(&h->s2, e) &&
         GetString(&h->s3, e) && GetString(&h->s4, e) && GetString(&h->s5, e);
}

bool DbJournalBuf::FetchLbr(int op, DbJournalLbr* lbr, Error* e) {
  lbr->op = op;
  return GetString(&lbr->file, e) && GetString(&lbr->rev, e) && GetInt(&lbr->type, e) &&
         GetString(&lbr->action, e) && GetString(&lbr->arg, e);
}

int DbJournalBuf::ParseLine() { return line; }
