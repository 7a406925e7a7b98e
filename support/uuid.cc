#include "support/uuid.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/strbuf.h"
#include "support/strops.h"

namespace {

bool Seed() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  std::srand(static_cast<unsigned>(getpid()) ^
             static_cast<unsigned>(static_cast<unsigned long long>(tv.tv_sec) * tv.tv_usec));
  return true;
}

// Function-local static: the seeding happens once even with several threads.
void SeedOnce() { static const bool seeded = Seed(); (void)seeded; }

}  // namespace

Uuid::Uuid() {
  SeedOnce();
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(std::rand());
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x4F) | 0x40);
}

void Uuid::Fmt(StrBuf* buf) const {
  // 8-4-4-4-12 digits.
  static const int kGroups[] = {4, 2, 2, 2, 6};
  int at = 0;
  for (int g : kGroups) {
    if (at) buf->Append("-");
    StrOps::OtoX(bytes + at, g, *buf);
    at += g;
  }
}

bool Uuid::operator==(const Uuid& o) const { return !std::memcmp(bytes, o.bytes, kBytes); }

bool Uuid::IsNil() const {
  for (std::uint8_t b : bytes)
    if (b) return false;
  return true;
}

void Uuid::Swap(Uuid& o) {
  std::uint8_t t[kBytes];
  std::memcpy(t, bytes, kBytes);
  std::memcpy(bytes, o.bytes, kBytes);
  std::memcpy(o.bytes, t, kBytes);
}

void Uuid::Fill(std::uint8_t value) { std::memset(bytes, value, kBytes); }
