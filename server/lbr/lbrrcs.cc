#include "server/lbr/lbrrcs.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "server/db/dbcrashpoint.h"
#include "server/lbr/lbrdurable.h"
#include "server/lbr/rcsckin.h"
#include "server/lbr/rcsckout.h"
#include "server/lbr/rcsrev.h"
#include "server/lbr/rcsvfile.h"
#include "support/datetime.h"
#include "support/debug.h"
#include "support/diffanalyze.h"
#include "support/error.h"
#include "support/filestrptr.h"
#include "support/filesys.h"
#include "support/msglbr.h"

const StrRef LbrRcs::author("qx");

namespace {

const StrRef kState("Exp");

// Whether the archive holds nothing but revision rev: what a submit that
// ended between writing its archives and recording them leaves. That
// revision is recorded nowhere, so the archive may be made anew.
bool HoldsOnly(const StrPtr& file, const StrPtr& rev, int caseFold) {
  Error e;
  // Its headers tell it: the checkin that follows when it holds more
  // parses it whole, once.
  RcsFile old;
  old.vfile.Open(file, RcsVfileRead, caseFold, &e);
  if (e.Test() || old.vfile.fellBack || !old.vfile.reader) return false;
  if (qxdebug.Level(DT_RCS) >= 1) qxdebug.printf("RcsHeaders: %s\n", file.Text());
  RcsParseHeaders(&old.archive, old.vfile.reader, &e);
  if (e.Test()) return false;
  const RcsRev* r = old.archive.revs;
  return r && !r->next && r->number == rev && !r->branches.HasRevision() &&
         old.archive.head == rev && !old.archive.symbols.First() && !old.archive.locks.First();
}

// Files a scope holds at once: each keeps its archive open.
const size_t kHeldFiles = 8;
// Each kept revision counts as this many pieces more for its own record.
const long long kPerRevision = 4;

thread_local LbrRcsReads* currentReads = nullptr;
std::atomic<long long> walks(0);
std::atomic<long long> stepsTaken(0);

}  // namespace

struct LbrRcsReads::Archive {
  StrBuf file;
  int caseFold = 0;
  int parsed = 0;
  RcsFile rcs;
  Error parseFailure;  // of a file that was read but did not parse whole
  // Revisions passed, kept as their pieces: every stride-th of a walk's,
  // the stride doubled (every other one dropped) whenever the scope's
  // bound is reached, so that a revision not kept is at most a stride of
  // steps below one that is.
  // Where a trunk revision (of two fields) stands: numbers grow up the
  // trunk.
  using TrunkPlace = std::pair<long long, long long>;
  struct Kept {
    std::unique_ptr<RcsCkout> ckout;
    int depth;  // steps from the head
    int lines;
    int onTrunk;
    TrunkPlace place;
  };
  std::map<std::string, Kept> kept;
  std::map<TrunkPlace, const Kept*> keptOnTrunk;
  long long pieces = 0;
  int stride = 1;
  // Every revision by its number, once asked for one.
  std::unordered_map<std::string, const RcsRev*> numbers;
  // One walk down from the head, resumed for each revision further down
  // its way, logging what each step did.
  std::unique_ptr<RcsCkout> walker;
  RcsEditLog log;
  int walkerLines = 0;  // lines of the revision the walker stands at
  int walkerDepth = 0;
  // How each revision the walker reached follows from the one before it.
  struct Run {
    RcsChunk chunk;
    int lineOffset;
    int count;
  };
  // Its commands and the newer one's lines it took (in order) are the
  // ranges from the first to the last of the logs of every step.
  struct Step {
    const RcsRev* newer = nullptr;
    int newerLines = 0;
    int lines = 0;  // of the revision it reaches
    size_t commands = 0, commandsEnd = 0;
    size_t deleted = 0, deletedEnd = 0;
  };
  std::unordered_map<const RcsRev*, Step> steps;
  std::vector<RcsEditLog::Command> commands;
  std::vector<Run> deleted;
  RcsChunkLines lines;

  static bool OnTrunk(const StrPtr& number, TrunkPlace* at) {
    const char* p = number.Text();
    const char* end = p + number.Length();
    long long* field[] = {&at->first, &at->second};
    for (int i = 0; i < 2; ++i) {
      if (i && (p >= end || *p++ != '.')) return false;
      const char* start = p;
      *field[i] = 0;
      while (p < end && *p >= '0' && *p <= '9' && *field[i] < (1LL << 40)) *field[i] = *field[i] * 10 + (*p++ - '0');
      if (p == start) return false;
    }
    return p == end;
  }

