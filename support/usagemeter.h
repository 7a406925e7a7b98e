// UsageMeter: the resources this process used between a start snapshot and
// now (CPU times, block and message counts, resident size, page faults), for
// command tracking. Owns its two snapshots; one thread at a time. The
// counters are the whole process's, so threads share one set.

#ifndef QX_SUPPORT_USAGEMETER_H
#define QX_SUPPORT_USAGEMETER_H

#include <sys/resource.h>

class StrBuf;

// Differences since the start except maxRss, which is the latest value.
struct UsageRecord {
  int valid;     // always 1
  int userMs;
  int systemMs;
  int blocksIn;
  int blocksOut;
  int msgsIn;
  int msgsOut;
  int maxRss;    // kilobytes
  int pageFaults;  // major faults
};

class UsageMeter {
 public:
  UsageMeter();

  void Start();
  UsageRecord Usage();
  // User plus system time in ms.
  int CpuTime();
  // Appends "U+Sus I+Oio R+Snet Mk Fpf " of the usage so far.
  void Text(StrBuf* buf);

 private:
  void Snap();

  struct rusage start;
  struct rusage latest;
};

#endif
