#include "server/dm/dmtservices.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "server/dm/dmtpool.h"
#include "support/error.h"
#include "support/msgdm.h"

namespace {

const char* const kServiceBits[] = {
    "db-read",          "db-write",      "db-replication", "bound-clients",
    "brokering",        "forwarding",    "file-replication", "file-cacheing",
    "rmt-depot",        "rmt-auth",      "rmt-change",     "rmt-journal",
};
const int kServiceBitCount = sizeof kServiceBits / sizeof kServiceBits[0];

struct Combination {
  const char* name;
  long long mask;
};

// Checked first, in this order.
const Combination kCombinations[] = {
    {"standard", 0x903},           {"replica", 0x045}, {"broker", 0x030},
    {"proxy", 0x0A0},              {"forwarding-replica", 0x0E5},
    {"build-server", 0x04D},       {"QXAUTH", 0x203},  {"QXCHANGE", 0x403},
};

// Every bit name and its separator.
char servicesText[256];

struct Release {
  const char* name;
  int level;
};

const Release kReleases[] = {
    {"97.1", 1},    {"97.2", 2},    {"97.3", 3},    {"98.1", 4},    {"98.2", 5},
    {"99.1", 6},    {"99.2", 8},    {"2000.1", 9},  {"2000.2", 50}, {"2001.1", 51},
    {"2002.1", 54}, {"2002.2", 55}, {"2003.1", 55}, {"2003.2", 56}, {"2004.1", 57},
    {"2004.2", 57}, {"2005.1", 57}, {"2005.2", 58}, {"2006.1", 59}, {"2006.2", 60},
    {"2007.1", 60}, {"2007.2", 61}, {"2007.3", 62}, {"2008.1", 63}, {"2008.2", 64},
    {"2009.1", 65}, {"2009.2", 66}, {"2010.1", 67}, {"2010.2", 68}, {"2011.1", 70},
    {"2012.1", 71},
};

// Whether text is exactly the decimal form of an int, and its value.
bool DecimalInt(const StrPtr& text, int& value) {
  long long v = StrPtr::Atoi64(text.Text());
  if (v < -2147483648LL || v > 2147483647LL) return false;
  StrBuf shown;
  shown << v;
  value = static_cast<int>(v);
  return shown.Length() == text.Length() && !std::memcmp(shown.Text(), text.Text(), text.Length());
}

}  // namespace

const StrPtr& DmtFmtServerServices(const long long* mask) {
  long long m;
  std::memcpy(&m, mask, sizeof m);
  for (const Combination& c : kCombinations)
    if (c.mask == m) return DmtStrRef(c.name);

  char* p = servicesText;
  for (int bit = 0; bit < kServiceBitCount; ++bit) {
    if (!(m & (1LL << bit))) continue;
    if (p != servicesText) *p++ = ',';
    std::strcpy(p, kServiceBits[bit]);
    p += std::strlen(p);
  }
  *p = 0;
  return DmtStrRef(servicesText);
}

void DmtScanServerServices(long long& mask, const StrPtr& text, Error* e) {
  StrBuf whole(text);
  for (const Combination& c : kCombinations) {
    if (whole == c.name) {
      mask = c.mask;
      return;
    }
  }
  mask = 0;
  for (int bit = 0; bit < kServiceBitCount; ++bit)
    if (std::strstr(whole.Text(), kServiceBits[bit])) mask |= 1LL << bit;
  if (!mask) e->Set(MsgDm::InvalidType) << "server services" << text;
}

void DmtScanMinClient(StrBuf& out, const StrPtr& text, int callerLevel, Error* e) {
  StrBuf whole(text);
  int number = 0;
  bool isNumber = DecimalInt(whole, number);
  const Release* match = nullptr;
  for (const Release& r : kReleases) {
    if (r.level <= 0) continue;
    if (whole == r.name || (isNumber && r.level == number)) {
      match = &r;
      break;
    }
  }
  if (!match) {
    e->Set(MsgDm::NoSuchRelease) << text;
    return;
  }
  if (callerLevel > 0 && callerLevel < match->level) {
    e->Set(MsgDm::ClientTooOld);
    return;
  }
  out.Clear();
  out << match->level;
}

void DmtFmtRelease(const StrPtr& level, StrBuf& out) {
  int n = StrBuf(level).Atoi();
  const char* name = "unknown";
  for (const Release& r : kReleases) {
    if (r.level == n) {
      name = r.name;
      break;
    }
  }
  out << name << ": " << n;
}

bool DmtCounterNumber(const StrPtr& text, long long* out) {
  if (!text.IsNumeric()) return false;
  errno = 0;
  *out = strtoll(text.Text(), nullptr, 10);
  return errno != ERANGE;
}
