/*
 * Rebuilds one revision of an RCS archive without building the ones between. Start lays a single
 * piece over the head's text, each Step has ApplyEdit turn one edit script into cuts, removals and
 * insertions in the piece list, and Read copies the listed lines from the archive file. Pieces cut
 * from one chunk share its forward-only cursor, which works because they stay in file order.
 * Reading moves these cursors, so the Steps must come before the first Read, or a CopyFrom be read
 * instead.
 */
#include "server/lbr/rcsckout.h"

#include <climits>
#include <cstring>

#include "server/lbr/rcsrev.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msglbr.h"
#include "support/readfile.h"
#include "support/tunable.h"

namespace {

// The longest command line of an edit script, line feed included.
const int kMaxCommand = 63;

// Decimal digits at p into v; false when there are none or too many.
bool Number(const char*& p, const char* end, int* v) {
  long long n = 0;
  const char* start = p;
  while (p < end && *p >= '0' && *p <= '9') {
    n = n * 10 + (*p++ - '0');
    if (n > INT_MAX) return false;
  }
  *v = static_cast<int>(n);
  return p > start;
}

// Passes over up to count lines of the next left bytes of r; the bytes
// passed. *lines gets the line feeds passed.
long long SkipLines(ReadFile* r, long long left, int count, int* lines) {
  long long passed = 0;
  *lines = 0;
  while (*lines < count && passed < left) {
    long long n = r->Memchr('\n', left - passed);
    passed += n;
    // A last line without a line feed adds its bytes but no line: for "a", a line feed and "bc"
    // with count 2, the result is 4 and *lines is 1.
    if (passed >= left || r->Getc() != '\n') break;
    ++passed;
    ++*lines;
  }
  return passed;
}

// Turns each "@@" of quoted bytes into "@", in place; the new length.
int Unquote(char* p, int n, int* pendingAt) {
  // *pendingAt outlives the call, so a pair split between two buffers still becomes one "@": the
  // first buffer keeps its "@" and sets the flag, the next drops its first byte.
  int out = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] == '@') {
      *pendingAt = !*pendingAt;
      if (!*pendingAt) continue;  // the second of the pair
    } else {
      *pendingAt = 0;
    }
    p[out++] = p[i];
  }
  return out;
}

}  // namespace

// The result has one entry more than the chunk has lines, so line i runs from s[i] to s[i + 1]:
// "ab", a line feed and "cd" at offset 100 give 100, 103, 105. Results are kept by offset alone,
// so one object can serve the chunks of only one file.
const std::vector<long long>& RcsChunkLines::Starts(const RcsChunk& c) {
  std::vector<long long>& s = starts[c.offset];
  if (!s.empty()) return s;
  s.push_back(c.offset);
  // An empty text (or none) holds no line: its start alone, as its end.
  ReadFile* f = c.reader;
  if (!f || c.length <= 0) return s;
  f->Seek(c.offset);
  long long passed = 0;
  while (passed < c.length) {
    passed += f->Memchr('\n', c.length - passed);
    if (passed >= c.length || f->Getc() != '\n') break;
    ++passed;
    if (passed < c.length) s.push_back(c.offset + passed);
  }
  if (passed < c.length) passed = c.length;  // the file ended early: a short last line
  s.push_back(c.offset + passed);
  return s;
}

int RcsChunkLines::Count(const RcsChunk& c) {
  return static_cast<int>(Starts(c).size()) - 1;
}

bool RcsChunkLines::Append(const RcsChunk& c, int first, int count, StrBuf* out) {
  const std::vector<long long>& s = Starts(c);
  // s.size() is the line count plus one, so a range may end exactly with the last line. A count of
  // 0 succeeds wherever first lies.
  if (first < 0 || count < 0 || static_cast<size_t>(first) + count >= s.size()) return count == 0;
  if (!count) return true;
  long long from = s[static_cast<size_t>(first)];
  long long n = s[static_cast<size_t>(first + count)] - from;
  if (n > INT_MAX - out->Length()) return false;
  int at = out->Length();
  char* p = out->Alloc(static_cast<int>(n));
  c.reader->Seek(from);
  if (c.reader->Memcpy(p, n) != n) {
    out->SetLength(at);
    out->Terminate();
    return false;
  }
  int pendingAt = 0;
  if (c.kind == RcsChunkQuoted) out->SetLength(at + Unquote(p, static_cast<int>(n), &pendingAt));
  out->Terminate();
  return true;
}

RcsCkout::RcsCkout(RcsArchive* a)
    : archive(a),
      reached(nullptr),
      pieceCount(0),
      pieces(nullptr),
      chunks(nullptr),
      current(nullptr),
      linesDone(0) {}

RcsCkout::~RcsCkout() {
  while (pieces) {
    RcsPiece* next = pieces->next;
    delete pieces;
    pieces = next;
  }
  while (chunks) {
    RcsCkChunk* next = chunks->owned;
    delete chunks;
    chunks = next;
  }
}

