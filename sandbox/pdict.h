// The broker's shared value types, in the one header every part of it
// includes, so that a throw anywhere meets the catch written for its type:
// API::PDict, a handle with shared ownership on a StrBufDict (a record of
// tagged output, an argument set, a spec; null until it gets a dictionary);
// VDict, an ordered list of them (a command's captured result); PError, a
// shared Error. Copies share; nothing here is locked, so a dictionary is
// used by one thread at a time (only the reference count is atomic).

#ifndef QX_SANDBOX_PDICT_H
#define QX_SANDBOX_PDICT_H

#include <memory>
#include <string>
#include <vector>

#include "support/strdict.h"

class Error;

typedef std::shared_ptr<Error> PError;

namespace API {

class PDict {
 public:
  enum NewDictTag { NewDict };

  PDict() = default;
  // A handle on a new empty dictionary.
  explicit PDict(NewDictTag) : dict(std::make_shared<StrBufDict>()) {}

  // A second handle on the same dictionary; ends a chain of Set calls.
  PDict Copy() const { return *this; }

  explicit operator bool() const { return dict != nullptr; }
  StrBufDict* operator->() const { return dict.get(); }
  StrBufDict& operator*() const { return *dict; }
  StrBufDict* get() const { return dict.get(); }
  int Count() const { return dict ? dict->Count() : 0; }
  // True for a null handle too.
  bool IsEmpty() const { return Count() == 0; }
  // No other handle shares the dictionary.
  bool Unique() const { return dict.use_count() == 1; }

  // The first pair of the name; a null handle, a missing variable and an
  // empty value all give "".
  std::string Get(const char* name) const;
  std::string Get(const StrPtr& name) const;
  std::string GetStr(const std::string& name) const { return Get(name.c_str()); }
  // As Get; the place of the caller is for reading the code, not used.
  template <class Name>
  std::string CheckedGet(const Name& name, const char* /*file*/, int /*line*/) const {
    return GetName(name);
  }

  // Replaces: removes every pair of the name, then appends name = value.
  // A null handle or a null value leaves everything as it was.
  void SetVar(const char* name, const char* value);
  void SetVar(const char* name, const std::string& value);
  void SetVar(const std::string& name, const std::string& value);
  void SetVar(const std::string& name, const char* value);
  void SetVarStr(const char* name, const std::string& value) { SetVar(name, value); }

  // The writers below need a dictionary (NewDict) and do nothing without.
  // Appends, leaving earlier pairs of the name where they are (Get still
  // reads the first); quote 1 wraps a value with a blank in double quotes.
  PDict& Set(const char* name, const std::string& value, int quote = 0);
  // name<i> at the lowest free i of 0..999, else name1000.
  PDict& AddVarN(const char* name, const std::string& value);
  // Replaces the numbered list name0, name1 ... (and a plain name).
  PDict& SetVarList(const char* name, const std::vector<std::string>& values);

  // The values of name0, name1 ... up to the first missing index.
  static std::vector<std::string> ListValues(const PDict& d, const char* name);
  static std::vector<std::string> ListValuesStr(const PDict& d, const std::string& name) {
    return ListValues(d, name.c_str());
  }

  // Extra info: the free text of a description, then a line "[qxsandbox]"
  // and one "key:value" line per variable. Reading never fails; the free
  // text lands in Const::Extra::Pre, always present and first.
  static PDict FromExtraInfo(const std::string& text);
  std::string ToExtraInfo() const;
  // The same with the free text given instead of Const::Extra::Pre.
  static std::string ToExtraInfoWithPre(const std::string& pre, const PDict& dict);

 private:
  std::string GetName(const char* name) const { return Get(name); }
  std::string GetName(const std::string& name) const { return GetStr(name); }
  std::string GetName(const StrPtr& name) const { return Get(name); }
  void Replace(const StrPtr& name, const StrPtr& value);

  std::shared_ptr<StrBufDict> dict;
};

namespace Util {

// Removes the plain name, then name0, name1 ... up to the first missing index.
void RemoveVarList(StrDict& dict, const char* name);
void RemoveVarList(StrDict& dict, const std::string& name);

}  // namespace Util
}  // namespace API

typedef std::vector<API::PDict> VDict;

#endif
