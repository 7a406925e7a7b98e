/*
 * Works on records that are lists of name/value pairs held by shared handles: it tells their kind,
 * searches lists of them, copies pairs between them and turns errors into records and back into
 * text. Kind tests go through DictFunc, list searches through FindFirst or ExtractIf with a
 * predicate, and merging through CopyInto. Numbered variables such as code0, code1 are read upward
 * from 0 and the reading ends at the first number that is missing, so a gap hides what follows it.
 * Functions that return a StrPtr pointer lend text that belongs to the record, or to a constant
 * here, so the record has to outlive the use.
 */
#include "sandbox/records.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "rpc/rpc.h"
#include "sandbox/const.h"
#include "sandbox/strops.h"
#include "sandbox/textref.h"
#include "support/error.h"
#include "support/msgserver.h"

namespace API {
namespace Util {

namespace {

const StrRef kFunc("func");
const StrRef kCode("code");
const StrRef kDepotFile("depotFile");
// DictFunc returns the address of this constant, so it needs static storage; a local would leave
// the caller with a dangling pointer.
const StrRef kMessage("client-Message");

// A null record, a missing variable and an empty value all give "", so a caller that must tell
// them apart has to use GetVar.
std::string Value(const PDict& d, const StrPtr& name) {
  const StrPtr* v = d ? d->GetVar(name) : nullptr;
  return v ? StrOps::FromStrBuf(*v) : std::string();
}

// The null test has to come first because DictFunc dereferences the record.
bool KindIs(const PDict& d, const char* kind) {
  const StrPtr* func = d ? DictFunc(d) : nullptr;
  return func && func->Same(kind);
}

const std::vector<std::string>& DeleteActions() {
  static const std::vector<std::string> actions = {Const::Action::Delete, Const::Action::Purge,
                                                   Const::Action::Archive, Const::Action::MoveDelete};
  return actions;
}

// Whether the record has an "action", and whether it is one of a file gone.
bool ActionIsDelete(const PDict& d, bool& hasAction) {
  const StrPtr* action = d ? d->GetVar("action") : nullptr;
  // Set on every path, also for a null record, because IsLiveAction reads it after the call.
  hasAction = action != nullptr;
  return action && Contains(DeleteActions(), StrOps::FromStrBuf(*action));
}

// atoi takes the leading digits and gives 0 for text without any: "12x" is 12, "" is 0. Callers
// for which 0 could be a false match test the length first.
int CodeOf(const StrPtr& text) { return std::atoi(text.Text()); }

// The first code value of the record, "code" before the numbered ones,
// that the code predicate accepts.
template <class P>
const StrPtr* CodeWhere(const PDict& d, P pred) {
  if (!d) return nullptr;
  if (const StrPtr* code = d->GetVar(kCode))
    if (pred(CodeOf(*code))) return code;
  // With code0, code1 and code3 present the loop tests two values and stops at the missing code2.
  for (int i = 0; const StrPtr* code = d->GetVar(kCode, i); ++i)
    if (pred(CodeOf(*code))) return code;
  return nullptr;
}

template <class Pred>
PDict FindFirst(const VDict& list, Pred pred) {
  auto it = std::find_if(list.begin(), list.end(), pred);
  return it == list.end() ? PDict() : *it;
}

// Removes every pair of the name.
void RemoveAll(StrDict& d, const StrPtr& name) {
  while (d.GetVar(name)) d.RemoveVar(name);
}

// Each variable of from replaces every pair of its name in to.
void CopyInto(StrDict& from, StrDict& to, const char* const* skip) {
  // Copying a record into itself would remove pairs from the list being walked by index.
  if (&from == &to) return;
  StrRef var, val;
  // When the source repeats a name, each later pair removes the earlier one just copied: a=1, a=2
  // leaves only a=2 in the target.
  for (int i = 0; from.GetVar(i, var, val); ++i) {
    if (skip && StrOps::InList(StrOps::FromStrBuf(var).c_str(), skip)) continue;
    RemoveAll(to, var);
    to.SetVar(var, val);
  }
}

}  // namespace

// An existing "func" wins even when its value is empty. The fallback looks at "code0" alone, so a
// record with just the unnumbered "code" has no kind and the result is null.
const StrPtr* DictFunc(const PDict& d) {
  if (const StrPtr* func = d->GetVar(kFunc)) return func;
  return d->GetVar(kCode, 0) ? &kMessage : nullptr;
}

bool IsFunc(const PDict& d, const char* func) { return func && KindIs(d, func); }
bool IsMessage(const PDict& d) { return KindIs(d, "client-Message"); }
bool IsOutputText(const PDict& d) { return KindIs(d, "client-OutputText"); }
bool IsOutputTextOrBinary(const PDict& d) {
  return IsOutputText(d) || KindIs(d, "client-OutputBinary");
}
bool IsOutputData(const PDict& d) { return KindIs(d, "client-OutputData"); }
bool IsFstatInfo(const PDict& d) { return KindIs(d, "client-FstatInfo"); }

bool IsRelayKind(const PDict& d) {
  // InList walks to the null entry, so a new kind goes before it. "client-OutputBinary" is absent
  // here although IsOutputTextOrBinary accepts it.
  static const char* const kRelayKinds[] = {"client-Message", "client-OutputText",
                                            "client-OutputData", "client-FstatInfo", nullptr};
  const StrPtr* func = d ? DictFunc(d) : nullptr;
  return func && StrOps::InList(func->Text(), kRelayKinds);
}

bool IsEmptyDict(const PDict& d) { return d.IsEmpty(); }

bool IsDeleteAction(const PDict& d) {
  bool hasAction;
  return ActionIsDelete(d, hasAction);
}

bool IsLiveAction(const PDict& d) {
  bool hasAction;
  // The call on the left fills hasAction, so it must stay left of &&; swapped, the test would read
  // an uninitialised variable. A record without "action" is neither live nor deleted.
  return !ActionIsDelete(d, hasAction) && hasAction;
}

bool HasCode(const PDict& d, const ErrorId& id) {
  if (!d) return false;
  // Asked of every record a command receives: no list is built for it.
  for (int i = 0; const StrPtr* code = d->GetVar(kCode, i); ++i)
    if (code->Length() && CodeOf(*code) == id.code) return true;
  return false;
}

// Goes through CodeWhere, so the unnumbered "code" counts here, unlike in HasCode. Each number is
// wrapped in a temporary ErrorId with no format, only to let Subsystem extract its part for the
// comparison.
bool HasCodeOfSubsystem(const PDict& d, const ErrorId& id) {
  return CodeWhere(d, [&id](int code) { return ErrorId{code, nullptr}.Subsystem() == id.Subsystem(); }) != nullptr;
}

bool HasAnyCode(const PDict& d, const std::vector<int>& codes) {
  if (!d) return false;
  // An empty value is passed over, since it would read as 0 and match a 0 in codes.
  for (int i = 0; const StrPtr* code = d->GetVar(kCode, i); ++i)
    if (code->Length() && Contains(codes, CodeOf(*code))) return true;
  return false;
}

// The pattern is a subset test: extra variables of d are ignored, values must match exactly, and a
// pattern without variables matches any record that is set.
bool ContainsAllVars(const PDict& pattern, const PDict& d) {
  if (!pattern || !d) return false;
  StrRef var, val;
  for (int i = 0; pattern->GetVar(i, var, val); ++i) {
    const StrPtr* v = d->GetVar(var);
    if (!v || !v->Same(val)) return false;
  }
  return true;
}

// Needs a record that is set, as does AppendVarN; neither tests the handle.
bool ContainsVarN(const PDict& d, const char* name, const char* value) {
  const StrRef base(name), wanted(value);
  for (int i = 0; const StrPtr* v = d->GetVar(base, i); ++i)
    if (v->Same(wanted)) return true;
  return false;
}

void AppendVarN(const PDict& d, const char* name, const char* value) {
  const StrRef base(name);
  // Takes the first free number, not the one after the highest: with x0 and x2 present the value
  // becomes x1.
  int i = 0;
  while (d->GetVar(base, i)) ++i;
  d->SetVar(base, i, StrRef(value));
}

bool SameVar(const char* name, const PDict& a, const PDict& b) {
  // A null name or record gives false, even when both records are null; only a variable missing
  // from both set records counts as equal.
  if (!name || !a || !b) return false;
  const StrPtr* va = a->GetVar(name);
  const StrPtr* vb = b->GetVar(name);
  if (!va || !vb) return !va && !vb;
  return va->Same(*vb);
}

bool LessByVar(const char* name, const PDict& a, const PDict& b) {
  const StrPtr* va = a && name ? a->GetVar(name) : nullptr;
  const StrPtr* vb = b && name ? b->GetVar(name) : nullptr;
  int order;
  // NullOrder settles the cases where a value is missing, so both pointers can be dereferenced
  // below. The values then compare as bytes, not as numbers: "10" orders before "9".
  if (StrOps::NullOrder(va, vb, order)) return order < 0;
  return StrOps::FromStrBuf(*va) < StrOps::FromStrBuf(*vb);
}

// Sorts copies, so neither record is reordered. Repeated pairs count: a=1 twice differs from a=1
// once. A null record equals one without variables, as KeyValues gives an empty list for both.
bool SameContents(const PDict& a, const PDict& b) {
  std::vector<DictKeyValue> ka = KeyValues(a), kb = KeyValues(b);
  if (ka.size() != kb.size()) return false;
  std::sort(ka.begin(), ka.end());
  std::sort(kb.begin(), kb.end());
  return ka == kb;
}

// Each identifier becomes a code and fmt pair under the same number, so an error with at least one
// identifier yields a code0, which is what makes DictFunc see a message unless an argument is
// named "func". The arguments are copied last and replace pairs of the same name.
PDict ErrorToDict(const Error& e) {
  PDict d(PDict::NewDict);
  for (int i = 0; const ErrorId* id = e.GetId(i); ++i) {
    d->SetVar(kCode, i, StrRef(std::to_string(id->code).c_str()));
    d->SetVar(StrRef("fmt"), i, StrRef(id->fmt));
  }
  if (StrDict* args = e.GetDict()) CopyInto(*args, *d, nullptr);
  return d;
}

// Carries no arguments, only the code and the format text; code0 alone makes IsMessage true for
// it.
PDict ErrorIdToDict(const ErrorId& id) {
  PDict d(PDict::NewDict);
  d->SetVar(kCode, 0, StrRef(std::to_string(id.code).c_str()));
  d->SetVar(StrRef("fmt"), 0, StrRef(id.fmt));
  return d;
}

void SetVarList(const PDict& d, const char* name, const Strings& values) {
  if (!d) return;
  const StrRef base(name);
  for (size_t i = 0; i < values.size(); ++i) {
    // Clearing the numbered name first leaves one pair for it, even if the record held several. An
    // empty list of values changes nothing.
    const StrVarName numbered(base, static_cast<int>(i));
    RemoveAll(*d, numbered);
    d->SetVar(numbered, RefOf(values[i]));
  }
}

void SetVarIfAbsent(const PDict& d, const char* name, const std::string& value) {
  // A variable that exists with an empty value counts as present and is kept.
  if (d && !d->GetVar(name)) d->SetVar(StrRef(name), RefOf(value));
}

void CopyVars(const PDict& from, const PDict& to) { CopyVarsExcept(from, to, nullptr); }

void CopyVarsExcept(const PDict& from, const PDict& to, const char* const* skip) {
  if (from && to) CopyInto(*from, *to, skip);
}

void OverwriteVars(const PDict& from, const PDict& to) {
  // With one record on both sides the removals below would empty the source while it is being
  // read.
  if (!from || !to || from.get() == to.get()) return;
  StrRef var, val;
  for (int i = 0; from->GetVar(i, var, val); ++i) {
    RemoveAll(*to, var);
    // A name ending in 0 after at least one other character is taken as the start of a list:
    // "fmt0" gives the base "fmt", and fmt1, fmt2 and so on are removed from the target until a
    // number is missing.
    if (var.Length() >= 2 && var.Text()[var.Length() - 1] == '0') {
      const std::string base(var.Text(), var.Length() - 1);
      const StrRef baseRef = RefOf(base);
      for (int n = 1; to->GetVar(baseRef, n); ++n) RemoveAll(*to, StrVarName(baseRef, n));
    }
  }
  // Copying waits until all removals are done. Done pair by pair, a source that holds fmt1 before
  // fmt0 would have its fmt1 copied and then dropped again.
  CopyVars(from, to);
}

// Indexes the target by file, then merges each source record through the handle found, so the
// records change although the list is const. Records without "depotFile" share the key "" and
// match one another. The merge uses CopyVars, so longer numbered lists in the target keep their
// tails.
void MergeByDepotFile(const VDict& target, const VDict& source) {
  std::unordered_map<std::string, PDict> byFile;
  for (const PDict& d : target)
    if (d) byFile[Value(d, kDepotFile)] = d;
  for (const PDict& d : source) {
    if (!d) continue;
    auto it = byFile.find(Value(d, kDepotFile));
    if (it != byFile.end()) CopyVars(d, it->second);
  }
}

PDict FindWithKey(const VDict& list, const char* name) { return FindFirst(list, DictContainsKey(name)); }

PDict FindWithValue(const VDict& list, const char* name, const char* value) {
  // Stops null names and values before the predicate is built from them.
  if (!name || !value) return PDict();
  return FindFirst(list, HasKeyValue(name, value));
}

// Comparing "func" directly agrees with IsFstatInfo, because the fallback in DictFunc only ever
// yields the message kind.
PDict FirstFstatInfo(const VDict& list) { return FindWithValue(list, "func", "client-FstatInfo"); }

PDict FindMatching(const PDict& pattern, const VDict& list) { return FindFirst(list, BB(pattern)); }

PDict FindByCode(const ErrorId& id, const VDict& list) {
  return FindFirst(list, FindCodeIf(CodeIs(id)));
}

// The order of ids outranks the order of the list: for ids A, B and a list holding a B record
// before an A record, the A record is returned.
PDict FindByAnyCode(const std::vector<ErrorId>& ids, const VDict& list) {
  for (const ErrorId& id : ids)
    if (PDict found = FindByCode(id, list)) return found;
  return PDict();
}

// The codes are collected once and then tested against each record by HasAnyCode, so only numbered
// codes count. The result shares its records with the list.
VDict WithAnyCode(const std::vector<ErrorId>& ids, const VDict& list) {
  std::vector<int> codes;
  for (const ErrorId& id : ids) codes.push_back(id.code);
  return ExtractIf(list, [&codes](const PDict& d) { return HasAnyCode(d, codes); });
}

bool HasSeverityAtLeast(int severity, const PDict& d) {
  return CodeWhere(d, CodeSeverityAtLeast(severity)) != nullptr;
}

VDict AtLeastSeverity(int severity, const VDict& list) {
  return ExtractIf(list, FindCodeIf(CodeSeverityAtLeast(severity)));
}

PDict FirstAtLeastSeverity(int severity, const VDict& list) {
  return FindFirst(list, FindCodeIf(CodeSeverityAtLeast(severity)));
}

// At most one pointer per record, and none for a record below the severity, so positions do not
// line up with the list. The pointers refer into the records and hold only while those live and
// the variable is not replaced.
std::vector<const StrPtr*> CodesAtLeastSeverity(int severity, const VDict& list) {
  std::vector<const StrPtr*> codes;
  for (const PDict& d : list)
    if (const StrPtr* code = CodeWhere(d, CodeSeverityAtLeast(severity))) codes.push_back(code);
  return codes;
}

PDict FirstLoginRequired(const VDict& list) {
  static const std::vector<int> codes = {MsgServer::LoginExpired.code, MsgServer::LoggedOut.code,
                                         MsgServer::BadPassword.code};
  return FindFirst(list, FindCodeIf([](int code) { return Contains(codes, code); }));
}

Strings ValuesOf(const VDict& list, const char* name) { return ValuesOfStrPtr(list, StrRef(name)); }

// One entry for every record, null ones included, so index i of the result belongs to index i of
// the list.
Strings ValuesOfStrPtr(const VDict& list, const StrPtr& name) {
  Strings values;
  for (const PDict& d : list) values.push_back(Value(d, name));
  return values;
}

Strings AllListValues(const VDict& list, const char* name) {
  std::set<std::string> all;
  for (const PDict& d : list)
    for (const std::string& v : PDict::ListValues(d, name)) all.insert(v);
  return Strings(all.begin(), all.end());
}

StrBuf ConcatValues(const PDict& d, const char* name, const StrPtr& sep) {
  StrBuf out;
  if (!d || !name) return out;
  StrRef var, val;
  // Walks all pairs by index because a lookup by name yields a single value, while the name may
  // occur several times.
  for (int i = 0; d->GetVar(i, var, val); ++i)
    if (var.Same(name)) StrOps::AppendSep(out, val, sep);
  const StrRef base(name);
  for (int i = 0; const StrPtr* v = d->GetVar(base, i); ++i) StrOps::AppendSep(out, *v, sep);
  return out;
}

StrBuf ConcatValues(const VDict& list, const char* name, const StrPtr& sep) {
  StrBuf out;
  for (const PDict& d : list) {
    const StrBuf one = ConcatValues(d, name, sep);
    // A record that yields no text is left out, so it adds no empty entry to the joined text.
    if (one.Length()) StrOps::AppendSep(out, one, sep);
  }
  return out;
}

// Presence decides, not content: a first variable with an empty value is returned and the second
// is not consulted. Either name may be null.
const StrPtr* EitherVar(const char* name, const char* otherName, const PDict& d) {
  if (!d) return nullptr;
  if (const StrPtr* v = name ? d->GetVar(name) : nullptr) return v;
  return otherName ? d->GetVar(otherName) : nullptr;
}

std::string EitherVarStr(const char* name, const char* otherName, const PDict& d) {
  const StrPtr* v = EitherVar(name, otherName, d);
  return v ? StrOps::FromStrBuf(*v) : std::string();
}

std::string DepotFileOf(const PDict& d) { return Value(d, kDepotFile); }

std::string DepotFileWith(const PDict& d, const std::string& suffix) { return DepotFileOf(d) + suffix; }

std::string DepotFileRev(const PDict& d) {
  const std::string rev = Value(d, StrRef("rev"));
  // "//depot/a" with rev 3 gives "//depot/a#3"; an empty rev is treated like a missing one.
  return rev.empty() ? DepotFileOf(d) : DepotFileOf(d) + "#" + rev;
}

// Keeps the record's order and repeated names. The strings are copies, so they stay valid after
// the record changes.
std::vector<DictKeyValue> KeyValues(const PDict& d) {
  std::vector<DictKeyValue> pairs;
  if (!d) return pairs;
  StrRef var, val;
  for (int i = 0; d->GetVar(i, var, val); ++i)
    pairs.push_back({StrOps::FromStrBuf(var), StrOps::FromStrBuf(val)});
  return pairs;
}

// Records without the variable gather under "", and each group keeps the order of the list.
std::unordered_map<std::string, VDict> GroupByValue(const char* name, const VDict& list) {
  std::unordered_map<std::string, VDict> groups;
  for (const PDict& d : list) groups[Value(d, StrRef(name))].push_back(d);
  return groups;
}

std::unordered_map<std::string, int> ParseNameNumbers(const std::vector<const char*>& texts) {
  std::unordered_map<std::string, int> numbers;
  for (const char* text : texts) {
    if (StrOps::IsEmptyC(text)) continue;
    // The search starts at the second character, so a leading '#' belongs to the name: "#x#2"
    // gives "#x" the number 2. The empty test above keeps text + 1 inside the string. Only the
    // first '#' found counts, so "a#b#3" reads "b#3" as 0 and is dropped.
    const char* hash = std::strchr(text + 1, '#');
    if (!hash) continue;
    const int n = std::atoi(hash + 1);
    if (n > 0) numbers[std::string(text, hash - text)] = n;
  }
  return numbers;
}

std::string MessageText(const PDict& d) {
  // A private copy: rebuilding an error borrows the dictionary.
  StrBufDict copy(*d);
  // Declared after copy so that it is destroyed first, while the dictionary it borrows still
  // exists.
  Error e;
  e.UnMarshall1(copy);
  StrBuf text;
  e.Fmt(text);
  return StrOps::FromStrBuf(text);
}

// IsMessage is false for a null record, which meets MessageText's need for one that is set.
Strings MessageTexts(const VDict& list) {
  Strings texts;
  for (const PDict& d : list)
    if (IsMessage(d)) texts.push_back(MessageText(d));
  return texts;
}

// Null arguments are skipped, so an index in the result can be lower than the argument's own.
Strings RpcArgs(Rpc& rpc) {
  Strings args;
  for (int i = 0; i < rpc.GetArgc(); ++i)
    if (const StrPtr* arg = rpc.GetArgi(i)) args.push_back(StrOps::FromStrBuf(*arg));
  return args;
}

// Cuts from left to right and stops at the first separator it cannot find.
// "srv/linux/2023.1.beta/4567 (today)" gives srv, linux, 2023, 1, 4567 and today.
bool ParseVersionString(const std::string& text, std::string& program, std::string& platform,
                        std::string& year, std::string& release, std::string& change,
                        std::string& date) {
  // Clearing first keeps old values out of fields that are not reached. It also means text must
  // not be one of the output strings, or it would be emptied before it is read.
  program.clear();
  platform.clear();
  year.clear();
  release.clear();
  change.clear();
  date.clear();
  if (text.empty()) return false;
  // Stores the text from `from` up to `to` (the rest when there is none).
  auto take = [&text](std::string& field, size_t from, size_t to) {
    field = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
    return to != std::string::npos;
  };
  size_t slash1 = text.find('/');
  if (!take(program, 0, slash1)) return false;
  size_t slash2 = text.find('/', slash1 + 1);
  if (!take(platform, slash1 + 1, slash2)) return false;
  size_t dot = text.find('.', slash2 + 1);
  if (!take(year, slash2 + 1, dot)) return false;
  // npos is the largest size_t, so min picks whichever separator exists. If both are missing, take
  // returns false and text[end] is never evaluated with npos.
  size_t end = std::min(text.find('/', dot + 1), text.find('.', dot + 1));
  if (!take(release, dot + 1, end)) return false;
  // A second dot starts a suffix that goes into no field: in "2023.1.beta/4567" the release is 1
  // and end moves on to the slash before 4567.
  if (text[end] == '.') {
    end = text.find('/', end);
    if (end == std::string::npos) return false;
  }
  size_t open = text.find(" (", end + 1);
  // Without " (" the rest of the text is the change and the parse succeeds, as the date is
  // optional.
  if (!take(change, end + 1, open)) return true;
  size_t close = text.find(')', open + 2);
  // A missing ')' still stores the remaining text in date but makes the result false.
  return take(date, open + 2, close);
}

VDict Concat(const VDict& a, const VDict& b) {
  VDict out = a;
  // Append returns a reference to the local list, and returning by value copies it before out is
  // destroyed.
  return Append(out, b);
}

// The two lists must be different objects, because vector::insert does not accept iterators into
// the vector itself.
VDict& Append(VDict& to, const VDict& from) {
  to.insert(to.end(), from.begin(), from.end());
  return to;
}

// The key is the dictionary's address, so equal contents in two dictionaries both stay, while two
// handles to one dictionary count once.
VDict UnionByIdentity(const VDict& a, const VDict& b) {
  std::unordered_map<const StrBufDict*, PDict> once;
  for (const VDict* list : {&a, &b})
    for (const PDict& d : *list) once.emplace(d.get(), d);
  VDict out;
  for (const auto& entry : once) out.push_back(entry.second);
  return out;
}

}  // namespace Util
}  // namespace API