RcsCkChunk* RcsCkout::NewChunk(const RcsChunk& c) {
  RcsCkChunk* k = new RcsCkChunk;
  k->chunk = c;
  k->at = c.offset;
  k->remaining = c.reader ? c.length : 0;
  k->line = 0;
  k->pendingAt = 0;
  k->copy = nullptr;
  k->owned = chunks;
  chunks = k;
  return k;
}

RcsPiece* RcsCkout::NewPiece(RcsPiece* next, int lineOffset, int count, RcsCkChunk* chunk) {
  RcsPiece* p = new RcsPiece;
  p->next = next;
  p->lineOffset = lineOffset;
  p->count = count;
  p->chunk = chunk;
  ++pieceCount;
  return p;
}

void RcsCkout::DeletePiece(RcsPiece* p) {
  delete p;
  --pieceCount;
}

void RcsCkout::Start(const StrPtr* number, Error* e) {
  target.Set(number ? *number : archive->head);
  RcsRev* r = RcsRevFind(archive, archive->head, e);
  if (r && !r->text.reader) {
    e->Set(MsgLbr::RcsRevMissing) << r->number;
    r = nullptr;
  }
  // One piece stands for every line of the head, however many.
  if (r) pieces = NewPiece(nullptr, 0, qxtunable.Get(TUN_RCS_MAXINSERT) - 1, NewChunk(r->text));
  reached = r;
  current = pieces;
  linesDone = 0;
}

bool RcsCkout::Step(Error* e) {
  if (!reached || e->Test() || reached->number == target) return false;
  RcsRev* r = RcsRevNext(archive, reached, target, e);
  if (r) ApplyEdit(r, e);
  reached = e->Test() ? nullptr : r;
  // The edit may have put a new piece at the front or deleted the first one, so the old pointer
  // cannot be kept.
  current = pieces;
  return reached != nullptr;
}

void RcsCkout::Init(const StrPtr* number, Error* e) {
  Start(number, e);
  while (Step(e)) {
  }
  if (!e->Test()) return;
  e->Set(MsgLbr::RcsCheckout) << target;
  current = nullptr;
}

void RcsCkout::CopyFrom(const RcsCkout& o) {
  // Each chunk once, with a cursor of its own: its copy is noted on it
  // while the pieces are copied.
  RcsPiece** tail = &pieces;
  for (const RcsPiece* p = o.pieces; p; p = p->next) {
    RcsCkChunk*& c = p->chunk->copy;
    // The new cursor starts at the chunk's first byte, wherever o's cursor stands, so o may
    // already have been read.
    if (!c) c = NewChunk(p->chunk->chunk);
    *tail = NewPiece(nullptr, p->lineOffset, p->count, c);
    tail = &(*tail)->next;
  }
  for (const RcsPiece* p = o.pieces; p; p = p->next) p->chunk->copy = nullptr;
  reached = o.reached;
  // The target becomes the revision already reached, so a Step of the copy returns false until
  // Retarget.
  target.Set(reached ? reached->number : o.target);
  current = pieces;
  linesDone = 0;
}

// Moves at to the link before old line n, cutting a piece in two when n falls inside it. With cur
// 1, a piece of 10 lines from lineOffset 0 and n 4, a new front piece takes 3 lines, the old one
// keeps 7 from lineOffset 3, and cur becomes 4. If the list ends first, *at is null.
void RcsCkout::Advance(RcsPiece**& at, int& cur, int n) {
  while (*at && static_cast<long long>(cur) + (*at)->count <= n) {
    cur += (*at)->count;
    at = &(*at)->next;
    if (qxdebug.Level(DT_RCS) >= 3) qxdebug.printf("advance skipped to line %d\n", cur);
  }
  if (*at && n > cur) {
    RcsPiece* old = *at;
    int k = n - cur;
    RcsPiece* p = NewPiece(old, old->lineOffset, k, old->chunk);
    *at = p;
    old->lineOffset += k;
    old->count -= k;
    cur += k;
    at = &p->next;
    if (qxdebug.Level(DT_RCS) >= 3) {
      qxdebug.printf("split moved lineOffset to %d by %d\n", old->lineOffset, k);
      qxdebug.printf("split skipped to line %d\n", cur);
    }
  }
}

// Removes whole pieces while they fit in count, then trims the next from its front. With count 3
// and pieces of 2 and 7 lines, the first goes and the second keeps 6. cur grows by 3, since it
// numbers the lines from before the edit.
bool RcsCkout::Delete(RcsPiece**& at, int& cur, int count, Error* e) {
  while (count > 0 && *at && (*at)->count <= count) {
    RcsPiece* gone = *at;
    if (log) log->deleted.push_back(*gone);
    count -= gone->count;
    cur += gone->count;
    *at = gone->next;
    DeletePiece(gone);
    if (qxdebug.Level(DT_RCS) >= 3) qxdebug.printf("delete skipped to line %d\n", cur);
  }
  if (!count) return true;
  if (!*at) {
    e->Set(MsgLbr::RcsEditCount);
    return false;
  }
  if (log) log->deleted.push_back(RcsPiece{nullptr, (*at)->lineOffset, count, (*at)->chunk});
  (*at)->lineOffset += count;
  (*at)->count -= count;
  cur += count;
  return true;
}

