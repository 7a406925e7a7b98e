#include "server/db/dbjournalspill.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "server/db/dbcrashpoint.h"
#include "support/error.h"
#include "support/iofault.h"

namespace {

// Spilled text is read back in blocks of this many bytes.
constexpr int kBlock = 1 << 20;

// A file of the table folder no other process can open, gone once closed.
int OpenNameless() {
  int fd;
  do fd = IoOpen(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // File systems without nameless files: a private name, dropped at once.
  char name[] = "db.spill.XXXXXX";
  fd = IoMkostemp(name, O_CLOEXEC);
  if (fd >= 0) IoUnlink(name);
  return fd;
}

}  // namespace

DbJournalSpill::~DbJournalSpill() { Cut(0); }

bool DbJournalSpill::Write(long long from, const char* text, int n, const char* what, Error* e) {
  name.Set(what);
  if (fd < 0) fd = OpenNameless();
  if (fd < 0) {
    e->Sys("open", what);
    return false;
  }
  if (DbFaultPoint(faultKind, "write", what, e)) return false;
  long long at = from;
  const long long end = from + n;
  while (at < end) {
    const ssize_t w = IoPwrite(fd, text + (at - from), static_cast<size_t>(end - at),
                               static_cast<off_t>(at), what);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      e->Sys("write", what);
      const int saved = errno;
      if (end > length && IoFtruncate(fd, static_cast<off_t>(length), what) < 0) {}
      errno = saved;
      return false;
    }
    at += w;
  }
  if (end > length) length = end;
  return true;
}

void DbJournalSpill::Cut(long long n) {
  if (fd < 0 || n >= length) return;
  if (n <= 0) {
    close(fd);
    fd = -1;
    length = 0;
    return;
  }
  // Should the cut fail, the bytes past n are still never read.
  if (IoFtruncate(fd, static_cast<off_t>(n), name.Text()) < 0) {}
  length = n;
}

int DbJournalSpill::Read(long long at, char* buf, int max) const {
  if (at >= length) return 0;
  if (length - at < max) max = static_cast<int>(length - at);
  for (;;) {
    const ssize_t n = IoPread(fd, buf, static_cast<size_t>(max), static_cast<off_t>(at), name.Text());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // shorter than what was written to it
    return n > 0 ? static_cast<int>(n) : -1;
  }
}

DbJournalPending::DbJournalPending(const DbJournalSpill* s, const StrPtr& t)
    : spill(s), tail(t.Text(), t.Length()) {}

int DbJournalPending::Next(const char** piece, Error* e) {
  if (spill && at < spill->Length()) {
    char* p = block.Length() ? block.Text() : block.Alloc(kBlock);
    const int n = spill->Read(at, p, kBlock);
    if (n <= 0) {
      e->Sys("read", spill->Name());
      return -1;
    }
    at += n;
    *piece = p;
    return n;
  }
  if (tailGiven) return 0;
  tailGiven = true;
  *piece = tail.Text();
  return tail.Length();
}
