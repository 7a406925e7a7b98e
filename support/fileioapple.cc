/*
 * Splits one incoming stream over two plain files and joins them again on reading. For writing,
 * the data entry goes straight to the data file while the combiner gathers the other entries,
 * which reach disk as the header only in Close. For reading, Open runs header and data through the
 * combiner, so Read touches neither file. Status, time, permission and removal calls go to both
 * files, the header's part mostly guarded by a check that it exists. Set must come first, since it
 * gives both files their paths.
 */
#include "support/fileioapple.h"

#include <vector>

#include "support/applefork.h"
#include "support/error.h"

namespace {

// Failures of this file class, outside the catalogue like the stream's own.
const ErrorId kReadHeader = {ErrorCode(E_FAILED, 0, 0, 0, 0), "Unable to read AppleDouble Header."};
const ErrorId kReadData = {ErrorCode(E_FAILED, 0, 0, 0, 0), "Unable to read AppleDouble Data."};
const ErrorId kWriteHeader = {ErrorCode(E_FAILED, 0, 0, 0, 0), "Unable to write AppleDouble Header."};

const char kHeaderPrefix = '%';

// Entry 1 of a stream being written goes straight to the data file.
class DataFileFork : public AppleFork {
 public:
  explicit DataFileFork(FileSys* f) : file(f), opened(false) {}
  bool WillHandle(unsigned int id) override { return id == AppleEntryData; }
  void WriteOpen(unsigned int, Error* e) override {
    file->Open(OpenWrite, e);
    // Set even when the open fails; Close looks at it only while e is clear.
    opened = true;
  }
  void Write(const char* buf, int len, Error* e) override { file->Write(buf, len, e); }
  void WriteClose(Error* e) override { file->Close(e); }

  FileSys* file;  // not owned
  bool opened;
};

// Notes whether a resource-fork entry carries bytes.
class ResourceProbe : public AppleFork {
 public:
  ResourceProbe() : inResource(false), found(false) {}
  bool WillHandle(unsigned int) override { return true; }
  // Opening an entry proves nothing: a resource entry of length 0 leaves found false, as only
  // Write with bytes sets it.
  void WriteOpen(unsigned int id, Error*) override { inResource = id == AppleEntryResource; }
  void Write(const char*, int len, Error*) override {
    if (inResource && len > 0) found = true;
  }
  void WriteClose(Error*) override { inResource = false; }
  bool inResource;
  bool found;
};

// Feeds the whole of an open file to a fork handler's Write (or to a
// splitter through the callback). False on a read error.
template <typename Sink>
bool Pump(FileSys* f, Error* e, Sink sink) {
  std::vector<char> buf(static_cast<size_t>(FileSys::BufferSize()));
  for (;;) {
    const int n = f->Read(buf.data(), static_cast<int>(buf.size()), e);
    if (n < 0 || e->Test()) return false;
    if (n == 0) return true;
    sink(buf.data(), n);
    // The sinks report through the same e, so a failed splitter or combiner stops the reading
    // here.
    if (e->Test()) return false;
  }
}

}  // namespace

FileIOApple::FileIOApple()
    : dataFile(new FileIOBinary),
      headerFile(new FileIOBinary),
      split(nullptr),
      combine(nullptr),
      dataFork(nullptr),
      isOpen(false) {}

FileIOApple::~FileIOApple() {
  // An object destroyed while open for write loses its gathered entries, because only Close writes
  // the header file.
  Release();
  delete dataFile;
  delete headerFile;
}

// Can run at any time, as deleting null does nothing. The splitter doesn't own its handlers
// (HasResourceFork gives it one on the stack), so all three are deleted here.
void FileIOApple::Release() {
  delete split;
  split = nullptr;
  delete combine;
  combine = nullptr;
  delete dataFork;
  dataFork = nullptr;
  isOpen = false;
}

void FileIOApple::HeaderPath(const StrPtr& p, StrBuf& out) {
  const char* t = p.Text();
  // For "dir/a.txt" leaf stops at 4, giving "dir/%a.txt"; without a slash it reaches 0, giving
  // "%a.txt".
  int leaf = p.Length();
  while (leaf > 0 && t[leaf - 1] != '/') --leaf;
  out.Clear();
  out.Append(t, static_cast<unsigned long>(leaf));
  out.Extend(kHeaderPrefix);
  out.Append(t + leaf, static_cast<unsigned long>(p.Length() - leaf));
  out.Terminate();
}

void FileIOApple::Set(const StrPtr& name) {
  FileSys::Set(name);
  dataFile->Set(name);
  StrBuf h;
  HeaderPath(name, h);
  headerFile->Set(h);
}

