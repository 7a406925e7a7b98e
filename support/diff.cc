#include "support/diff.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/error.h"
#include "support/iofault.h"
#include "support/strbuf.h"

namespace {

constexpr int kDefaultContext = 3;
constexpr int kCopyBlock = 1024;

// Writes bytes with the three markup characters escaped.
void WriteEscaped(FILE* out, const char* p, int n) {
  const char* run = p;
  for (const char* q = p; q < p + n; ++q) {
    const char* esc = *q == '&' ? "&amp;" : *q == '<' ? "&lt;" : *q == '>' ? "&gt;" : nullptr;
    if (!esc) continue;
    std::fwrite(run, 1, q - run, out);
    std::fputs(esc, out);
    run = q + 1;
  }
  std::fwrite(run, 1, p + n - run, out);
}

}  // namespace

Diff::Diff()
    : lineType(LineLf), newline("\n"), fast(0), seqA(nullptr), seqB(nullptr), out(nullptr),
      analysis(nullptr), flags(nullptr), closeOut(0), outFile(nullptr), editCount(0) {}

Diff::~Diff() {
  delete analysis;
  delete seqA;
  delete seqB;
  DropOutput();
}

void Diff::DropOutput() {
  Error ignored;
  CloseOutput(&ignored);
}

void Diff::SetOutput(FILE* f) {
  DropOutput();
  out = f;
  lineType = LineLf;
  newline = "\n";
}

