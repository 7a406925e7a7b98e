#include "server/db/btspill.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "server/db/dbjournalspill.h"
#include "support/error.h"

namespace {

DbJournalSpill* file = nullptr;
// Free slots by page size (a table's own page size may differ).
std::map<unsigned, std::vector<long long>>* freeSlots = nullptr;
unsigned long long inUse = 0;
pid_t owner = 0;

// A child forked while its parent had pages here must not write into the
// parent's file: it starts its own. The parent's descriptor is closed in
// the child only.
void Own() {
  const pid_t me = getpid();
  if (owner == me) return;
  owner = me;
  delete file;
  file = new DbJournalSpill("pagespill");
  delete freeSlots;
  freeSlots = new std::map<unsigned, std::vector<long long>>;
  inUse = 0;
}

}  // namespace

long long BTSpill::Put(const unsigned char* page, unsigned size, const char* what, Error* e) {
  Own();
  std::vector<long long>& slots = (*freeSlots)[size];
  const bool reused = !slots.empty();
  const long long at = reused ? slots.back() : file->Length();
  if (!file->Write(at, reinterpret_cast<const char*>(page), static_cast<int>(size), what, e)) {
    // A reused slot whose write failed stays free: nothing reads it.
    return -1;
  }
  if (reused) slots.pop_back();
  inUse += size;
  return at;
}

bool BTSpill::Get(long long slot, unsigned char* page, unsigned size, const char* what, Error* e) {
  Own();
  unsigned got = 0;
  errno = EIO;
  while (got < size) {
    const int n = file->Read(slot + got, reinterpret_cast<char*>(page) + got,
                             static_cast<int>(size - got));
    if (n <= 0) break;
    got += static_cast<unsigned>(n);
  }
  if (got == size) return true;
  e->Sys("read", what);
  return false;
}

void BTSpill::Free(long long slot, unsigned size) {
  Own();
  if (slot < 0 || inUse < size) return;
  inUse -= size;
  if (!inUse) {
    // Nothing waits in it: the file and its space go.
    file->Cut(0);
    freeSlots->clear();
    return;
  }
  (*freeSlots)[size].push_back(slot);
}

unsigned long long BTSpill::InUse() { return inUse; }
