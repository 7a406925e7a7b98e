/*
 * Keeps every line a file ever had in one linked list and widens a line's range for as long as
 * later revisions still hold it. Revisions after the first go through Merge, which follows the
 * runs shared with the revision before, stretches surviving lines and links new ones in between;
 * dropped lines stay with their old upper bound. Crediting reads two annotations back as files,
 * diffs them and points target lines at earlier source lines. NextLine follows those pointers when
 * it reports a lower bound.
 */
#include "server/dm/proc/lineannotation.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "support/error.h"
#include "support/msgsupp.h"

namespace {

// The lines of the annotation that belong to rev, in file order.
std::vector<AnnotatedLine*> LinesOf(LineAnnotation* a, int rev) {
  // Entry i is line i of the revision, counted from 0 as the diff does; Credit and FileMultiMerge
  // index by it.
  std::vector<AnnotatedLine*> out;
  for (AnnotatedLine* l = a->First(); l; l = l->next)
    if (l->In(rev)) out.push_back(l);
  return out;
}

// The line whose lower bound a line reports: the one its credits lead to.
const AnnotatedLine* Origin(const AnnotatedLine* l) {
  // Credits always go to an earlier change, so the chain ends; the bound
  // only guards against a set built wrongly.
  for (int i = 0; l->credit && i < 1000000; ++i) l = l->credit;
  return l;
}

// A line first held by rev, without its text.
AnnotatedLine* NewLine(LineAnnotation* owner, int rev, int change) {
  AnnotatedLine* n = new AnnotatedLine;
  n->lowerRev = n->upperRev = rev;
  n->lowerChange = n->upperChange = change;
  n->owner = owner;
  return n;
}

}  // namespace

LineAnnotation::LineAnnotation(const StrPtr* diffFlags)
    : index(0),
      prevFile(nullptr),
      prevSeq(nullptr),
      prevRev(0),
      prevChange(0),
      first(nullptr),
      cursor(nullptr) {
  flags.Init(diffFlags);
}

LineAnnotation::~LineAnnotation() {
  DropPrevious();
  while (first) {
    AnnotatedLine* n = first->next;
    delete first;
    first = n;
  }
}

// The sequence reads through the file, so it is deleted first.
void LineAnnotation::DropPrevious() {
  delete prevSeq;
  prevSeq = nullptr;
  if (prevFile) {
    prevFile->Cleanup();
    delete prevFile;
  }
  prevFile = nullptr;
}

// Walks old lines and runs together. From A B C to A X C the runs are A and C: A is extended, B
// passed over unchanged, X inserted and C extended, which leaves A B X C. Nothing is inserted
// after the last run, so lines added at the end need a closing run there, even one of no lines.
template <class Text>
void LineAnnotation::Merge(const Snake* same, Text text, int rev, int change) {
  // The position after which lines are inserted, and the live lines:
  // those the previous revision holds.
  AnnotatedLine** link = &first;
  auto pass = [&](int count, bool extend) {
    while (count > 0 && *link) {
      AnnotatedLine* n = *link;
      // Only lines the previous revision held count; longer dead ones are stepped over for free.
      // Neighbouring revisions therefore need different changes, or lines dropped by the later one
      // would still look live.
      if (n->upperChange == prevChange) {
        if (extend) {
          n->upperRev = rev;
          n->upperChange = change;
        }
        --count;
      }
      link = &n->next;
    }
  };
  for (const Snake* s = same; s; s = s->next) {
    pass(s->u - s->x, true);
    if (!s->next) break;
    pass(s->next->x - s->u, false);
    for (int l = s->v; l < s->next->y; ++l) {
      AnnotatedLine* n = NewLine(this, rev, change);
      text(l, &n->text);
      n->next = *link;
      *link = n;
      link = &n->next;
    }
  }
}

