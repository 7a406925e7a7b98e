// Journal records: DbJournal is the abstract writer and reader of table
// records, markers, headers and librarian records; DbJournalBuf is its text
// form, which collects written records in a buffer and hands blocks of
// complete records plus one transaction marker to its sink, and reads words
// back from its source. An object is used for one direction only and by one
// thread at a time; it owns its buffer, never the records it is given.

#ifndef QX_SERVER_DB_DBJOURNAL_H
#define QX_SERVER_DB_DBJOURNAL_H

#include "server/db/dbgetput.h"
#include "support/strbuf.h"

class DbJournalSpill;
class DbSchema;
class Error;
class FileAppendSource;
struct DbField;

// Operation codes; the value is the index, the name its journal text.
enum DbJournalOp {
  DbJnlPv = 0,    // new record
  DbJnlPut = 1,   // older put, record version 0
  DbJnlRv = 2,    // replaced record
  DbJnlDv = 3,    // deleted record
  DbJnlDel = 4,   // older delete, record version 0
  DbJnlVv = 5,    // verification record
  DbJnlVer = 6,   // older version record, skipped
  DbJnlMx = 7,    // marker inside a transaction
  DbJnlEx = 8,    // marker at the end of a transaction
  DbJnlNx = 9,    // header
  DbJnlDl = 10,   // librarian record
};
constexpr int kDbJnlOpCount = 11;

const char* DbJournalOpName(int op);
// Whether the operation puts a row, or deletes one.
inline bool DbJnlIsPut(int op) { return op == DbJnlPv || op == DbJnlPut || op == DbJnlRv; }
inline bool DbJnlIsDel(int op) { return op == DbJnlDv || op == DbJnlDel; }

// The journal version this server writes into headers.
constexpr const char* kDbJnlVersion = "32";

struct DbJournalHeader {
  int type = 0;
  int time = 0;  // 0: the writer fills in now
  StrBuf version;  // empty: the writer fills in kDbJnlVersion
  int i1 = 0, i2 = 0, i3 = 0, i4 = 0, i5 = 0;
  StrBuf s1, s2, s3, s4, s5;
};

struct DbJournalLbr {
  int op = DbJnlDl;
  StrBuf file;
  StrBuf rev;
  int type = 0;
  StrBuf action;
  StrBuf arg;
};

class DbJournal {
 public:
  virtual ~DbJournal() {}

  virtual void PutRecord(const char* table, DbSchema* schema, int op, const char* record,
                         Error* e);
  virtual bool GetOp(int* op, Error* e) = 0;
  virtual const char* Name();
  virtual int ParseLine();
  // The line the last word read began on: the line a bad record is on.
  virtual int WordLine() { return ParseLine(); }
  virtual void BeginGet(Error* e);
  virtual bool GetMarker(int* writer, int* time, Error* e);
  virtual bool GetTable(int op, StrBuf* table, int* version, Error* e) = 0;
  virtual bool GetField(const DbField* f, char* value, Error* e) = 0;
  virtual void EndGet(Error* e);
  virtual bool GetHeader(DbJournalHeader* h, Error* e);
  virtual bool FetchLbr(int op, DbJournalLbr* lbr, Error* e);
  virtual void PutOp(int op, Error* e) = 0;
  virtual void PutTable(const char* table, int version, Error* e) = 0;
  virtual void PutField(const DbField* f, const char* value, Error* e) = 0;
  virtual void BeginRecord(Error* e);
  virtual void EndRecord(Error* e) = 0;
  virtual void PutMarker(int end, Error* e, int writer, int time);
  virtual void PutHeader(DbJournalHeader* h, Error* e);
  virtual void PutLbr(DbJournalLbr* lbr, Error* e);
  virtual void Flush(Error* e);
};

class DbJournalBuf : public DbJournal, public DbGetPut {
 public:
  DbJournalBuf();
  ~DbJournalBuf() override;
  DbJournalBuf(const DbJournalBuf&) = delete;
  DbJournalBuf& operator=(const DbJournalBuf&) = delete;

  bool GetOp(int* op, Error* e) override;
  int ParseLine() override;
  int WordLine() override { return wordLine; }
  bool GetMarker(int* writer, int* time, Error* e) override;
  bool GetTable(int op, StrBuf* table, int* version, Error* e) override;
  bool GetField(const DbField* f, char* value, Error* e) override;
  bool GetHeader(DbJournalHeader* h, Error* e) override;
  bool FetchLbr(int op, DbJournalLbr* lbr, Error* e) override;
  void PutOp(int op, Error* e) override;
  void PutTable(const char* table, int version, Error* e) override;
  void PutField(const DbField* f, const char* value, Error* e) override;
  void EndRecord(Error* e) override;
  void PutMarker(int end, Error* e, int writer, int time) override;
  void PutHeader(DbJournalHeader* h, Error* e) override;
  void PutLbr(DbJournalLbr* lbr, Error* e) override;
  void Flush(Error* e) override;

  using DbGetPut::GetOctets;
  bool GetString(StrBuf* s, Error* e) override;
  bool GetOctets(char* buf, int len, Error* e) override;
  bool GetInt(int* v, Error* e) override;
  bool GetInt64(long long* v, Error* e) override;
  void PutString(const StrPtr& s, Error* e) override;
  void PutOctets(const char* bytes, int len, Error* e) override;
  void PutInt(int v, Error* e) override;
  void PutInt64(long long v, Error* e) override;
  bool GetOctets(StrBuf* out, int len, Error* e) override;

