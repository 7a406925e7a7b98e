/*
 * Keeps an archive's lists and revisions, finds revisions by number and writes the archive out as
 * text. RcsWriter walks the revisions twice, first for headers and then for logs and texts,
 * sending everything through RcsOut's buffer. The first error stays in the shared Error and stops
 * further output.
 */
#include "server/lbr/rcsarchive.h"

#include <cstring>
#include <memory>

#include "support/error.h"
#include "support/filesys.h"
#include "support/msglbr.h"
#include "support/readfile.h"

RcsListItem* RcsList::Append() {
  RcsListItem* item = new RcsListItem;
  item->next = nullptr;
  if (last)
    last->next = item;
  else
    head = item;
  last = item;
  return item;
}

void RcsList::Clear() {
  while (head) {
    RcsListItem* next = head->next;
    delete head;
    head = next;
  }
  // Append tests last, so a stale pointer here would make it link onto a freed item.
  last = nullptr;
}

bool RcsList::HasRevision() const {
  for (RcsListItem* i = head; i; i = i->next)
    if (i->revision.Length()) return true;
  return false;
}

RcsArchive::RcsArchive()
    : strict(0), hasExpand(0), revs(nullptr), lastParsed(nullptr), cache(nullptr), editCount(0) {}

RcsArchive::~RcsArchive() {
  while (revs) {
    RcsRev* next = revs->next;
    delete revs;
    revs = next;
  }
}

// Links the file order only; the caller sets the head, nextRev or branch link that makes the
// revision reachable.
RcsRev* RcsArchive::Insert(RcsRev* after, const StrPtr& number) {
  RcsRev* r = new RcsRev;
  r->number.Set(number);
  r->hash = RcsHash(number);
  RcsRev** link = after ? &after->next : &revs;
  r->next = *link;
  *link = r;
  // Also holds for the first revision of an empty archive, where both are null.
  if (lastParsed == after) lastParsed = r;
  return r;
}

// Each character shifts the hash by 4 bits: "1.2" gives 0x31, 0x33e, then 0x33d2. Different
// numbers can collide, so RcsRevFind compares the number too.
unsigned RcsHash(const StrPtr& number) {
  unsigned h = 0;
  for (int i = 0; i < number.Length(); ++i) h = static_cast<unsigned char>(number[i]) ^ (h << 4);
  return h;
}

// Searches from the last hit to the end, then from the start up to it: with A B C D and C cached,
// the order is C D A B. A miss leaves the cache as it was.
RcsRev* RcsRevFind(RcsArchive* a, const StrPtr& number, Error* e) {
  unsigned h = RcsHash(number);
  auto matches = [&](RcsRev* r) { return r->hash == h && r->number == number; };
  for (RcsRev* r = a->cache; r; r = r->next)
    if (matches(r)) return a->cache = r;
  for (RcsRev* r = a->revs; r && r != a->cache; r = r->next)
    if (matches(r)) return a->cache = r;
  e->Set(MsgLbr::RcsNoSuchRev) << number;
  return nullptr;
}

namespace {

// The writer's output buffer of filesys.bufsize bytes in front of the file.
class RcsOut {
 public:
  RcsOut(FileSys* f, Error* e)
      : out(f), e(e), size(FileSys::BufferSize()), used(0), buf(new char[size]) {}
  ~RcsOut() { Flush(); }

  RcsOut& operator<<(const char* s) { return Put(s, static_cast<int>(std::strlen(s))); }
  RcsOut& operator<<(const StrPtr& s) { return Put(s.Text(), s.Length()); }

  RcsOut& Put(const char* s, int n) {
    while (n > 0 && !e->Test()) {
      if (used == size) Flush();
      int k = n < size - used ? n : size - used;
      std::memcpy(buf.get() + used, s, k);
      used += k;
      s += k;
      n -= k;
    }
    return *this;
  }

