#include "support/usagemeter.h"

#include <cstring>
#include <string>

#include "support/strbuf.h"

namespace {

int Ms(const struct timeval& now, const struct timeval& then) {
  return static_cast<int>((now.tv_usec - then.tv_usec) / 1000 + (now.tv_sec - then.tv_sec) * 1000);
}

void AppendInt(StrBuf* buf, long long v, const char* suffix) {
  buf->Append(std::to_string(v).c_str());
  buf->Append(suffix);
}

}  // namespace

UsageMeter::UsageMeter() {
  std::memset(&start, 0, sizeof start);
  std::memset(&latest, 0, sizeof latest);
}

void UsageMeter::Start() { getrusage(RUSAGE_SELF, &start); }

void UsageMeter::Snap() { getrusage(RUSAGE_SELF, &latest); }

UsageRecord UsageMeter::Usage() {
  Snap();
  UsageRecord r;
  r.valid = 1;
  r.userMs = Ms(latest.ru_utime, start.ru_utime);
  r.systemMs = Ms(latest.ru_stime, start.ru_stime);
  r.blocksIn = static_cast<int>(latest.ru_inblock - start.ru_inblock);
  r.blocksOut = static_cast<int>(latest.ru_oublock - start.ru_oublock);
  r.msgsIn = static_cast<int>(latest.ru_msgrcv - start.ru_msgrcv);
  r.msgsOut = static_cast<int>(latest.ru_msgsnd - start.ru_msgsnd);
  r.maxRss = static_cast<int>(latest.ru_maxrss);
  r.pageFaults = static_cast<int>(latest.ru_majflt - start.ru_majflt);
  return r;
}

int UsageMeter::CpuTime() {
  Snap();
  return Ms(latest.ru_utime, start.ru_utime) + Ms(latest.ru_stime, start.ru_stime);
}

void UsageMeter::Text(StrBuf* buf) {
  UsageRecord r = Usage();
  AppendInt(buf, r.userMs, "+");
  AppendInt(buf, r.systemMs, "us ");
  AppendInt(buf, r.blocksIn, "+");
  AppendInt(buf, r.blocksOut, "io ");
  AppendInt(buf, r.msgsIn, "+");
  AppendInt(buf, r.msgsOut, "net ");
  AppendInt(buf, r.maxRss, "k ");
  AppendInt(buf, r.pageFaults, "pf ");
}