  // Whether a parse up to rev alone fails as the whole parse did: unless
  // rev is on the trunk at or below the head and the whole parse read its
  // text, a parse that stops there meets the same fault.
  bool FailsAlone(const StrPtr& rev) {
    if (!parseFailure.Test()) return false;
    RcsArchive& r = rcs.archive;
    const int c = r.head.Length() ? RcsRevCmp(r.head, rev) : RcsMismatch;
    const RcsRev* at = c == RcsEqual || c == RcsUp ? Rev(rev) : nullptr;
    return !at || !at->text.reader;
  }

  static std::string Key(const StrPtr& number) { return std::string(number.Text(), number.Length()); }

  // The revision of that number, or null: found in constant time, as the
  // revisions annotate asks for come in the order a search likes least.
  const RcsRev* Rev(const StrPtr& number) {
    if (numbers.empty())
      for (const RcsRev* r = rcs.archive.revs; r; r = r->next) numbers.emplace(Key(r->number), r);
    auto r = numbers.find(Key(number));
    return r == numbers.end() ? nullptr : r->second;
  }

  // Starts a walk to rev from the kept revision nearest above it on the
  // trunk, or from the head.
  void StartWalk(const StrPtr& rev, Error* e) {
    walker.reset(new RcsCkout(&rcs.archive));
    TrunkPlace t;
    const Kept* from = nullptr;
    if (OnTrunk(rev, &t)) {
      auto above = keptOnTrunk.lower_bound(t);
      if (above != keptOnTrunk.end()) from = above->second;
    }
    if (from) {
      walker->CopyFrom(*from->ckout);
      walker->Retarget(rev);
      walkerLines = from->lines;
      walkerDepth = from->depth;
    } else {
      ++walks;
      if (qxdebug.Level(DT_RCS) >= 1) qxdebug.printf("RcsWalk: %s\n", file.Text());
      walker->Start(&rev, e);
      walkerLines = walker->At() ? lines.Count(walker->At()->text) : 0;
      walkerDepth = 0;
    }
    walker->LogEdits(&log);
  }

  // Whether the walker, where it stands, is on the way from the head to rev.
  bool Reaches(const StrPtr& rev) const {
    const RcsRev* at = walker ? walker->At() : nullptr;
    if (!at) return false;
    int cmp = RcsRevCmp(rev, at->number);
    return cmp == RcsEqual || cmp == RcsDown;
  }

  // Keeps the revision the walker stands at when its depth is a multiple
  // of the stride and the bound allows, after doubling the stride as
  // often as the bound asks.
  void Keep(long long* scopePieces) {
    const RcsRev* r = walker->At();
    const std::string key = Key(r->number);
    if (kept.count(key)) return;
    const long long cost = walker->PieceCount() + kPerRevision;
    while (walkerDepth % stride == 0 && *scopePieces + cost > LbrRcsReads::keptLimit &&
           stride <= walkerDepth) {
      stride *= 2;
      for (auto k = kept.begin(); k != kept.end();) {
        if (k->second.depth % stride == 0) {
          ++k;
          continue;
        }
        const long long freed = k->second.ckout->PieceCount() + kPerRevision;
        pieces -= freed;
        *scopePieces -= freed;
        if (k->second.onTrunk) keptOnTrunk.erase(k->second.place);
        k = kept.erase(k);
      }
    }
    if (walkerDepth % stride || *scopePieces + cost > LbrRcsReads::keptLimit) return;
    Kept& k = kept[key];
    k.ckout.reset(new RcsCkout(&rcs.archive));
    k.ckout->CopyFrom(*walker);
    k.depth = walkerDepth;
    k.lines = walkerLines;
    k.onTrunk = OnTrunk(r->number, &k.place);
    if (k.onTrunk) keptOnTrunk[k.place] = &k;
    pieces += cost;
    *scopePieces += cost;
  }

  // Walks to rev keeping revisions passed (Keep) and what each step did;
  // the walker stands at rev after.
  void Walk(const StrPtr& rev, long long* scopePieces) {
    Error e;
    if (!Reaches(rev)) StartWalk(rev, &e);
    else walker->Retarget(rev);
    for (;;) {
      const RcsRev* r = walker->At();
      if (!r) return;
      Keep(scopePieces);
      const int newerLines = walkerLines;
      if (!walker->Step(&e)) return;
      ++stepsTaken;
      ++walkerDepth;
      for (const RcsEditLog::Command& c : log.commands) walkerLines += c.deletes ? -c.count : c.count;
      Step& s = steps[walker->At()];
      if (s.newer) continue;
      s.newer = r;
      s.newerLines = newerLines;
      s.lines = walkerLines;
      s.commands = commands.size();
      commands.insert(commands.end(), log.commands.begin(), log.commands.end());
      s.commandsEnd = commands.size();
      s.deleted = deleted.size();
      for (const RcsPiece& p : log.deleted) deleted.push_back(Run{p.chunk->chunk, p.lineOffset, p.count});
      s.deletedEnd = deleted.size();
    }
  }

