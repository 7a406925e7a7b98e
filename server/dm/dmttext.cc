#include "server/dm/dmttext.h"

#include <cstring>
#include <memory>

#include "server/dm/dmtpool.h"
#include "support/charset.h"
#include "support/charstep.h"
#include "support/error.h"
#include "support/mangle.h"
#include "support/md5.h"
#include "support/strops.h"

namespace {

constexpr int kDescShortMax = 128;
// Room for the longest character any stepper takes, for every character.
constexpr int kDescMaxCharBytes = 6;
char descShort[kDescShortMax * kDescMaxCharBytes + 1];

const char kPasswordMask[] = "******";

bool AsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void DmtMakeDepotPath(StrBuf& out, const StrPtr& name) {
  out.Set("//");
  out.Append(&name);
}

void DmtMakeDepotWildPath(StrBuf& out, const StrPtr& name) {
  DmtMakeDepotPath(out, name);
  out.Append("/...");
}

bool DmtIsNumericDepotPath(const StrBuf& path) {
  for (int i = 2; i < path.Length() && path[i] != '/'; ++i)
    if (path[i] < '0' || path[i] > '9') return false;
  return true;
}

bool DmtSameDepot(const StrPtr& a, const StrPtr& b) {
  StrBuf da, db;
  StrOps::GetDepotName(a.Text(), da);
  StrOps::GetDepotName(b.Text(), db);
  return da.Length() && db.Length() && da.Length() == db.Length() &&
         !std::memcmp(da.Text(), db.Text(), da.Length());
}

const StrPtr& DmtSkipThree(const StrPtr& s) {
  if (s.Length() > 3) return DmtStrRef(s.Text() + 3, s.Length() - 3);
  return DmtStrRef(s.Text(), s.Length());
}

void DmtEscapePositionals(StrBuf& s) {
  StrBuf out;
  for (int i = 0; i < s.Length(); ++i) {
    if (s[i] == '%' && i + 1 < s.Length() && s[i + 1] >= '0' && s[i + 1] <= '9') out.Extend('%');
    out.Extend(s.Text()[i]);
  }
  out.Terminate();
  s.Set(out);
}

const StrPtr& DmtFmtDescShort(const StrPtr& desc, int n) {
  int limit = n > kDescShortMax ? kDescShortMax : n;
  char* out = descShort;
  char* outEnd = descShort + sizeof descShort - 1;
  const char* end = desc.End();
  if (desc.Length() > 0) {
    std::unique_ptr<CharStep> step(CharStep::Create(desc.Text(), GlobalCharSet::globCharSet));
    while (--limit > 0) {
      char* c = step->Ptr();
      if (c >= end || !*c) break;
      char* next = step->Next();
      if (next > end || out + (next - c) > outEnd) break;
      if (next - c == 1 && AsciiSpace(*c)) {
        *out++ = ' ';
      } else {
        std::memcpy(out, c, next - c);
        out += next - c;
      }
    }
  }
  *out = 0;
  return DmtStrRef(descShort, static_cast<int>(out - descShort));
}

int DmtExceedsCharLimit(const StrPtr& text, int n) {
  // No character is shorter than a byte.
  if (text.Length() <= n) return 0;
  return StrOps::CharCnt(text) > n;
}

namespace {

void KeyedMangle(Mangle& mangle, const StrPtr& serverKey) {
  int values[Mangle::KeyTableSize];
  Mangle::DefaultKeyTable(values);
  for (int i = 0; i < Mangle::KeyTableSize && i < serverKey.Length(); ++i)
    values[i] = static_cast<signed char>(serverKey.Text()[i]);
  mangle.SetKeyTable(values);
}

}  // namespace

void DmtSetPassword(StrBuf& stored, const StrPtr& value, const StrPtr& user) {
  DmtSetPassword(stored, value, user, StrRef(""));
}

void DmtSetPassword(StrBuf& stored, const StrPtr& value, const StrPtr& user,
                    const StrPtr& serverKey) {
  stored.Set(value);
  if (stored == kPasswordMask) return;
  if (stored.Length() && !StrOps::IsDigest(stored)) {
    MD5 md5;
    md5.Update(stored);
    StrBuf digest;
    md5.Final(digest);
    stored.Set(digest);
  }
  // An empty password has nothing to scramble and stays empty.
  Mangle mangle;
  KeyedMangle(mangle, serverKey);
  Error e;
  StrBuf scrambled;
  mangle.DoIt(stored, user, scrambled, 0, 1, &e);
  if (!e.Test()) stored.Set(scrambled);
}

void DmtRecoverPassword(const StrPtr& stored, const StrPtr& user, const StrPtr& serverKey,
                        StrBuf& out, Error* e) {
  Mangle mangle;
  KeyedMangle(mangle, serverKey);
  mangle.DoIt(stored, user, out, 1, 1, e);
}

const StrPtr& DmtMaskPassword(const StrBuf& pw) {
  return pw.Length() ? DmtStrRef(kPasswordMask) : DmtStrRef(pw.Text(), 0);
}

void DmtSetPasswordMask(StrBuf& out) { out.Set(kPasswordMask); }
