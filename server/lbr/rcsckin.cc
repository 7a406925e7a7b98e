#include "server/lbr/rcsckin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "server/lbr/rcsckout.h"
#include "server/lbr/rcsrev.h"
#include "support/datetime.h"
#include "support/debug.h"
#include "support/diff.h"
#include "support/error.h"
#include "support/filestrptr.h"
#include "support/filesys.h"
#include "support/msglbr.h"
#include "support/readfile.h"

namespace {

// The longest first line a mangled delta is quoted with.
const int kMaxQuoted = 127;

const StrRef kDeleted("deleted");

FileSys* NewTemp() {
  FileSys* f = FileSys::Create(FileText | FileLineUnix);
  f->isTemp = 1;
  f->MakeGlobalTemp();
  return f;
}

// Writes revision rev of the archive into the open file.
void CheckoutTo(RcsArchive* a, const StrPtr& rev, FileSys* out, Error* e) {
  RcsCkout co(a);
  co.Init(&rev, e);
  int size = FileSys::BufferSize();
  std::unique_ptr<char[]> buf(new char[size]);
  int n;
  while (!e->Test() && (n = co.Read(buf.get(), size, e)) > 0) out->Write(buf.get(), n, e);
}

// Checks revision rev out into out, as long as it stays within limit bytes;
// false when it is longer.
bool CheckoutToMemory(RcsArchive* a, const StrPtr& rev, long long limit, StrBuf* out, Error* e) {
  RcsCkout co(a);
  co.Init(&rev, e);
  int size = FileSys::BufferSize();
  std::unique_ptr<char[]> buf(new char[size]);
  int n;
  while (!e->Test() && (n = co.Read(buf.get(), size, e)) > 0) {
    if (out->Length() + n > limit) return false;
    out->Append(buf.get(), n);
  }
  return true;
}

// RcsDiff's script into out, with the old text checked out into memory, when
// both texts are within the limit; false, with nothing done, when either is
// larger (a longer old text is then checked out once more, into a file: rare
// enough not to be worth a spill).
bool DiffInMemory(RcsArchive* a, const StrPtr& rev, FileSys* newText, int reverse, long long limit,
                  StrBuf* out, Error* e) {
  long long newSize = newText->GetSize();
  if (newSize < 0 || newSize > limit) return false;
  StrBuf oldText;
  if (!CheckoutToMemory(a, rev, limit, &oldText, e)) return false;
  if (!e->Test()) {
    char* text = nullptr;
    size_t length = 0;
    FILE* script = open_memstream(&text, &length);
    if (!script) {
      e->Sys("open_memstream", "diff");
    } else {
      FileStrPtr old(&oldText);
      Diff d;
      DiffFlags flags;
      d.fast = 1;
      d.SetOutput(script);
      if (reverse)
        d.SetInput(newText, &old, flags, e);
      else
        d.SetInput(&old, newText, flags, e);
      if (!e->Test()) d.DiffRcs();
      int bad = std::fflush(script) != 0 || std::ferror(script);
      std::fclose(script);
      if (bad && !e->Test()) e->Sys("write", "diff");
      a->editCount = d.GetEditCount();
      out->Set(text ? text : "", static_cast<int>(length));
      std::free(text);
    }
  }
  if (e->Test()) e->Set(MsgLbr::RcsDiffFailed) << newText->Path();
  return true;
}

}  // namespace

long long RcsDeltaChunk::memoryLimit = 1 << 20;

void RcsDiff(RcsArchive* a, const StrPtr& rev, FileSys* newText, const StrPtr& outName, int reverse,
             Error* e) {
  std::unique_ptr<FileSys> old(NewTemp());
  old->Open(OpenWrite, e);
  if (!e->Test()) CheckoutTo(a, rev, old.get(), e);
  Error closing;
  old->Close(e->Test() ? &closing : e);

  if (!e->Test()) {
    Diff d;
    DiffFlags flags;
    d.fast = 1;
    d.SetOutput(outName.Text(), e);
    if (!e->Test()) {
      if (reverse)
        d.SetInput(newText, old.get(), flags, e);
      else
        d.SetInput(old.get(), newText, flags, e);
    }
    if (!e->Test()) d.DiffRcs();
    d.CloseOutput(e);
    a->editCount = d.GetEditCount();
  }
  if (e->Test()) e->Set(MsgLbr::RcsDiffFailed) << newText->Path();
}

RcsDeltaChunk::~RcsDeltaChunk() {
  delete reader;
  delete file;
  delete diffFile;
}

void RcsDeltaChunk::OpenReader(Error* e) {
  reader = new ReadFile;
  reader->Open(file, e);
  if (!e->Test()) chunk.Set(reader, 0, reader->size, RcsChunkText);
}

void RcsDeltaChunk::OpenReader(const StrPtr& path, Error* e) {
  file = FileSys::Create(FileBinary);
  file->Set(path);
  OpenReader(e);
}

void RcsDeltaChunk::MakeFull(FileSys* newText, Error* e) {
  if (FileStrPtr* m = dynamic_cast<FileStrPtr*>(newText)) {
    file = new FileStrPtr(m->Str());
    OpenReader(e);
  } else {
    OpenReader(*newText->Path(), e);
  }
}