  // The step's runs of shared lines and the text of the newer one's
  // others; false when the step does not add up.
  bool Shared(const Step& s, std::vector<Snake>* same, StrBuf* added) {
    // Each run: lines both hold, then the older one's own, then the newer one's.
    struct Gap {
      int kept, dropped, added;
    };
    std::vector<Gap> gaps;
    int c = 0;  // lines of the newer one passed
    for (size_t i = s.commands; i < s.commandsEnd; ++i) {
      const RcsEditLog::Command& k = commands[i];
      const int at = k.deletes ? k.line - 1 : k.line;
      if (at < c || k.count < 0) return false;
      if (at > c || gaps.empty()) gaps.push_back(Gap{at - c, 0, 0});
      c = at;
      if (k.deletes) {
        gaps.back().added += k.count;
        c += k.count;
      } else {
        gaps.back().dropped += k.count;
      }
    }
    if (c > s.newerLines) return false;
    gaps.push_back(Gap{s.newerLines - c, 0, 0});
    same->resize(gaps.size());
    int x = 0, y = 0, want = 0;
    for (size_t i = 0; i < gaps.size(); ++i) {
      Snake& k = (*same)[i];
      k.next = i + 1 < gaps.size() ? &(*same)[i + 1] : nullptr;
      k.x = x;
      k.u = x + gaps[i].kept;
      k.y = y;
      k.v = y + gaps[i].kept;
      x = k.u + gaps[i].dropped;
      y = k.v + gaps[i].added;
      want += gaps[i].added;
    }
    added->Clear();
    for (size_t i = s.deleted; i < s.deletedEnd; ++i)
      if (!lines.Append(deleted[i].chunk, deleted[i].lineOffset, deleted[i].count, added)) return false;
    // As many lines as the gaps hold, the way a line of the diff ends.
    int got = 0;
    for (const char* p = added->Text(), *end = p + added->Length(); p < end; ++got) {
      const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
      p = nl ? nl + 1 : end;
    }
    return got == want;
  }
};

LbrRcsReads::LbrRcsReads() : outer(currentReads) { currentReads = this; }

LbrRcsReads::~LbrRcsReads() { currentReads = outer; }

LbrRcsReads* LbrRcsReads::Current() { return currentReads; }

long long LbrRcsReads::keptLimit = 1 << 18;

long long LbrRcsReads::Walks() { return walks.load(); }

long long LbrRcsReads::Steps() { return stepsTaken.load(); }

bool LbrRcsReads::Edits(Lbr* older, Lbr* newer, std::vector<Snake>* same, StrBuf* added) {
  LbrRcs* o = dynamic_cast<LbrRcs*>(older);
  LbrRcs* n = dynamic_cast<LbrRcs*>(newer);
  if (!o || !n || o->caseFold != n->caseFold || !(o->file == n->file)) return false;
  std::shared_ptr<Archive> a = Find(o->file, o->caseFold);
  if (!a) return false;
  const RcsRev* p = a->Rev(o->lbrRev);
  const RcsRev* c = p ? a->Rev(n->lbrRev) : nullptr;
  if (!c) return false;
  const bool head = p->number == a->rcs.archive.head;
  auto s = a->steps.find(p);
  if (s == a->steps.end() && !head) {
    a->Walk(o->lbrRev, &pieces);
    s = a->steps.find(p);
  }
  if (p == c && (head ? p->text.reader != nullptr : s != a->steps.end())) {
    // One revision twice (a lazy copy after its source): all of it shared.
    const int lines = head ? a->lines.Count(p->text) : s->second.lines;
    same->assign(1, Snake{nullptr, 0, lines, 0, lines});
    added->Clear();
    return true;
  }
  if (s == a->steps.end()) return false;
  return s->second.newer == c && a->Shared(s->second, same, added);
}

std::shared_ptr<LbrRcsReads::Archive> LbrRcsReads::Find(const StrPtr& file, int caseFold) {
  std::shared_ptr<Archive> a = Held(file, caseFold);
  return a->parsed ? a : nullptr;
}

