#include "server/lbr/rcsimport.h"

#include <cstring>
#include <memory>
#include <vector>

#include "server/lbr/rcsckin.h"
#include "server/lbr/rcsrev.h"
#include "server/lbr/rcsvfile.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msglbr.h"
#include "support/readfile.h"

namespace {

// The importer's depot path field holds 255 bytes; label names keep 64.
constexpr int kMaxDepotPath = 255;
constexpr int kMaxLabelName = 64;
constexpr unsigned kLogMultiplier = static_cast<unsigned>(-1391309765);

const StrRef kMain("main");
const StrRef kDepot("depot");
const StrRef kImport("IMPORT");
const StrRef kAttic("Attic/");
const StrRef kDead("dead");

enum Action { kAdd = 0, kEdit = 1, kDelete = 2, kBranch = 3 };

// One revision as a depot revision of one branch.
struct Walk {
  const StrPtr* branch;  // "main", or the symbol naming the branch
  RcsRev* rev;
  int number;  // depot revision; a chain starts at 1
  int tip;     // the trunk head or the last revision of a branch
  int action;
};

// What is written for one revision (change, rev and labels), or for a
// branch made from its parent (the integ pair).
struct Step {
  Walk w;
  int integ;
  const StrPtr* parent;  // integ: the branch w.branch was made from
  unsigned sum;
  long long date;
};

// Passes a chunk's bytes as stored to f, a buffer at a time.
template <class F>
void EachPiece(const RcsChunk& c, char* buf, int size, F f, Error* e) {
  if (!c.reader) return;
  ReadFile* r = c.reader;
  r->Seek(c.offset);
  for (long long left = c.length; left > 0;) {
    long long n = r->Memcpy(buf, left < size ? left : size);
    if (n <= 0) {
      // The file is shorter than when it was parsed.
      if (r->error.Test())
        *e = r->error;
      else
        e->Set(MsgLbr::RcsEofInString);
      return;
    }
    f(buf, n);
    left -= n;
  }
}

// The walk of one archive's revision tree into steps, in output order.
// Every step along a chain must lead away from the head, so a damaged
// tree cannot send the walk round in circles, and nesting is bounded by
// the fields a revision number can hold.
class Planner {
 public:
  Planner(RcsArchive* a, const StrPtr& given, int inAttic, FILE* notes, char* buf, int size)
      : a(a), given(given), inAttic(inAttic), notes(notes), buf(buf), size(size) {}

  void Trunk(Error* e);

  std::vector<Step> steps;

 private:
  void Chain(Walk w, Error* e);
  void Emit(Walk& w, Error* e);
  void Branches(const Walk& w, Error* e);
  // The revision r's next names, checked to lie where want says.
  RcsRev* Follow(RcsRev* r, int want, Error* e);

