// Searches, filters and small container helpers over record lists (VDict)
// and the predicates they take. Nothing here keeps state, reports or
// throws; every predicate refuses a null record. A record carries message
// codes as decimal text in "code" or in "code0", "code1" ... (a numbered
// list ends at its first missing index).

#ifndef QX_SANDBOX_LISTUTIL_H
#define QX_SANDBOX_LISTUTIL_H

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sandbox/pdict.h"
#include "sandbox/strops.h"
#include "support/errorid.h"

namespace API {
namespace Util {

// Code predicates, on one code number.
struct CodeIs {
  explicit CodeIs(const ErrorId& id) : id(id) {}
  bool operator()(int code) const { return code == id.code; }
  ErrorId id;
};

struct CodeSeverityAtLeast {
  explicit CodeSeverityAtLeast(int minimum) : minimum(minimum) {}
  bool operator()(int code) const {
    return static_cast<int>(static_cast<unsigned>(code) >> 28) >= minimum;
  }
  int minimum;
};

// A record predicate from a code predicate: "code" first, then each of
// "code0", "code1" ... in turn; a value that is no number reads as 0.
template <class P>
struct FindCodeIfT {
  explicit FindCodeIfT(P pred) : pred(pred) {}
  bool operator()(const PDict& d) const {
    if (!d) return false;
    if (const StrPtr* code = d->GetVar("code"))
      if (pred(std::atoi(code->Text()))) return true;
    const StrRef base("code");
    for (int i = 0; const StrPtr* code = d->GetVar(base, i); ++i)
      if (pred(std::atoi(code->Text()))) return true;
    return false;
  }
  P pred;
};

template <class P>
FindCodeIfT<P> FindCodeIf(P pred) {
  return FindCodeIfT<P>(pred);
}

// Every variable of the pattern is in the record with the same bytes; false
// when either is null.
bool ContainsAllVars(const PDict& pattern, const PDict& d);

struct BB {
  explicit BB(const PDict& pattern) : pattern(pattern) {}
  bool operator()(const PDict& d) const { return ContainsAllVars(pattern, d); }
  PDict pattern;
};

struct DictContainsKey {
  explicit DictContainsKey(const char* key) : key(key) {}
  bool operator()(const PDict& d) const { return d && d->GetVar(key); }
  const char* key;
};

struct HasKeyValue {
  HasKeyValue(const char* key, const std::string& value) : key(key), value(value) {}
  bool operator()(const PDict& d) const {
    const StrPtr* v = d ? d->GetVar(key) : nullptr;
    return v && StrOps::FromStrBuf(*v) == value;
  }
  const char* key;
  std::string value;
};

// Appends the accepted records in order after what the output holds.
template <class Pred>
void PushBackIf(const VDict& in, VDict& out, Pred pred) {
  for (const PDict& d : in)
    if (pred(d)) out.push_back(d);
}

template <class Pred>
VDict ExtractIf(const VDict& in, Pred pred) {
  VDict out;
  PushBackIf(in, out, pred);
  return out;
}

// Takes the accepted records out of the list, both parts keeping their order.
template <class Pred>
VDict MoveIf(VDict& list, Pred pred) {
  auto rest = std::stable_partition(list.begin(), list.end(), pred);
  VDict moved(list.begin(), rest);
  list.erase(list.begin(), rest);
  return moved;
}

// The non-empty "data" of the accepted records, joined by newlines.
template <class Pred>
StrBuf ConcatData(const VDict& in, Pred pred) {
  StrBuf out;
  const StrRef newline("\n");
  for (const PDict& d : in) {
    if (!pred(d)) continue;
    const StrPtr* data = d->GetVar("data");
    if (data && data->Length()) StrOps::AppendSep(out, *data, newline);
  }
  return out;
}

// The first value that is not empty; a null pointer counts as empty.
inline std::string FirstOfText(const std::string& s) { return s; }
inline std::string FirstOfText(const char* s) { return StrOps::FromCStr(s); }
inline std::string FirstOfText(const StrPtr* s) { return StrOps::FromStrPtr(s); }
template <class B>
std::string FirstOf(const std::string& a, const B& b) {
  return a.empty() ? FirstOfText(b) : a;
}
template <class B, class C>
std::string FirstOf(const std::string& a, const B& b, const C& c) {
  return FirstOf(FirstOf(a, b), c);
}

template <class Container, class Value>
bool Contains(const Container& c, const Value& v) {
  return std::find(c.begin(), c.end(), v) != c.end();
}

// Over name0, name1 ... up to the first missing index; the record is set.
bool ContainsVarN(const PDict& d, const char* name, const char* value);
// Stores the value at the first free index of the name.
void AppendVarN(const PDict& d, const char* name, const char* value);
template <class N, class V>
bool ContainsVarN(const PDict& d, const N& name, const V& value) {
  return ContainsVarN(d, StrOps::CStr(name), StrOps::CStr(value));
}
template <class N, class V>
void AppendVarN(const PDict& d, const N& name, const V& value) {
  AppendVarN(d, StrOps::CStr(name), StrOps::CStr(value));
}

// In the map's own order.
template <class Map>
std::vector<typename Map::key_type> Keys(const Map& map) {
  std::vector<typename Map::key_type> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

template <class Map>
typename Map::mapped_type MapFind(const Map& map, const typename Map::key_type& key,
                                  const typename Map::mapped_type& otherwise) {
  auto it = map.find(key);
  return it == map.end() ? otherwise : it->second;
}

}  // namespace Util
}  // namespace API

#endif