std::shared_ptr<LbrRcsReads::Archive> LbrRcsReads::Held(const StrPtr& file, int caseFold) {
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i]->caseFold != caseFold || !(held[i]->file == file)) continue;
    std::shared_ptr<Archive> a = held[i];
    held.erase(held.begin() + static_cast<long>(i));
    held.push_back(a);
    return a;
  }
  std::shared_ptr<Archive> a(new Archive);
  a->file.Set(file);
  a->caseFold = caseFold;
  Error e;
  a->rcs.Open(file, nullptr, RcsVfileRead, caseFold, &e);
  a->parsed = !e.Test() && a->rcs.vfile.reader;
  if (e.Test() && a->rcs.vfile.reader) a->parseFailure = e;
  if (held.size() >= kHeldFiles) {
    pieces -= held.front()->pieces;
    held.erase(held.begin());
  }
  held.push_back(a);
  return a;
}

LbrRcs::LbrRcs(const StrPtr& f, const StrPtr& rev)
    : content(nullptr),
      inMemory(0),
      direct(nullptr),
      directEnded(0),
      modTime(0),
      ckout(nullptr),
      rcs(nullptr),
      readArchive(nullptr),
      wholeParse(0) {
  file.Set(f);
  lbrRev.Set(rev);
}

LbrRcs::~LbrRcs() {
  CloseRead();
  delete content;
  // A replacement never checked in is removed with it.
  delete direct;
}

bool LbrRcs::OpenDirect(Error* e) {
  std::unique_ptr<RcsFile> f(new RcsFile);
  f->Open(file, nullptr, RcsVfileRead | RcsVfileWrite | RcsVfileKeepWritable | RcsVfileOnlyNew,
          caseFold, e);
  if (e->Test() || f->vfile.reader) return false;
  if (f->vfile.existed) {
    // An archive of only this revision is replaced at the cost of a new
    // one, not read and rewritten: a resubmit after a crash finds many.
    if (!replaceWhole && !HoldsOnly(file, lbrRev, caseFold)) return false;
    f.reset(new RcsFile);
    f->Open(file, nullptr, RcsVfileWrite | RcsVfileKeepWritable, caseFold, e);
    if (e->Test() || !f->vfile.replacement) return false;
    f->vfile.held = LbrDurable::Active();
  }
  // The archive RcsCkin would make of the text, written up to the text.
  RcsArchive& a = f->archive;
  RcsPlace p;
  if (!RcsRevPlace(&a, lbrRev, &p, e) || p.previous || p.equal) return false;
  RcsRev* r = a.Insert(nullptr, lbrRev);
  RcsDateFormat(modTime ? modTime : DateTime::Now(), r->date);
  r->author.Set(author);
  r->state.Set(kState);
  p.link->Set(lbrRev);
  RcsWriter(&a, f->vfile.replacement, e, 1);
  if (e->Test()) return false;
  direct = f.release();
  directEnded = 0;
  return true;
}

void LbrRcs::CloseRead() {
  delete ckout;
  ckout = nullptr;
  delete rcs;
  rcs = nullptr;
  shared.reset();
  readArchive = nullptr;
}

bool LbrRcs::OpenShared(LbrRcsReads* reads, Error* e) {
  std::shared_ptr<LbrRcsReads::Archive> held = reads->Held(file, caseFold);
  if (!held->parsed) {
    // Told without parsing again where a read of its own would fail alike.
    if (!held->FailsAlone(lbrRev)) return false;
    *e = held->parseFailure;
    return true;
  }
  shared = held;
  std::string rev(lbrRev.Text(), lbrRev.Length());
  auto k = shared->kept.find(rev);
  if (k == shared->kept.end()) {
    shared->Walk(lbrRev, &reads->pieces);
    k = shared->kept.find(rev);
  }
  readArchive = &shared->rcs.archive;
  ckout = new RcsCkout(readArchive);
  if (k != shared->kept.end()) {
    ckout->CopyFrom(*k->second.ckout);
    return true;
  }
  const RcsRev* at = shared->walker ? shared->walker->At() : nullptr;
  if (at && at->number == lbrRev) {
    ckout->CopyFrom(*shared->walker);
    return true;
  }
  // Past the bound: checked out alone, from the same parse. A failure is
  // left to the read without the scope, which tells it as it always has.
  Error ce;
  ckout->Init(&lbrRev, &ce);
  if (!ce.Test()) return true;
  CloseRead();
  return false;
}

