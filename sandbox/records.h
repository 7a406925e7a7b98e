// Tagged-output records: telling records apart by kind, errors to records,
// searches by message code, severity or variable, reading and merging
// values, and a server's version string. A record's kind is its "func"; one
// without "func" that has "code0" is a message ("client-Message"). A code's
// severity is its top four bits. Nothing here reports or throws: a missing
// variable, a null record or a text that does not parse gives the empty,
// null, zero or false result. Records are shared by handle, unlocked: a
// change made through one handle shows through every other.

#ifndef QX_SANDBOX_RECORDS_H
#define QX_SANDBOX_RECORDS_H

#include <string>
#include <unordered_map>
#include <vector>

#include "sandbox/listutil.h"
#include "sandbox/pdict.h"

class Error;
class Rpc;

namespace API {

typedef std::vector<std::string> Strings;

// One variable; pairs order by key, then value, byte by byte.
struct DictKeyValue {
  std::string key;
  std::string value;
  bool operator<(const DictKeyValue& o) const {
    return key != o.key ? key < o.key : value < o.value;
  }
  bool operator==(const DictKeyValue& o) const { return key == o.key && value == o.value; }
};

namespace Util {

// Kinds and tests. DictFunc needs a record that is set.
const StrPtr* DictFunc(const PDict& d);
bool IsFunc(const PDict& d, const char* func);
bool IsMessage(const PDict& d);
bool IsOutputText(const PDict& d);
bool IsOutputTextOrBinary(const PDict& d);
bool IsOutputData(const PDict& d);
bool IsFstatInfo(const PDict& d);
// The kinds a client is shown of a captured result.
bool IsRelayKind(const PDict& d);
bool IsEmptyDict(const PDict& d);
bool IsDeleteAction(const PDict& d);
bool IsLiveAction(const PDict& d);
// Only the numbered codes count here, not "code".
bool HasCode(const PDict& d, const ErrorId& id);
bool HasAnyCode(const PDict& d, const std::vector<int>& codes);
// Whether a code of the record is of the subsystem of id (a connection's
// failure, say).
bool HasCodeOfSubsystem(const PDict& d, const ErrorId& id);
// True when neither record has the variable or both have the same value.
bool SameVar(const char* name, const PDict& a, const PDict& b);
// A record without the variable orders first.
bool LessByVar(const char* name, const PDict& a, const PDict& b);
// The same variables, in whatever order.
bool SameContents(const PDict& a, const PDict& b);

// Building and changing records.
PDict ErrorToDict(const Error& e);
PDict ErrorIdToDict(const ErrorId& id);
// name0, name1 ... from the strings, each replacing its name; the list
// beyond them stays.
void SetVarList(const PDict& d, const char* name, const Strings& values);
void SetVarIfAbsent(const PDict& d, const char* name, const std::string& value);
// Each variable of the source replaces those of its name in the target.
void CopyVars(const PDict& from, const PDict& to);
// The same, skipping the names of a null-terminated list.
void CopyVarsExcept(const PDict& from, const PDict& to, const char* const* skip);
// CopyVars that also drops the target's longer tail of each numbered list
// the source starts (a source "fmt0" removes the target's "fmt1" ...).
void OverwriteVars(const PDict& from, const PDict& to);
// Each source record's variables into the (last) target record of its
// "depotFile"; source records without a match are dropped.
void MergeByDepotFile(const VDict& target, const VDict& source);

// Searches; null when nothing matches.
PDict FindWithKey(const VDict& list, const char* name);
inline PDict FindWithKeyOf(const VDict& list, const std::string& name) {
  return FindWithKey(list, name.c_str());
}
PDict FindWithValue(const VDict& list, const char* name, const char* value);
PDict FirstFstatInfo(const VDict& list);
PDict FindMatching(const PDict& pattern, const VDict& list);
PDict FindByCode(const ErrorId& id, const VDict& list);
// The identifiers in their order, each over the whole list.
PDict FindByAnyCode(const std::vector<ErrorId>& ids, const VDict& list);
VDict WithAnyCode(const std::vector<ErrorId>& ids, const VDict& list);
bool HasSeverityAtLeast(int severity, const PDict& d);
VDict AtLeastSeverity(int severity, const VDict& list);
PDict FirstAtLeastSeverity(int severity, const VDict& list);
// Per such record, the code value that reached the severity.
std::vector<const StrPtr*> CodesAtLeastSeverity(int severity, const VDict& list);
// A record saying the user must log in (again).
PDict FirstLoginRequired(const VDict& list);

// Values.
// One per record, "" where it lacks the variable.
Strings ValuesOf(const VDict& list, const char* name);
inline Strings ValuesOfStr(const VDict& list, const std::string& name) {
  return ValuesOf(list, name.c_str());
}
Strings ValuesOfStrPtr(const VDict& list, const StrPtr& name);
// Every record's numbered list, sorted, each value once.
Strings AllListValues(const VDict& list, const char* name);
// Every variable of exactly the name, then its numbered list.
StrBuf ConcatValues(const PDict& d, const char* name, const StrPtr& sep);
StrBuf ConcatValues(const VDict& list, const char* name, const StrPtr& sep);
// The first name, else the second (which may be null).
const StrPtr* EitherVar(const char* name, const char* otherName, const PDict& d);
std::string EitherVarStr(const char* name, const char* otherName, const PDict& d);
std::string DepotFileOf(const PDict& d);
std::string DepotFileWith(const PDict& d, const std::string& suffix);
// "depotFile", then "#rev" when there is a rev.
std::string DepotFileRev(const PDict& d);
std::vector<DictKeyValue> KeyValues(const PDict& d);
std::unordered_map<std::string, VDict> GroupByValue(const char* name, const VDict& list);
// "name#N" texts with N above 0: name to N, a later name winning.
std::unordered_map<std::string, int> ParseNameNumbers(const std::vector<const char*>& texts);
// The text of a message record (which is set), and of every one of a list.
std::string MessageText(const PDict& d);
Strings MessageTexts(const VDict& list);
// The unnamed arguments of the call in hand.
Strings RpcArgs(Rpc& rpc);
// program/platform/year.release/change (date): true when program to change
// were all found and a begun date was closed. Fields found before a stop
// stay filled; none is trimmed or checked.
bool ParseVersionString(const std::string& text, std::string& program, std::string& platform,
                        std::string& year, std::string& release, std::string& change,
                        std::string& date);

// Lists of handles: the records are shared, not copied.
VDict Concat(const VDict& a, const VDict& b);
VDict& Append(VDict& to, const VDict& from);
// Each dictionary once, in no particular order.
VDict UnionByIdentity(const VDict& a, const VDict& b);

}  // namespace Util
}  // namespace API

#endif