  RcsArchive* a;
  const StrPtr& given;
  int inAttic;
  FILE* notes;
  char* buf;
  int size;
};

RcsRev* Planner::Follow(RcsRev* r, int want, Error* e) {
  RcsRev* n = RcsRevFollow(a, r, e);
  if (n && RcsRevCmp(n->number, r->number) != want) {
    e->Set(MsgLbr::RcsLoop) << n->number;
    return nullptr;
  }
  return n;
}

void Planner::Trunk(Error* e) {
  // An archive without revisions describes nothing.
  if (!a->head.Length()) return;
  std::vector<RcsRev*> chain;
  for (RcsRev* r = RcsRevFind(a, a->head, e); r; r = Follow(r, RcsDown, e)) {
    chain.push_back(r);
    if (!r->nextRev.Length()) break;
  }
  if (e->Test()) return;

  // Oldest first: an add, then edits, and an add again after a delete.
  int older = -1;
  int count = static_cast<int>(chain.size());
  for (int i = count - 1; i >= 0 && !e->Test(); --i) {
    Walk w = {&kMain, chain[i], count - i, i == 0, older < 0 || older == kDelete ? kAdd : kEdit};
    Emit(w, e);
    Branches(w, e);
    older = w.action;
  }
}

void Planner::Chain(Walk w, Error* e) {
  for (;;) {
    w.tip = !w.rev->nextRev.Length();
    w.action = kEdit;
    Emit(w, e);
    Branches(w, e);
    if (e->Test() || w.tip) return;
    RcsRev* n = Follow(w.rev, RcsOut, e);
    if (!n) return;
    w.rev = n;
    ++w.number;
  }
}

void Planner::Emit(Walk& w, Error* e) {
  if (e->Test()) return;
  RcsRev* r = w.rev;
  if (r->state == kDead || (inAttic && w.tip)) w.action = kDelete;
  Step s = {w, 0, nullptr, 0, RcsDateTime(r->date)};
  EachPiece(r->log, buf, size, [&](const char* p, long long n) { s.sum = RcsImport::LogSum(s.sum, p, n); }, e);
  steps.push_back(s);
}

void Planner::Branches(const Walk& w, Error* e) {
  for (RcsListItem* b = w.rev->branches.First(); b && !e->Test(); b = b->next) {
    if (!b->revision.Length()) continue;
    // The symbol naming the branch, also in its form with a 0 field.
    RcsListItem* sym = a->symbols.First();
    while (sym && RcsRevCmp(b->revision, sym->revision) != RcsNumBranch) sym = sym->next;
    if (!sym) {
      fprintf(notes, "%s/%s has no branch\n", given.Text(), b->revision.Text());
      continue;
    }
    RcsRev* first = RcsRevFind(a, b->revision, e);
    if (!first) {
      e->Set(MsgLbr::RcsRevMissing) << b->revision;
      return;
    }
    if (RcsRevCmp(first->number, w.rev->number) != RcsAtBranch) {
      e->Set(MsgLbr::RcsLoop) << first->number;
      return;
    }
    Walk point = {&sym->name, w.rev, 1, 0, kBranch};
    Emit(point, e);
    Chain({&sym->name, first, 2, 0, kEdit}, e);
    if (e->Test()) return;
    Step integ = {w, 1, w.branch, 0, 0};
    integ.w.branch = &sym->name;
    steps.push_back(integ);
  }
}

// The records of one file through a buffer of filesys.bufsize bytes.
class RecordOut {
 public:
  RecordOut(FileSys* f, int size, Error* e) : f(f), size(size), e(e) {}
  ~RecordOut() { Flush(); }

  RecordOut& Put(const char* p, long long n) {
    if (e->Test()) return *this;
    if (buf.Length() + n > size) Flush();
    if (n >= size)
      Write(p, n);
    else
      buf.Append(p, static_cast<unsigned long>(n));
    return *this;
  }
  RecordOut& Put(const StrPtr& s) { return Put(s.Text(), s.Length()); }

  // A string field: the text in "@" with each "@" doubled, then a blank.
  RecordOut& Str(const StrPtr& s) {
    Quoted(s.Text(), s.Length());
    return Put(" ", 1);
  }
  RecordOut& Num(long long v) {
    StrBuf t;
    t << v << " ";
    return Put(t);
  }
  // A depot path "//first/second/third" as a string field.
  RecordOut& Path(const StrPtr& first, const StrPtr& second, const StrPtr& third) {
    StrBuf p;
    p << "//" << first << "/" << second << "/" << third;
    return Str(p);
  }

  void Quoted(const char* p, long long n) {
    Put("@", 1);
    Doubled(p, n);
    Put("@", 1);
  }
  void Doubled(const char* p, long long n) {
    for (const char* end = p + n; p < end;) {
      const char* at = static_cast<const char*>(std::memchr(p, '@', static_cast<size_t>(end - p)));
      if (!at) {
        Put(p, end - p);
        return;
      }
      Put(p, at + 1 - p);
      Put("@", 1);
      p = at + 1;
    }
  }

  void Flush() {
    if (buf.Length()) Write(buf.Text(), buf.Length());
    buf.Clear();
  }

 private:
  void Write(const char* p, long long n) {
    while (n > 0 && !e->Test()) {
      int k = n > (1 << 30) ? 1 << 30 : static_cast<int>(n);
      f->Write(p, k, e);
      p += k;
      n -= k;
    }
  }

  FileSys* f;
  int size;
  Error* e;
  StrBuf buf;
};

}  // namespace