void LbrRcs::Open(int mode, Error* e) {
  if (qxdebug.Level(DT_LBR) >= 1) qxdebug.printf("LbrRcs Open: %s %s\n", file.Text(), lbrRev.Text());
  if (mode == LbrWrite) {
    delete content;
    content = nullptr;
    text.Clear();
    inMemory = 0;
    delete direct;
    direct = nullptr;
    Error de;
    if (OpenDirect(&de)) return;
    delete direct;
    direct = nullptr;
    inMemory = 1;
    return;
  }
  CloseRead();
  if (LbrRcsReads* reads = LbrRcsReads::Current())
    if (OpenShared(reads, e)) return;
  rcs = new RcsFile;
  rcs->Open(file, wholeParse ? nullptr : &lbrRev, RcsVfileRead, caseFold, e);
  if (!e->Test()) {
    readArchive = &rcs->archive;
    ckout = new RcsCkout(&rcs->archive);
    ckout->Init(&lbrRev, e);
  }
  if (e->Test()) CloseRead();
}

void LbrRcs::Spill(Error* e) {
  content = FileSys::Create(FileText);
  content->isTemp = 1;
  content->MakeGlobalTemp();
  content->perms = PermReadWrite;
  content->Open(OpenWrite, e);
  if (!e->Test()) content->Write(text.Text(), text.Length(), e);
  text.Clear();
  inMemory = 0;
}

void LbrRcs::Write(const char* buf, int len, Error* e) {
  if (DbFaultPoint("archive", "write", file.Text(), e)) return;
  if (inMemory && text.Length() + static_cast<long long>(len) > RcsDeltaChunk::memoryLimit) Spill(e);
  if (inMemory)
    text.Append(buf, len);
  else if (content)
    content->Write(buf, len, e);
  if (!direct || directEnded) return;
  FileSys* out = direct->vfile.replacement;
  // Inside an @-string each "@" is doubled.
  const char* end = buf + len;
  while (buf < end && !e->Test()) {
    const char* at = static_cast<const char*>(memchr(buf, '@', static_cast<size_t>(end - buf)));
    const char* upto = at ? at + 1 : end;
    out->Write(buf, static_cast<int>(upto - buf), e);
    if (at && !e->Test()) out->Write("@", 1, e);
    buf = upto;
  }
}

int LbrRcs::Read(char* buf, int len, Error* e) { return ckout ? ckout->Read(buf, len, e) : 0; }

void LbrRcs::Close(Error* e) {
  if (content) content->Close(e);
  if (direct && !directEnded) {
    direct->vfile.replacement->Write("@\n", 2, e);
    directEnded = 1;
  }
  CloseRead();
}

long long LbrRcs::ModTime(Error* e) {
  if (!readArchive) return 0;
  RcsRev* r = RcsRevFind(readArchive, lbrRev, e);
  return r ? RcsDateTime(r->date) : 0;
}

void LbrRcs::Checkin(Error* e) {
  if (qxdebug.Level(DT_LBR) >= 1) qxdebug.printf("RcsCkin: %s %s\n", file.Text(), lbrRev.Text());
  if (direct) {
    direct->vfile.Commit(e);
    delete direct;
    direct = nullptr;
    if (e->Test()) e->Set(MsgLbr::RcsCheckinFailed) << file << lbrRev;
    return;
  }
  if (!content && !inMemory) {
    e->Set(MsgLbr::RcsCheckinFailed) << file << lbrRev;
    return;
  }
  RcsFile f;
  f.Open(file, nullptr, RcsVfileRead | RcsVfileWrite | RcsVfileKeepWritable, caseFold, e);
  {
    // The texts made for the checkin are read while the archive is written.
    RcsCkinResult result;
    std::unique_ptr<FileSys> newText;
    if (inMemory) {
      newText.reset(new FileStrPtr(&text));
      // Messages name the new text by the archive it goes into.
      newText->Set(file);
    } else {
      newText.reset(FileSys::Create(FileBinary));
      newText->Set(*content->Path());
    }
    if (!e->Test())
      RcsCkin(&f.archive, newText.get(), lbrRev, RcsChunk(), author, kState, modTime, &result, e);
    if (!e->Test()) RcsWriter(&f.archive, f.vfile.replacement, e);
  }
  if (!e->Test()) f.vfile.Commit(e);
}

void LbrRcs::Delete(Error* e) {
  if (qxdebug.Level(DT_LBR) >= 1) qxdebug.printf("RcsDelete: %s %s\n", file.Text(), lbrRev.Text());
  RcsFile f;
  f.Open(file, nullptr, RcsVfileRead | RcsVfileWrite | RcsVfileKeepWritable, caseFold, e);
  if (e->Test()) return;
  if (RcsDelete(&f.archive, lbrRev, e))
    f.vfile.flags |= RcsVfileRemove;
  else if (!e->Test())
    RcsWriter(&f.archive, f.vfile.replacement, e);
  if (!e->Test()) f.vfile.Commit(e);
}