void LineAnnotation::AddRevision(FileSys* file, int rev, int change, Error* e) {
  if (change < 1) change = rev;
  std::unique_ptr<FileSys> owned(file);
  std::unique_ptr<Sequence> seq = Load(file, e);
  if (!seq) return;

  auto text = [&](int l, StrBuf* out) {
    long long length = std::min<long long>(seq->Length(l), AnnotatedLine::kMaxText);
    seq->SeekLine(l);
    out->Clear();
    long long got = seq->File()->Memcpy(out->Alloc(static_cast<int>(length)), length);
    out->SetLength(static_cast<int>(got));
    out->Terminate();
  };
  // With no previous text held, every line is taken as new and put at the end of the list. After
  // AddEdited without Previous, unchanged lines would thus be listed twice.
  if (!prevSeq) {
    AnnotatedLine** link = &first;
    while (*link) link = &(*link)->next;
    for (int l = 0; l < seq->Lines(); ++l) {
      AnnotatedLine* n = NewLine(this, rev, change);
      text(l, &n->text);
      *link = n;
      link = &(*link)->next;
    }
  } else {
    DiffAnalyze diff(prevSeq, seq.get(), 0);
    Merge(diff.GetSnake(), text, rev, change);
  }
  if (Hold(std::move(owned), std::move(seq), e)) Added(rev, change);
}

std::unique_ptr<Sequence> LineAnnotation::Load(FileSys* file, Error* e) {
  std::unique_ptr<Sequence> seq(new Sequence(file, flags, e));
  if (!e->Test()) return seq;
  seq.reset();
  file->Cleanup();
  return nullptr;
}

bool LineAnnotation::Hold(std::unique_ptr<FileSys> file, std::unique_ptr<Sequence> seq, Error* e) {
  // Reads made during the diff leave their failure on the file, so it is checked here, once the
  // text has been used.
  if (seq->File()->error.Test()) {
    *e = seq->File()->error;
    seq.reset();
    file->Cleanup();
    return false;
  }
  DropPrevious();
  prevSeq = seq.release();
  prevFile = file.release();
  return true;
}

// Merge tells live lines by prevChange, so this has to follow each revision merged. It also sends
// the cursor back to the first line.
void LineAnnotation::Added(int rev, int change) {
  prevRev = rev;
  prevChange = change;
  ++revisions;
  cursor = first;
}

void LineAnnotation::AddEdited(const Snake* same, const StrPtr& added, int rev, int change) {
  if (change < 1) change = rev;
  const char* at = added.Text();
  const char* end = at + added.Length();
  Merge(
      same,
      [&](int, StrBuf* out) {
        // Merge asks for new lines in ascending order, so the line number can be ignored and the
        // text consumed from the front. A last line without a newline runs to the end; once the
        // text is used up, further lines come out empty.
        const char* nl = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
        const char* next = nl ? nl + 1 : end;
        out->Set(at, static_cast<int>(std::min<long long>(next - at, AnnotatedLine::kMaxText)));
        // Moves past the whole line even when only its first kMaxText bytes were kept.
        at = next;
      },
      rev, change);
  // The text held is now one revision behind; dropping it makes NeedsPrevious true.
  DropPrevious();
  Added(rev, change);
}

void LineAnnotation::Previous(FileSys* file, Error* e) {
  std::unique_ptr<FileSys> owned(file);
  std::unique_ptr<Sequence> seq = Load(file, e);
  if (!seq) return;
  Hold(std::move(owned), std::move(seq), e);
}

AnnotatedLine* LineAnnotation::NextLine(int* lower, int* upper, StrRef* text, int byChange) {
  AnnotatedLine* l = cursor;
  if (!l) return nullptr;
  // A line from change 40 credited to one from change 12 reports 12 as its lower bound and keeps
  // its own upper one. Without byChange the lower number is then a revision of the credited file,
  // not of this one.
  const AnnotatedLine* origin = Origin(l);
  *lower = byChange ? origin->lowerChange : origin->lowerRev;
  *upper = byChange ? l->upperChange : l->upperRev;
  text->Set(l->text.Text(), l->text.Length());
  cursor = l->next;
  return l;
}

AnnotationSet::AnnotationSet(const StrPtr* diffFlags) { flags.Init(diffFlags); }

AnnotationSet::~AnnotationSet() {
  for (Entry& e : entries) delete e.annotation;
}

void AnnotationSet::Add(const StrPtr* file, LineAnnotation* a) {
  // NameOf finds the entry by this position, so entries must not be reordered or removed.
  a->index = Count();
  entries.push_back(Entry{StrBuf(*file), a});
}

LineAnnotation* AnnotationSet::Find(const StrPtr& file) const {
  for (const Entry& e : entries)
    if (e.file == file) return e.annotation;
  return nullptr;
}