  // A chunk as an @-string: plain text gets each "@" doubled, the other
  // kinds are already in their written form.
  void Chunk(const RcsChunk& c) {
    Put("@", 1);
    // Without a reader only the two delimiters are written, "@@".
    if (c.reader) {
      ReadFile* r = c.reader;
      r->Seek(c.offset);
      long long left = c.length;
      while (left > 0 && !e->Test()) {
        if (used == size) Flush();
        long long room = size - used < left ? size - used : left;
        char* at = buf.get() + used;
        long long n = c.kind == RcsChunkText ? r->Memccpy(at, '@', room) : r->Memcpy(at, room);
        if (n <= 0) {
          // The file is shorter than when it was parsed.
          if (r->error.Test())
            *e = r->error;
          else
            e->Set(MsgLbr::RcsEofInString);
          return;
        }
        used += static_cast<int>(n);
        left -= n;
        // Memccpy stops after an "@", so one can only be the last byte copied: "a@b" is read as
        // "a@" and "b", and written as "@a@@b@".
        if (c.kind == RcsChunkText && at[n - 1] == '@') Put("@", 1);
      }
    }
    Put("@", 1);
  }

  void Flush() {
    if (used && !e->Test()) out->Write(buf.get(), used, e);
    // Reset after an error too, so the copying loops find room again; the buffered bytes are
    // dropped.
    used = 0;
  }

 private:
  FileSys* out;
  Error* e;
  // Must stay declared before buf, whose initializer uses it.
  int size;
  int used;
  std::unique_ptr<char[]> buf;
};

// Elements joined by " ": names, name:revision pairs or revisions.
enum ListForm { kNames, kPairs, kRevisions };

void PutList(RcsOut& o, const RcsList& l, ListForm form) {
  const char* sep = "";
  for (RcsListItem* i = l.First(); i; i = i->next) {
    // Skipped before the separator is written, so a cleared branch link leaves no stray blank.
    if (form == kRevisions && !i->revision.Length()) continue;
    o << sep;
    if (form != kRevisions) o << i->name;
    // A name without a revision stays a bare name: "name:" would not parse.
    if (form == kPairs && i->revision.Length()) o << ":";
    if (form != kNames) o << i->revision;
    sep = " ";
  }
}

}  // namespace

void RcsWriter(RcsArchive* a, FileSys* f, Error* e, int textOpen) {
  RcsOut o(f, e);
  o << "head     " << a->head << ";\n";
  if (a->branch.Length()) o << "branch   " << a->branch << ";\n";
  o << "access   ";
  PutList(o, a->access, kNames);
  o << ";\nsymbols  ";
  PutList(o, a->symbols, kPairs);
  o << ";\nlocks    ";
  PutList(o, a->locks, kPairs);
  o << ";";
  if (a->strict) o << " strict;\n";
  o << "comment  ";
  o.Chunk(a->comment);
  o << ";\n";
  if (a->hasExpand) {
    o << "expand   ";
    o.Chunk(a->expand);
    o << ";\n";
  }
  o << "\n";

  for (RcsRev* r = a->revs; r; r = r->next) {
    if (r->removed) continue;
    o << "\n" << r->number << "\ndate     " << r->date << ";  author " << r->author << ";  state "
      << r->state << ";\nbranches ";
    PutList(o, r->branches, kRevisions);
    o << ";\nnext     " << r->nextRev << ";\n";
  }

  o << "\n\ndesc\n";
  o.Chunk(a->desc);
  o << "\n";

  for (RcsRev* r = a->revs; r && !e->Test(); r = r->next) {
    // Same test as in the header pass, so a revision's header and texts are left out together.
    if (r->removed) continue;
    o << "\n\n" << r->number << "\nlog\n";
    o.Chunk(r->log);
    o << "\ntext\n";
    if (textOpen && !r->next) {
      // The Flush below puts this "@" in the file before the caller writes the text after it.
      o << "@";
      break;
    }
    o.Chunk(r->text);
    o << "\n";
  }
  o.Flush();
}