void RcsCkout::ApplyEdit(RcsRev* r, Error* e) {
  const RcsChunk& script = r->text;
  if (qxdebug.Level(DT_RCS) >= 2)
    qxdebug.printf("applying edit for %s: %lld bytes at %lld\n", r->number.Text(), script.length, script.offset);
  if (!script.reader) {
    e->Set(MsgLbr::RcsRevMissing) << r->number;
    return;
  }
  ReadFile* f = script.reader;
  long long pos = script.offset;
  long long left = script.length;
  int cur = 1;
  RcsPiece** at = &pieces;
  if (log) {
    log->commands.clear();
    log->deleted.clear();
  }

  while (left > 0) {
    char line[kMaxCommand + 1];
    f->Seek(pos);
    long long n = f->Memccpy(line, '\n', left < kMaxCommand ? left : kMaxCommand);
    // At most 63 bytes were read into 64, so the terminator fits. A longer command has no line
    // feed here and is refused below.
    line[n > 0 ? n : 0] = 0;
    const char* p = line + 1;
    const char* end = line + n;
    int ln = 0, count = 0;
    bool ok = n > 1 && line[n - 1] == '\n' && Number(p, end, &ln);
    if (ok && *p == ' ') ++p;
    ok = ok && Number(p, end, &count) && p == end - 1 && (line[0] == 'a' || line[0] == 'd');
    if (!ok) {
      if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
      e->Set(MsgLbr::RcsEditBogus) << line;
      return;
    }
    pos += n;
    left -= n;
    if (qxdebug.Level(DT_RCS) >= 3)
      qxdebug.printf("action %c%d,%d curlin %d\n", line[0], ln, ln + count - 1, cur);

    RcsCkChunk* inserted = nullptr;
    if (line[0] == 'a') {
      int lines;
      // The text is only measured here. Its last line may lack a line feed, so lines can be below
      // count; the piece takes count all the same, as Read also ends a piece when the chunk's
      // bytes run out.
      long long length = SkipLines(f, left, count, &lines);
      RcsChunk c;
      c.Set(f, pos, length, script.kind);
      inserted = NewChunk(c);
      pos += length;
      left -= length;
      if (ln == INT_MAX) {
        e->Set(MsgLbr::RcsEditBogus) << line;
        return;
      }
      ++ln;  // the text goes in before old line ln + 1
    }

    // Commands must run forward through the old lines. After "d5 2" cur is 7, so "a6 1" (ln now 7)
    // is accepted and "d6 1" is refused.
    if (ln < cur) {
      e->Set(MsgLbr::RcsEditPast);
      return;
    }
    // For an "a", ln is now the line its text goes before.
    if (log) log->commands.push_back(RcsEditLog::Command{!inserted, inserted ? ln - 1 : ln, count});
    Advance(at, cur, ln);

    if (inserted) {
      RcsPiece* p = NewPiece(*at, 0, count, inserted);
      *at = p;
      // Later commands go on behind the new text, so they cannot delete it. cur stays, because
      // inserted lines have no old number.
      at = &p->next;
    } else if (!Delete(at, cur, count, e)) {
      return;
    }
  }
}

int RcsCkout::Read(char* buf, int len, Error* e) {
  int produced = 0;
  while (current && produced < len) {
    RcsCkChunk* c = current->chunk;
    ReadFile* f = c->chunk.reader;
    if (qxdebug.Level(DT_RCS) >= 3)
      qxdebug.printf("piece lines %d,%d now %d; chunk %lld,+%lld\n", current->lineOffset,
                     current->lineOffset + current->count, c->line, c->at, c->remaining);
    if (f) f->Seek(c->at);
    if (!linesDone && c->line < current->lineOffset && c->remaining > 0) {
      int lines;
      long long n = SkipLines(f, c->remaining, current->lineOffset - c->line, &lines);
      c->at += n;
      c->remaining -= n;
      c->line += lines;
    }
    while (linesDone < current->count && c->remaining > 0 && produced < len) {
      long long room = len - produced;
      // As many of the piece's lines as fit, in one copy.
      int lines = current->count - linesDone;
      long long n = f->CopyLines(buf + produced, room < c->remaining ? room : c->remaining, &lines);
      if (n <= 0) {
        // The file is shorter than when it was parsed.
        if (f->error.Test()) *e = f->error;
        e->Set(MsgLbr::RcsEofInString);
        e->Set(MsgLbr::RcsCheckout) << target;
        current = nullptr;
        return -1;
      }
      c->at += n;
      c->remaining -= n;
      int k = static_cast<int>(n);
      // n counts stored bytes and moves the cursor; k counts bytes handed out and can be smaller.
      // The flag lives in the chunk, as a pair may be split between two calls.
      if (c->chunk.kind == RcsChunkQuoted) k = Unquote(buf + produced, k, &c->pendingAt);
      produced += k;
      linesDone += lines;
      c->line += lines;
    }
    // Running out of bytes ends a piece too, which is how the head's piece ends, its count not
    // being the real number of lines.
    if (!c->remaining || linesDone >= current->count) {
      current = current->next;
      linesDone = 0;
    }
  }
  return produced;
}