  // The sink takes a block of text, whole or not at all: after a failure
  // the next flush writes the same records again. The source appends more
  // input to the buffer and returns its length (0 or less: no more input).
  virtual void Write(const StrPtr& text, Error* e) = 0;
  virtual int Read(StrBuf* buf, Error* e) = 0;
  virtual void Rewind() = 0;
  // The same for a block that comes in pieces (spilled text, then the
  // buffer); this one gathers them for Write.
  virtual void WriteFrom(FileAppendSource* text, Error* e);
  virtual bool CanSpill() const { return false; }

  // Text written but not yet handed to the sink: what SpillFile holds of
  // it, then Pending (the part still in memory); PendingLength counts both.
  const StrBuf& Pending() const { return buffer; }
  const DbJournalSpill* SpillFile() const { return spill; }
  long long PendingLength() const;

  // While held, records gather in the buffer and reach the sink only as
  // one block through Seal and WriteSealed: a group of changes lands in
  // the journal whole or not at all. A sink that can take its text in
  // pieces (CanSpill) lets a held buffer that reaches the spill size move
  // to the spill file, so a large group does not grow the process.
  void Hold(int on) { held = on; }
  int Held() const { return held; }
  // Ends the held text with its end marker, as WriteSealed will write it.
  void Seal();
  void WriteSealed(Error* e);
  // Forgets what was pending past the first n bytes.
  void Discard(long long n);
  // Bytes of held text kept in memory at most (0: no limit).
  static void SetSpillSize(int bytes) { spillSize = bytes; }
  // Past this many bytes of table pages held for it (BTCache::HeldBytes),
  // or half as many of its text (kept in memory, not spilled), a live
  // transaction's text so far is appended before its one append, while
  // staging is allowed: only a replay allows it (DbTables::Replay),
  // whose text is there to be replayed again after a failure. A command's
  // own transaction stays whole, its pages past the memory bound in the
  // spill file, so that a failed append undoes it all.
  static unsigned long long HeldPagesLimit();
  void AllowStaging(int on) { staging = on; }
  int StagingAllowed() const { return staging; }
  static const unsigned kHeldPerBufferByte = 512;

  // The guard runs before each block goes to the sink: one that returns
  // false, with e set, fails the write as the sink would; done runs after
  // a block went whole. The context stays the caller's; null removes them.
  // A live transaction's text appended before its end (its held pages
  // passed their bound) runs staged too, with the hold let go: the pages
  // that text covers go to their tables then.
  typedef bool (*AppendGuard)(void* context, Error* e);
  typedef void (*AppendDone)(void* context);
  void SetAppendGuard(AppendGuard g, AppendDone d, void* context, AppendDone staged = nullptr) {
    appendGuard = g;
    appendDone = d;
    stageDone = staged;
    appendGuardContext = context;
  }

  // After a failed write the buffered transaction never reaches the sink:
  // Flush reports the failure again until Forget. Whether its changes can
  // still be undone: none of its text was written and no table page has
  // been written since its first record.
  int Failed() const { return failed; }
  bool Undoable() const;
  // Drops the buffered text and the failure.
  void Forget();

 protected:
  // Copies the next word into dst (at most max bytes) and returns its
  // length, or -1 when the input ends or the quoting is bad. A word that
  // did not fit leaves the lexer outside state 0.
  int ReadWord(char* dst, int max, Error* e);
  enum ReadResult { ReadNone, ReadWhole, ReadFailed, ReadTooLong };
  // The next word, kept up to limit bytes: ReadWhole, ReadNone when the
  // input ended before a word began, ReadTooLong (the rest stays unread),
  // or ReadFailed with the error set.
  int ReadUpTo(StrBuf* s, int limit, Error* e);
  // The next word when it lies whole in the input read so far, is at most
  // max bytes and is plain or quoted without "@@" or newlines: its text,
  // and the input moves past it and the whitespace ending it. Otherwise
  // false, with no more than the whitespace before the word taken.
  bool WordInBuffer(int max, const char** text, int* length);
  void FlushBuffer(int end, Error* e);
  // The buffer's records so far, without ending the transaction; false
  // (e set) when they could not be written.
  bool FlushPart(Error* e);
  // Hands everything pending to the sink as one block.
  void WritePending(Error* e);
  // Moves the held buffer to the spill file; a failure is the journal's.
  void SpillBuffer(Error* e);
  // Empties the buffer and the spill file.
  void DropPending();
  void Failure(const Error& why);
  // Makes the buffer the input, from its start.
  void StartInput();

  enum LexState { LexBetween = 0, LexPlain = 1, LexQuoted = 2, LexQuoteAt = 3 };

  int state;
  int writer;
  const char* readPos;
  const char* readEnd;
  int line;
  int wordLine = 1;  // where the last word read began
  int flushes;
  int held = 0;
  int staging = 0;
  StrBuf buffer;
  DbJournalSpill* spill = nullptr;  // owned; the text before the buffer's
  int failed = 0;
  Error* failure = nullptr;  // what the failed write said
  unsigned long long pagesAtStart = 0;  // table page writes at the first record
  // The live journal: while it holds unwritten text, changed table pages
  // stay in memory (BTCache::HoldForJournal).
  int guardsPages = 0;
  AppendGuard appendGuard = nullptr;
  AppendDone appendDone = nullptr;
  AppendDone stageDone = nullptr;
  void* appendGuardContext = nullptr;

 private:
  // The word being read as a number, octets or an operation name, and the
  // bytes of octets, kept so that reading them allocates nothing.
  StrBuf word;
  StrBuf octets;
  static int spillSize;
};

#endif
