// Line annotation: every line any revision of a file had, each with the
// range of revisions (and changes) that contain it, built from the
// revisions oldest first and the differences between neighbours.
// AnnotationSet holds one annotation per file of an integration history and
// credits lines of a target to the source lines they were integrated from.
// FileMultiMerge reads one revision back out of an annotation, written
// nowhere. An annotation owns its lines and the previous revision's file;
// a set owns its annotations; a FileMultiMerge borrows its annotation. One
// thread.

#ifndef QX_SERVER_DM_PROC_LINEANNOTATION_H
#define QX_SERVER_DM_PROC_LINEANNOTATION_H

#include <memory>
#include <vector>

#include "support/diffanalyze.h"
#include "support/filesys.h"
#include "support/strbuf.h"

class Error;
class LineAnnotation;

struct AnnotatedLine {
  // The longest text kept of a line.
  static constexpr int kMaxText = 10000;

  AnnotatedLine* next = nullptr;
  int lowerRev = 0;
  int upperRev = 0;
  int lowerChange = 0;
  int upperChange = 0;
  // The line of another file's annotation this one was integrated from.
  AnnotatedLine* credit = nullptr;
  StrBuf text;  // with its line end
  LineAnnotation* owner = nullptr;

  bool In(int rev) const { return lowerRev <= rev && rev <= upperRev; }
};

class LineAnnotation {
 public:
  explicit LineAnnotation(const StrPtr* diffFlags);
  ~LineAnnotation();
  LineAnnotation(const LineAnnotation&) = delete;
  LineAnnotation& operator=(const LineAnnotation&) = delete;

  // The next revision, oldest first; takes the file. A change below 1
  // means the revision number stands for it.
  void AddRevision(FileSys* file, int rev, int change, Error* e);
  // The next revision told by what it shares with the one before: the
  // runs of lines both hold (as a diff gives them, from the start of both
  // to their ends) and the text of its other lines in order. The one
  // before's text is then not held: a revision added by AddRevision after
  // it needs Previous first.
  void AddEdited(const Snake* same, const StrPtr& added, int rev, int change);
  // The text of the revision added last, for the diff of the next.
  void Previous(FileSys* file, Error* e);
  // Whether the next AddRevision needs Previous first.
  bool NeedsPrevious() const { return revisions && !prevSeq; }
  // The line at the cursor and its bounds (by change when byChange); the
  // lower one from the line its credits lead back to. Null at the end.
  AnnotatedLine* NextLine(int* lower, int* upper, StrRef* text, int byChange);
  void Rewind() { cursor = first; }

  AnnotatedLine* First() const { return first; }
  const DiffFlags& Flags() const { return flags; }

  int index;

 private:
  void DropPrevious();
  // The file's lines; null, e set and the file removed, on failure.
  std::unique_ptr<Sequence> Load(FileSys* file, Error* e);
  // Holds the revision's text for the next diff; false, e set and the
  // file removed, when it could not be read whole.
  bool Hold(std::unique_ptr<FileSys> file, std::unique_ptr<Sequence> seq, Error* e);
  // The revision just added is the previous one.
  void Added(int rev, int change);
  // Extends the lines of the previous revision in the runs and inserts
  // its others, text(l, out) giving line l of the new revision.
  template <class Text>
  void Merge(const Snake* same, Text text, int rev, int change);

  FileSys* prevFile;
  Sequence* prevSeq;
  int prevRev;
  int prevChange;
  int revisions = 0;
  AnnotatedLine* first;
  AnnotatedLine* cursor;
  DiffFlags flags;
};

class AnnotationSet {
 public:
  explicit AnnotationSet(const StrPtr* diffFlags);
  ~AnnotationSet();
  AnnotationSet(const AnnotationSet&) = delete;
  AnnotationSet& operator=(const AnnotationSet&) = delete;

  // Takes the annotation.
  void Add(const StrPtr* file, LineAnnotation* a);
  LineAnnotation* Find(const StrPtr& file) const;
  LineAnnotation* Get(int i) const;
  int Count() const { return static_cast<int>(entries.size()); }
  // The file of the line's annotation; null when it is not in the set.
  const StrPtr* NameOf(const AnnotatedLine* line) const;
  // Lines of to at toRev equal to lines of from at endRev that came in at
  // startRev or later, in an earlier change, are credited to them.
  void Credit(const StrPtr& from, int startRev, int endRev, const StrPtr& to, int toRev,
              Error* e);

 private:
  struct Entry {
    StrBuf file;
    LineAnnotation* annotation;
  };
  std::vector<Entry> entries;
  DiffFlags flags;
};

// The text of one revision of an annotation, read-only.
class FileMultiMerge : public FileSys {
 public:
  FileMultiMerge(LineAnnotation* a, int rev);

  void Open(FileOpenMode mode, Error* e) override;
  void Write(const char*, int, Error*) override {}
  int Read(char* buf, int len, Error* e) override;
  void Close(Error*) override {}
  int Stat() override { return 1; }
  long long StatModTime() override { return 0; }
  void Truncate(Error*) override {}
  void Unlink(Error*) override {}
  void Rename(FileSys*, Error*) override {}
  void Chmod(FilePerm, Error*) override {}
  void ChmodTime(Error*) override {}
  long long GetSize() override;
  // The diff engine goes back to lines it compares.
  void Seek(long long offset, Error* e) override;
  long long Tell() override;

 private:
  LineAnnotation* annotation;
  int rev;
  // The lines of the revision and where each starts, from Open.
  std::vector<AnnotatedLine*> lines;
  std::vector<long long> starts;
  size_t line;
  int offset;
};

#endif