void Diff::SetOutput(const char* path, Error* e) {
  // Through the file layer, as every write of the server is.
  const int fd = IoOpen(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  FILE* f = fd >= 0 ? IoFdopen(fd, path) : nullptr;
  if (!f) {
    const int err = errno;
    if (fd >= 0) close(fd);
    errno = err;
    e->Sys("write", path);
    return;
  }
  SetOutput(f);
  closeOut = 1;
}

void Diff::SetOutput(FileSys* f, Error* e) {
  f->Open(OpenWrite, e);
  if (e->Test()) return;
  int fd = f->GetFd() >= 0 ? dup(f->GetFd()) : -1;
  FILE* s = fd >= 0 ? IoFdopen(fd, f->Path()->Text()) : nullptr;
  if (!s) {
    if (fd >= 0) close(fd);
    e->Sys("write", *f->Path());
    Error ce;
    f->Close(&ce);
    return;
  }
  SetOutput(s);
  closeOut = 1;
  outFile = f;
}

void Diff::CloseOutput(Error* e) {
  if (!closeOut) return;
  int bad = std::fflush(out) != 0 || std::ferror(out);
  if (bad && !e->IsError()) {
    if (!errno) errno = EIO;
    e->Sys("write", "diff");
  }
  std::fclose(out);
  out = nullptr;
  closeOut = 0;
  if (outFile) {
    Error ce;
    outFile->Close(e->IsError() ? &ce : e);
    outFile = nullptr;
  }
}

void Diff::SetInput(FileSys* fa, FileSys* fb, const DiffFlags& f, Error* e) {
  delete analysis;
  delete seqA;
  delete seqB;
  analysis = nullptr;
  seqB = nullptr;
  flags = &f;
  seqA = new Sequence(fa, f, e);
  if (e->Test()) return;
  seqB = new Sequence(fb, f, e);
  if (e->Test()) return;
  analysis = new DiffAnalyze(seqA, seqB, fast);
}

void Diff::DiffWithFlags(const DiffFlags& f) {
  switch (f.type) {
    case DiffFlags::Normal: DiffNorm(); break;
    case DiffFlags::Context: DiffContext(f.contextCount); break;
    case DiffFlags::Unified: DiffUnified(f.contextCount); break;
    case DiffFlags::Rcs: DiffRcs(); break;
    case DiffFlags::HTML: DiffHTML(); break;
    case DiffFlags::Summary: DiffSummary(); break;
    default: break;
  }
}

void Diff::Walker(const char* prefix, Sequence* s, int from, int to, bool escape) {
  if (from >= to) return;
  s->SeekLine(from);
  bool nl = true;
  for (int l = from; l < to; ++l) {
    std::fputs(prefix, out);
    if (!escape) {
      nl = s->Dump(out, l, l + 1, lineType);
      continue;
    }
    char buf[kCopyBlock];
    for (int line = l; line < l + 1;) {
      int n = s->CopyLines(line, l + 1, buf, sizeof buf, lineType);
      if (n <= 0) break;
      WriteEscaped(out, buf, n);
      nl = buf[n - 1] == '\n';
    }
  }
  // The forms that patch reads end such a line with the marker, or the
  // next header would run on from it.
  bool marked = flags && (flags->type == DiffFlags::Unified || flags->type == DiffFlags::Context);
  if (!nl && marked) std::fputs("\n\\ No newline at end of file\n", out);
}

void Diff::DiffNorm() {
  if (!analysis) return;
  for (Snake* p = analysis->GetSnake(); p && p->next; p = p->next) {
    Snake* q = p->next;
    bool del = p->u < q->x, add = p->v < q->y;
    if (!del && !add) continue;
    int i = p->u, j = p->v;
    char cmd;
    if (del && add) {
      cmd = 'c';
      ++i;
      ++j;
    } else if (del) {
      cmd = 'd';
      ++i;
    } else {
      cmd = 'a';
      ++j;
    }
    std::fprintf(out, "%d", i);
    if (i < q->x) std::fprintf(out, ",%d", q->x);
    std::fprintf(out, "%c%d", cmd, j);
    if (j < q->y) std::fprintf(out, ",%d", q->y);
    std::fputs(newline, out);
    Walker("< ", seqA, p->u, q->x);
    if (cmd == 'c') {
      std::fputs("---", out);
      std::fputs(newline, out);
    }
    Walker("> ", seqB, p->v, q->y);
  }
}

namespace {
// The last snake of the hunk that starts at s.
Snake* HunkEnd(Snake* s, int c) {
  Snake* e = s->next;
  while (e->next && e->u - e->x <= 2 * c) e = e->next;
  return e;
}
}  // namespace

void Diff::DiffContext(int c) {
  if (!analysis) return;
  if (c <= 0) c = kDefaultContext;
  const int nA = seqA->Lines(), nB = seqB->Lines();
  for (Snake* s = analysis->GetSnake(); s && s->next;) {
    Snake* e = HunkEnd(s, c);
    int a0 = std::max(s->u - c, 0), b0 = std::max(s->v - c, 0);
    int a1 = std::min(e->x + c, nA), b1 = std::min(e->y + c, nB);
    std::fputs("***************", out);
    std::fputs(newline, out);
    std::fprintf(out, "*** %d,%d ****", a0 + 1, a1);
    std::fputs(newline, out);
    int a = a0;
    bool any = false;
    for (Snake* p = s; p != e; p = p->next) {
      Snake* q = p->next;
      if (p->u >= q->x) continue;
      Walker("  ", seqA, a, p->u);
      Walker(p->v < q->y ? "! " : "- ", seqA, p->u, q->x);
      a = q->x;
      any = true;
    }
    if (any) Walker("  ", seqA, a, a1);
    std::fprintf(out, "--- %d,%d ----", b0 + 1, b1);
    std::fputs(newline, out);
    int b = b0;
    any = false;
    for (Snake* p = s; p != e; p = p->next) {
      Snake* q = p->next;
      if (p->v >= q->y) continue;
      Walker("  ", seqB, b, p->v);
      Walker(p->u < q->x ? "! " : "+ ", seqB, p->v, q->y);
      b = q->y;
      any = true;
    }
    if (any) Walker("  ", seqB, b, b1);
    s = e;
  }
}

void Diff::DiffUnified(int c) {
  if (!analysis) return;
  if (c <= 0) c = kDefaultContext;
  const int nA = seqA->Lines(), nB = seqB->Lines();
  for (Snake* s = analysis->GetSnake(); s && s->next;) {
    Snake* e = HunkEnd(s, c);
    int a0 = std::max(s->u - c, 0), b0 = std::max(s->v - c, 0);
    int a1 = std::min(e->x + c, nA), b1 = std::min(e->y + c, nB);
    std::fprintf(out, "@@ -%d,%d +%d,%d @@", a0 + 1, a1 - a0, b0 + 1, b1 - b0);
    std::fputs(newline, out);
    int a = a0;
    for (Snake* p = s; p != e; p = p->next) {
      Snake* q = p->next;
      Walker(" ", seqA, a, p->u);
      Walker("-", seqA, p->u, q->x);
      Walker("+", seqB, p->v, q->y);
      a = q->x;
    }
    Walker(" ", seqA, a, a1);
    s = e;
  }
}

void Diff::DiffRcs() {
  if (!analysis) return;
  for (Snake* p = analysis->GetSnake(); p && p->next; p = p->next) {
    Snake* q = p->next;
    if (p->u < q->x) {
      std::fprintf(out, "d%d %d", p->u + 1, q->x - p->u);
      std::fputs(newline, out);
      ++editCount;
    }
    if (p->v < q->y) {
      std::fprintf(out, "a%d %d", q->x, q->y - p->v);
      std::fputs(newline, out);
      ++editCount;
      Walker("", seqB, p->v, q->y);
    }
  }
}

void Diff::DiffHTML() {
  if (!analysis) return;
  for (Snake* p = analysis->GetSnake(); p && p->next; p = p->next) {
    Snake* q = p->next;
    Walker("", seqA, p->x, p->u, true);
    std::fputs("<font color=red>", out);
    Walker("", seqA, p->u, q->x, true);
    std::fputs("</font><font color=blue>", out);
    Walker("", seqB, p->v, q->y, true);
    std::fputs("</font>", out);
  }
}

void Diff::DiffSummary() {
  if (!analysis) return;
  int addChunks = 0, addLines = 0, delChunks = 0, delLines = 0, chgChunks = 0, chgDel = 0, chgAdd = 0;
  for (Snake* p = analysis->GetSnake(); p && p->next; p = p->next) {
    Snake* q = p->next;
    int del = q->x - p->u, add = q->y - p->v;
    if (del && add) {
      ++chgChunks;
      chgDel += del;
      chgAdd += add;
    } else if (del) {
      ++delChunks;
      delLines += del;
    } else if (add) {
      ++addChunks;
      addLines += add;
    }
  }
  std::fprintf(out, "add %d chunks %d lines\ndeleted %d chunks %d lines\nchanged %d chunks %d / %d lines\n",
               addChunks, addLines, delChunks, delLines, chgChunks, chgDel, chgAdd);
}

void Diff::DiffUnifiedDeleteFile(FileSys* f, Error* e) {
  // ReadLine hands a long line over in pieces that end without LF; such a
  // piece continues the line rather than starting another.
  StrBuf line;
  int count = 0;
  bool open = false;
  for (int r; (r = f->ReadLine(&line, e)) != 0 && !e->Test();) {
    open = r < 0;
    if (!open) ++count;
  }
  if (open) ++count;
  if (e->Test()) {
    e->Clear();
    return;
  }
  f->Seek(0, e);
  if (e->Test()) {
    e->Clear();
    return;
  }
  std::fprintf(out, "@@ -1,%d +1,0 @@\n", count);
  open = false;
  for (int r; (r = f->ReadLine(&line, e)) != 0 && !e->Test();) {
    if (!open) std::fputc('-', out);
    std::fwrite(line.Text(), 1, line.Length(), out);
    open = r < 0;
    if (!open) std::fputc('\n', out);
  }
  if (open) std::fputc('\n', out);
  e->Clear();
}