unsigned RcsImport::LogSum(unsigned sum, const char* p, long long n) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  for (long long i = 0; i < n; ++i) sum = (sum * kLogMultiplier) ^ u[i];
  return sum;
}

void RcsImport::Import(const StrPtr& name, Error* e) {
  StrBuf given(name);
  if (given.Length() >= 2 && !std::strcmp(given.End() - 2, ",v")) {
    given.SetLength(given.Length() - 2);
    given.Terminate();
  }

  // The depot path drops the first "Attic/" folder, where the RCS tools
  // keep the files deleted from the trunk.
  StrBuf depotPath;
  int inAttic = 0;
  for (const char* p = given.Text(); (p = std::strstr(p, kAttic.Text())); ++p) {
    if (p != given.Text() && p[-1] != '/') continue;
    depotPath.Append(given.Text(), static_cast<unsigned long>(p - given.Text()));
    depotPath.Append(p + kAttic.Length());
    inAttic = 1;
    break;
  }
  if (!inAttic) depotPath.Set(given);
  if (depotPath.Length() > kMaxDepotPath) {
    e->Set(MsgLbr::RcsImportPathTooLong) << given;
    return;
  }

  RcsFile rcs;
  rcs.Open(given, nullptr, RcsVfileRead, 0, e);
  if (e->Test()) return;

  int size = FileSys::BufferSize();
  std::unique_ptr<char[]> buf(new char[size]);
  Planner plan(&rcs.archive, given, inAttic, notes, buf.get(), size);
  plan.Trunk(e);
  if (e->Test()) return;

  StrBuf archivePath;
  archivePath << "//" << kDepot << "/" << kImport << "/" << given;
  RecordOut o(out, size, e);
  for (const Step& s : plan.steps) {
    const Walk& w = s.w;
    if (s.integ) {
      o.Str(StrRef("integ")).Path(kDepot, *w.branch, depotPath).Path(kDepot, *s.parent, depotPath);
      o.Num(0).Num(w.number).Num(1).Num(2).Num(1).Num(1).Num(0).Put("\n", 1);
      o.Str(StrRef("integ")).Path(kDepot, *s.parent, depotPath).Path(kDepot, *w.branch, depotPath);
      o.Num(0).Num(1).Num(w.number).Num(3).Num(1).Num(1).Num(0).Put("\n", 1);
      continue;
    }
    RcsRev* r = w.rev;
    o.Str(StrRef("change")).Num(s.date).Num(static_cast<int>(s.sum)).Str(r->author);
    // The log as stored: only plain text still needs its "@" doubled.
    o.Put("@", 1);
    EachPiece(
        r->log, buf.get(), size,
        [&](const char* p, long long n) {
          if (r->log.kind == RcsChunkText)
            o.Doubled(p, n);
          else
            o.Put(p, n);
        },
        e);
    o.Put("@\n", 2);

    o.Str(StrRef("rev")).Path(kDepot, *w.branch, depotPath).Num(w.number).Num(w.tip).Num(w.action);
    o.Num(s.date).Str(archivePath).Str(r->number).Num(static_cast<int>(s.sum)).Str(r->author).Put("\n", 1);

    for (RcsListItem* sym = rcs.archive.symbols.First(); sym; sym = sym->next) {
      if (RcsRevCmp(sym->revision, r->number) != RcsEqual) continue;
      StrRef label(sym->name.Text(), sym->name.Length() < kMaxLabelName ? sym->name.Length() : kMaxLabelName);
      o.Str(StrRef("label")).Str(label).Path(label, *w.branch, depotPath).Path(kDepot, *w.branch, depotPath);
      o.Num(w.number).Num(s.date).Put("\n", 1);
    }
  }
  o.Flush();
}

void RcsImportFile(const StrPtr& name, Error* e) {
  std::unique_ptr<FileSys> out(FileSys::Create(FileBinary));
  out->Set(StrRef("-"));
  out->Open(OpenWrite, e);
  if (e->Test()) return;
  RcsImport(out.get(), stderr).Import(name, e);
  Error ce;
  out->Close(&ce);
  if (!e->Test() && ce.Test()) *e = ce;
}