void RcsDeltaChunk::MakeDelta(RcsArchive* a, const StrPtr& rev, FileSys* newText, int reverse, Error* e) {
  // Small texts need no temporary files: the old one and the script are
  // held in memory; the script's bytes are the same either way.
  if (DiffInMemory(a, rev, newText, reverse, memoryLimit, &script, e)) {
    if (!e->Test()) {
      file = new FileStrPtr(&script);
      OpenReader(e);
    }
  } else {
    diffFile = NewTemp();
    RcsDiff(a, rev, newText, *diffFile->Path(), reverse, e);
    if (!e->Test()) OpenReader(*diffFile->Path(), e);
  }
  if (e->Test()) return;

  // A script must start with a command; anything else would corrupt the
  // revisions derived through it.
  if (!reader->size) {
    if (a->editCount) e->Set(MsgLbr::RcsDeltaMangled) << "empty";
    return;
  }
  int first = reader->Peekc();
  if (first == 'a' || first == 'd') return;
  char line[kMaxQuoted + 1];
  long long n = reader->Memccpy(line, '\n', kMaxQuoted);
  if (n > 0 && line[n - 1] == '\n') --n;
  line[n] = 0;
  e->Set(MsgLbr::RcsDeltaMangled) << line;
}

void RcsCkin(RcsArchive* a, FileSys* newText, const StrPtr& number, const RcsChunk& log,
             const StrPtr& author, const StrPtr& state, long long time, RcsCkinResult* result, Error* e) {
  RcsPlace p;
  if (RcsRevPlace(a, number, &p, e)) {
    if (qxdebug.Level(DT_RCS) >= 2)
      qxdebug.printf("checkin new %s following %s\n", p.equal ? p.equal->number.Text() : "none",
                     p.following ? p.following->number.Text() : "none");
    RcsRev* r = p.equal ? p.equal : a->Insert(p.previous, number);
    if (!author.Length() || !state.Length()) e->Set(MsgLbr::RcsCheckinEmpty);
    if (!e->Test()) {
      RcsDateFormat(time ? time : DateTime::Now(), r->date);
      r->author.Set(author);
      r->state.Set(state);
      r->log = log;
      // The revision after it is now derived from the new text: its script
      // is made while the old text it came from can still be checked out.
      if (p.following) {
        result->following.MakeDelta(a, p.following->number, newText, 1, e);
        if (!e->Test()) p.following->text = result->following.chunk;
      }
    }
    if (!e->Test()) {
      if (p.previous)
        result->text.MakeDelta(a, p.previous->number, newText, 0, e);
      else
        result->text.MakeFull(newText, e);
      if (!e->Test()) r->text = result->text.chunk;
    }
    if (!e->Test()) {
      p.link->Set(number);
      if (p.following) r->nextRev.Set(p.following->number);
    }
  }
  if (e->Test()) e->Set(MsgLbr::RcsCheckinFailed) << newText->Path() << number;
}

int RcsDelete(RcsArchive* a, const StrPtr& number, Error* e) {
  RcsPlace p;
  if (!RcsRevPlace(a, number, &p, e)) return 0;
  RcsRev* r = p.equal;
  if (!r) {
    e->Set(MsgLbr::RcsDeleteMissing) << number;
    return 0;
  }
  r->state.Set(kDeleted);

  // The chain below may go only when every revision on it is deleted and
  // nothing branches off it; the revision's own branches count too, for
  // they are derived from its text.
  auto dropped = [](RcsRev* x) { return x->state == kDeleted && !x->branches.HasRevision(); };
  bool toEnd = dropped(r);
  for (RcsRev* w = p.following; w && toEnd;) {
    if (!dropped(w)) {
      toEnd = false;
      break;
    }
    if (!w->nextRev.Length()) break;
    RcsRev* n = RcsRevFollow(a, w, e);
    if (!n) return 0;
    if (RcsRevCmp(n->number, w->number) != RcsDown && RcsRevCmp(n->number, w->number) != RcsOut) {
      e->Set(MsgLbr::RcsLoop) << n->number;
      return 0;
    }
    w = n;
  }
  if (!toEnd) return 0;

  // Whether everything from the head down to it is deleted as well, found
  // before its link is cleared.
  int none = p.link == &a->head;
  if (!none) {
    none = 1;
    RcsRev* x = RcsRevFind(a, a->head, e);
    while (x && x != r && none) {
      none = dropped(x);
      x = RcsRevNext(a, x, number, e);
    }
    if (!x) return 0;
  }

  for (RcsRev* x = r; x;) {
    ++x->removed;
    x = x->nextRev.Length() ? RcsRevFind(a, x->nextRev, e) : nullptr;
  }
  if (e->Test()) return 0;
  p.link->Clear();
  return none;
}

void RcsDateFormat(long long t, StrBuf& out) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  char buf[20];
  if (!localtime_r(&tt, &tm)) tm = {};
  std::strftime(buf, sizeof buf, tm.tm_year >= 100 ? "%Y.%m.%d.%H.%M.%S" : "%y.%m.%d.%H.%M.%S", &tm);
  out.Set(buf);
}

long long RcsDateTime(const StrPtr& date) {
  struct tm tm = {};
  if (std::sscanf(date.Text(), "%d.%d.%d.%d.%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6)
    return 0;
  if (tm.tm_year >= 100) tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return static_cast<long long>(mktime(&tm));
}
