// View lines and paths from arbitrary input: every line is matched and
// translated; the short lines that validate are also joined and
// disambiguated.
// Input: lines "<flag><left> <right>" up to an empty line, then paths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/maptable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= in.size() && lines.size() < 40) {
    size_t nl = in.find('\n', pos);
    if (nl == std::string::npos) nl = in.size();
    lines.push_back(in.substr(pos, nl - pos));
    pos = nl + 1;
  }

  MapTable all, valid;
  size_t i = 0;
  for (; i < lines.size() && !lines[i].empty() && i < 16; ++i) {
    std::string l = lines[i];
    MapFlag f = MapFlagMap;
    if (l[0] == '-') f = MapFlagUnmap;
    if (l[0] == '+') f = MapFlagOverlay;
    if (l[0] == '$') f = MapFlagHavemap;
    if (f != MapFlagMap) l.erase(0, 1);
    size_t sp = l.find(' ');
    std::string left = l.substr(0, sp);
    std::string right = sp == std::string::npos ? left : l.substr(sp + 1);
    StrRef lr(left.data(), static_cast<int>(left.size()));
    StrRef rr(right.data(), static_cast<int>(right.size()));
    all.Insert(lr, rr, f);
    // Joins of long many-wildcard lines are slow by nature (thousands of
    // lines, bounded by map.joinmax*); keep those inputs to translation.
    Error e;
    if (left.size() <= 48 && right.size() <= 48 && MapTable::Validate(lr, rr, &e))
      valid.Insert(lr, rr, f);
  }

  StrBuf out, back;
  Error e;
  (void)all.LimitError(&e);
  for (; i < lines.size(); ++i) {
    StrRef p(lines[i].data(), static_cast<int>(lines[i].size()));
    (void)MapTable::Match(p, p);
    if (all.Translate(LHS, p, out)) (void)all.Translate(RHS, out, back);
    (void)all.Translate(RHS, p, out);
  }

  MapTable* j = valid.Join(LHS, &valid, RHS);
  MapTable* k = valid.Join2(RHS, &valid, LHS);
  valid.Disambiguate();
  for (int n = 0; n < valid.Count(); ++n) {
    MapItem* m = valid.Get(n);
    (void)valid.Translate(LHS, m->Ths(LHS)->Text(), out);
  }
  MapStrings s;
  valid.Strings(LHS, s);
  delete j;
  delete k;
  return 0;
}