LineAnnotation* AnnotationSet::Get(int i) const {
  return i >= 0 && i < Count() ? entries[static_cast<size_t>(i)].annotation : nullptr;
}

const StrPtr* AnnotationSet::NameOf(const AnnotatedLine* line) const {
  if (!line || !line->owner) return nullptr;
  const Entry* e = nullptr;
  if (line->owner->index >= 0 && line->owner->index < Count())
    e = &entries[static_cast<size_t>(line->owner->index)];
  // An annotation never added to a set still has index 0 and would pass for the first entry
  // without this comparison.
  return e && e->annotation == line->owner ? &e->file : nullptr;
}

void AnnotationSet::Credit(const StrPtr& from, int startRev, int endRev, const StrPtr& to,
                           int toRev, Error* e) {
  LineAnnotation* source = Find(from);
  LineAnnotation* target = Find(to);
  if (!source || !target) return;
  FileMultiMerge sf(source, endRev);
  FileMultiMerge tf(target, toRev);
  Error re;
  Sequence ss(&sf, flags, &re);
  if (re.Test()) return;
  Sequence ts(&tf, flags, &re);
  if (re.Test()) return;
  DiffAnalyze diff(&ss, &ts, 0);
  std::vector<AnnotatedLine*> rs = LinesOf(source, endRev);
  std::vector<AnnotatedLine*> tl = LinesOf(target, toRev);
  for (Snake* s = diff.GetSnake(); s; s = s->next) {
    for (int i = 0; i < s->u - s->x; ++i) {
      size_t a = static_cast<size_t>(s->x + i), b = static_cast<size_t>(s->y + i);
      if (a >= rs.size() || b >= tl.size()) break;
      AnnotatedLine* r = rs[a];
      AnnotatedLine* t = tl[b];
      // The source line must be from a strictly earlier change, which is what keeps chains of
      // credits from forming a loop.
      if (r->lowerRev < startRev || r->lowerChange >= t->lowerChange) continue;
      // The earliest source wins whatever the order of calls: a line credited to change 20 moves
      // to one from 12 but not to one from 30. On a tie the later call wins.
      if (t->credit && t->credit->lowerChange < r->lowerChange) continue;
      t->credit = r;
    }
  }
  (void)e;
}

FileMultiMerge::FileMultiMerge(LineAnnotation* a, int rev)
    : annotation(a), rev(rev), line(0), offset(0) {
  type = FileText;
}

void FileMultiMerge::Open(FileOpenMode mode, Error* e) {
  if (mode == OpenWrite) e->Set(MsgSupp::FileMultiMergeWrite);
  lines = LinesOf(annotation, rev);
  // Holds one entry more than lines, the last being the total size: lines of 3 and 5 bytes give 0,
  // 3, 8.
  starts.assign(1, 0);
  for (AnnotatedLine* l : lines) starts.push_back(starts.back() + l->text.Length());
  line = 0;
  offset = 0;
}

int FileMultiMerge::Read(char* buf, int len, Error*) {
  int n = 0;
  while (n < len && line < lines.size()) {
    const StrBuf& t = lines[line]->text;
    int take = std::min(len - n, t.Length() - offset);
    memcpy(buf + n, t.Text() + offset, static_cast<size_t>(take));
    n += take;
    offset += take;
    if (offset >= t.Length()) {
      ++line;
      offset = 0;
    }
  }
  return n;
}

// Adds up the annotation itself and not starts, so it also works before Open.
long long FileMultiMerge::GetSize() {
  long long size = 0;
  for (AnnotatedLine* l = annotation->First(); l; l = l->next)
    if (l->In(rev)) size += l->text.Length();
  return size;
}

void FileMultiMerge::Seek(long long to, Error*) {
  if (starts.empty()) return;
  if (to < 0) to = 0;
  if (to >= starts.back()) {
    line = lines.size();
    offset = 0;
    return;
  }
  // The last line starting at or before the offset.
  size_t l = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), to) - starts.begin()) - 1;
  line = l;
  offset = static_cast<int>(to - starts[l]);
}

long long FileMultiMerge::Tell() {
  if (starts.empty()) return 0;
  return (line < lines.size() ? starts[line] : starts.back()) + offset;
}
