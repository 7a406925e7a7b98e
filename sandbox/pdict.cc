#include "sandbox/pdict.h"

#include <cstring>

#include "sandbox/const.h"
#include "sandbox/strops.h"
#include "sandbox/textref.h"

namespace API {

std::string PDict::Get(const char* name) const {
  return dict && name ? TextOf(dict->GetVar(name)) : std::string();
}

std::string PDict::Get(const StrPtr& name) const {
  return dict ? TextOf(dict->GetVar(name)) : std::string();
}

void PDict::Replace(const StrPtr& name, const StrPtr& value) {
  if (!dict) return;
  while (dict->GetVar(name)) dict->RemoveVar(name);
  dict->SetVar(name, value);
}

void PDict::SetVar(const char* name, const char* value) {
  if (value) Replace(StrRef(name), StrRef(value));
}

void PDict::SetVar(const char* name, const std::string& value) { Replace(StrRef(name), RefOf(value)); }

void PDict::SetVar(const std::string& name, const std::string& value) {
  Replace(StrRef(name.c_str()), RefOf(value));
}

void PDict::SetVar(const std::string& name, const char* value) { SetVar(name.c_str(), value); }

PDict& PDict::Set(const char* name, const std::string& value, int quote) {
  if (dict) dict->SetVar(StrRef(name), RefOf(quote == 1 ? StrOps::QuoteIfBlank(value) : value));
  return *this;
}

PDict& PDict::AddVarN(const char* name, const std::string& value) {
  // Bounds the cost of appending to a long list: each probe is a scan.
  static const int kProbes = 1000;
  if (!dict) return *this;
  const StrRef base(name);
  int i = 0;
  while (i < kProbes && dict->GetVar(base, i)) ++i;
  dict->SetVar(base, i, RefOf(value));
  return *this;
}

PDict& PDict::SetVarList(const char* name, const std::vector<std::string>& values) {
  if (!dict) return *this;
  Util::RemoveVarList(*dict, name);
  for (size_t i = 0; i < values.size(); ++i) dict->SetVar(name, static_cast<int>(i), RefOf(values[i]));
  return *this;
}

std::vector<std::string> PDict::ListValues(const PDict& d, const char* name) {
  std::vector<std::string> values;
  if (!d || !name) return values;
  // One pass over the variables: a lookup by name per index scans the
  // dictionary each time, which for a view of thousands of lines is
  // quadratic. The first variable of a name counts, as a lookup finds it.
  const size_t baseLength = std::strlen(name);
  std::vector<const char*> found;
  std::vector<int> lengths;
  StrRef var, val;
  for (int i = 0; d->GetVar(i, var, val); ++i) {
    const char* text = var.Text();
    const int length = var.Length();
    if (static_cast<size_t>(length) <= baseLength || std::strncmp(text, name, baseLength) != 0) continue;
    const char* digits = text + baseLength;
    const int count = length - static_cast<int>(baseLength);
    // Indexes are written without leading zeros.
    if (count > 9 || (digits[0] == '0' && count > 1)) continue;
    size_t index = 0;
    bool numeric = true;
    for (int k = 0; k < count && numeric; ++k) {
      numeric = digits[k] >= '0' && digits[k] <= '9';
      index = index * 10 + static_cast<size_t>(digits[k] - '0');
    }
    if (!numeric) continue;
    if (index >= found.size()) {
      found.resize(index + 1, nullptr);
      lengths.resize(index + 1, 0);
    }
    if (found[index]) continue;
    found[index] = val.Text();
    lengths[index] = val.Length();
  }
  for (size_t i = 0; i < found.size() && found[i]; ++i) values.emplace_back(found[i], static_cast<size_t>(lengths[i]));
  return values;
}

PDict PDict::FromExtraInfo(const std::string& text) {
  PDict dict(NewDict);
  const std::string& marker = Const::ExtraInfoMarker;
  const size_t at = text.find(marker);
  dict.SetVar(Const::Extra::Pre, StrOps::TrimEol(text.substr(0, at)));
  if (at == std::string::npos) return dict;
  const std::string rest = text.substr(at + marker.size());
  if (rest.empty()) return dict;
  for (const std::string& line : StrOps::Split(rest, '\n')) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    dict.SetVar(StrOps::Trim(line.substr(0, colon)), StrOps::Trim(line.substr(colon + 1)));
  }
  return dict;
}

std::string PDict::ToExtraInfo() const { return ToExtraInfoWithPre(Get(Const::Extra::Pre.c_str()), *this); }

std::string PDict::ToExtraInfoWithPre(const std::string& pre, const PDict& dict) {
  std::string out = StrOps::TrimEol(pre);
  if (!dict) return out;
  if (!out.empty()) out += "\n\n";
  out += Const::ExtraInfoMarker + "\n";
  StrRef var, val;
  for (int i = 0; dict->GetVar(i, var, val); ++i) {
    if (var.Same(Const::Extra::Pre.c_str())) continue;
    out.append(var.Text(), var.Length());
    out += ':';
    out.append(val.Text(), val.Length());
    out += '\n';
  }
  return out;
}

namespace Util {

void RemoveVarList(StrDict& dict, const char* name) {
  const StrRef base(name);
  dict.RemoveVar(base);
  for (int i = 0; dict.GetVar(base, i); ++i) dict.RemoveVar(StrVarName(base, i));
}

void RemoveVarList(StrDict& dict, const std::string& name) { RemoveVarList(dict, name.c_str()); }

}  // namespace Util
}  // namespace API