void FileIOApple::Open(FileOpenMode m, Error* e) {
  Release();
  mode = m;
  isOpen = true;
  combine = new AppleForkCombine;
  if (m == OpenWrite) {
    split = new AppleForkSplit;
    dataFork = new DataFileFork(dataFile);
    // No file is opened yet: the data file opens when the splitter meets entry 1.
    split->AddHandler(dataFork);
    split->AddHandler(combine);
    return;
  }
  // The header's entries, then the data file as entry 1 unless the header
  // carried one.
  AppleForkSplit headerSplit;
  headerSplit.AddHandler(combine);
  headerFile->Open(OpenRead, e);
  if (!e->Test())
    Pump(headerFile, e, [&](const char* b, int n) { headerSplit.Write(b, n, e); });
  headerFile->Close(e);
  headerSplit.Done(e);
  if (e->Test()) {
    e->Set(kReadHeader);
    // isOpen stays true after a failure, so a later Close still releases the handlers.
    return;
  }
  if (combine->HasDataFork()) return;
  dataFile->Open(OpenRead, e);
  // The data file has no entry framing of its own, so the open and close calls around its bytes
  // make it entry 1.
  combine->WriteOpen(AppleEntryData, e);
  if (!e->Test()) Pump(dataFile, e, [&](const char* b, int n) { combine->Write(b, n, e); });
  combine->WriteClose(e);
  dataFile->Close(e);
  if (e->Test()) e->Set(kReadData);
}

void FileIOApple::Write(const char* buf, int len, Error* e) {
  if (split) split->Write(buf, len, e);
}

int FileIOApple::Read(char* buf, int len, Error* e) {
  // While writing, the combiner holds entries meant for Close, which a read here would drain.
  if (!combine || mode != OpenRead) return 0;
  return combine->Read(buf, len, e);
}

void FileIOApple::Close(Error* e) {
  if (!isOpen) return;
  if (mode == OpenWrite && split) {
    // Finishes the splitting before opened is tested and the combiner is read.
    split->Done(e);
    DataFileFork* df = static_cast<DataFileFork*>(dataFork);
    // A stream without a data fork still leaves the (empty) file.
    if (!e->Test() && !df->opened) {
      dataFile->Open(OpenWrite, e);
      dataFile->Close(e);
    }
    if (!e->Test()) {
      headerFile->Open(OpenWrite, e);
      std::vector<char> buf(static_cast<size_t>(FileSys::BufferSize()));
      for (;;) {
        // Catches a failed header open before the first read, and a failed write before the next.
        if (e->Test()) break;
        const int n = combine->Read(buf.data(), static_cast<int>(buf.size()), e);
        if (n <= 0) break;
        headerFile->Write(buf.data(), n, e);
      }
      headerFile->Close(e);
      if (e->Test()) e->Set(kWriteHeader);
    }
    if (!e->Test()) {
      // Reached only when both files were written; a modTime of 0 leaves the times alone.
      if (modTime) ChmodTime(e);
      if (!e->Test()) Chmod(perms, e);
    }
  }
  Release();
}

int FileIOApple::Stat() {
  int flags = dataFile->Stat() | headerFile->Stat();
  // An empty data file with a resource fork is not an empty file.
  if ((flags & StatEmpty) && !(flags & (StatDirectory | StatSymlink)) && HasResourceFork())
    flags &= ~StatEmpty;
  return flags;
}

long long FileIOApple::StatModTime() {
  const long long a = dataFile->StatModTime();
  const long long b = headerFile->StatModTime();
  return a > b ? a : b;
}

void FileIOApple::Truncate(Error* e) {
  dataFile->Truncate(e);
  if (headerFile->Stat() & StatExists) headerFile->Truncate(e);
}

void FileIOApple::Unlink(Error* e) {
  dataFile->Unlink(e);
  if (headerFile->Stat() & StatExists) headerFile->Unlink(e);
}

void FileIOApple::Rename(FileSys* target, Error* e) {
  StrBuf targetHeader;
  HeaderPath(*target->Path(), targetHeader);
  dataFile->Rename(target, e);
  // When the data file could not move, the header stays too, keeping the pair under the old name.
  if (e && e->Test()) return;
  if (headerFile->Stat() & StatExists) {
    FileIOBinary t;
    t.Set(targetHeader);
    headerFile->Rename(&t, e);
  }
  // Cleared even if the header's rename failed, since the data file already has its new name.
  isTemp = 0;
}

void FileIOApple::Chmod(FilePerm perm, Error* e) {
  // The type set on this object is unknown to the inner file, whose mode depends on its own.
  dataFile->type = type;
  dataFile->Chmod(perm, e);
  if (headerFile->Stat() & StatExists) headerFile->Chmod(perm, e);
}

void FileIOApple::ChmodTime(Error* e) {
  // ChmodTime without a time argument works from each object's own modTime, so both need the copy.
  dataFile->modTime = modTime;
  headerFile->modTime = modTime;
  dataFile->ChmodTime(e);
  if (headerFile->Stat() & StatExists) headerFile->ChmodTime(e);
}

bool FileIOApple::HasOnlyPerm(FilePerm perm) {
  return dataFile->HasOnlyPerm(perm) && headerFile->HasOnlyPerm(perm);
}

bool FileIOApple::HasResourceFork() {
  if (!(headerFile->Stat() & StatExists)) return false;
  // A local error keeps read failures from the caller: the answer is then whatever was found
  // before the failure.
  Error e;
  ResourceProbe probe;
  AppleForkSplit s;
  s.AddHandler(&probe);
  headerFile->Open(OpenRead, &e);
  if (!e.Test()) Pump(headerFile, &e, [&](const char* b, int n) { s.Write(b, n, &e); });
  headerFile->Close(&e);
  return probe.found;
}
