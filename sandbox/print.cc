#include "sandbox/print.h"

#include <algorithm>
#include <cstdio>

#include "sandbox/const.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/error.h"
#include "support/msgserver.h"

namespace API {
namespace Util {

namespace {

// The help system's main message runs to many lines; traces name it only.
const char* const kMainHelpName = "MsgHelp::HelpVostrell";

bool IsMainHelp(const PDict& d) { return d && HasCode(d, MsgServer::HelpGeneral); }

std::string WithNum(const std::string& text, size_t n) {
  return StrOps::Replace(text, "%num%", std::to_string(n));
}

std::string VariableLines(const PDict& d) {
  std::string lines;
  StrRef var, val;
  int i = 0;
  for (; d->GetVar(i, var, val); ++i) {
    lines += std::to_string(i) + ": " + StrOps::FromStrBuf(var) + " : " + StrOps::FromStrBuf(val) +
             "\n";
  }
  return lines + WithNum(Const::Msg::KeyValuePairs, i);
}

}  // namespace

std::string ErrorText(const Error& e, int opts) {
  StrBuf text;
  e.Fmt(text, opts);
  return StrOps::FromStrBuf(text);
}

std::string ErrorTextOrNull(const Error* e) { return e ? ErrorText(*e) : Const::Msg::Null; }

std::ostream& PrintError(std::ostream& out, const Error* e) { return out << ErrorTextOrNull(e); }

std::ostream& PrintErrorText(std::ostream& out, const Error& e) { return out << ErrorText(e); }

std::string DictText(const PDict& d) {
  std::string text;
  if (!d) return text;
  StrRef var, val;
  for (int i = 0; d->GetVar(i, var, val); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%-30.30s ", var.Text());
    text += name + StrOps::FromStrBuf(val) + "\n";
  }
  return text;
}

std::ostream& PrintDictText(std::ostream& out, const PDict& d) { return out << DictText(d); }

std::string DumpDict(const PDict& d) {
  if (IsMainHelp(d)) return kMainHelpName;
  if (!d) return Const::Msg::Null;
  return DictText(d);
}

std::ostream& PrintDict(std::ostream& out, const PDict& d) { return out << DumpDict(d); }

std::ostream& PrintDicts(std::ostream& out, const VDict& list) {
  for (const PDict& d : list) PrintDict(out, d) << "\n";
  return out;
}

std::string DescribeDict(const PDict& d) {
  if (!d) return Const::Msg::Null;
  if (IsMessage(d)) return IsMainHelp(d) ? kMainHelpName : MessageText(d);
  if (IsFstatInfo(d)) return "fstat";
  const StrPtr* kind = DictFunc(d);
  return kind ? StrOps::FromStrBuf(*kind) : std::string();
}

std::string SecondsText(int seconds) {
  if (seconds < 0) return std::string();
  if (seconds == 0) return Const::Msg::ZeroSeconds;
  if (seconds == 1) return Const::Msg::OneSecond;
  return WithNum(Const::Msg::Seconds, seconds);
}

std::string SummarizeResults(const VDict& list, int seconds) {
  ResultSummary summary;
  for (const PDict& d : list) summary.Add(d);
  return summary.Text(seconds);
}

void ResultSummary::Add(const PDict& d) { AddDescribed(d, nullptr); }

void ResultSummary::Add(const PDict& d, std::string messageText) {
  AddDescribed(d, !d || !IsMessage(d) || IsMainHelp(d) ? nullptr : &messageText);
}

void ResultSummary::AddDescribed(const PDict& d, std::string* messageText) {
  std::string kind, variables;
  const std::string* detail = nullptr;
  // Only a message's text is gathered; a relay formats other records itself.
  if (messageText)
    described = std::move(*messageText);
  else if (d && IsMessage(d))
    described = DescribeDict(d);
  else
    described.clear();
  if (!d) {
    kind = Const::Msg::Null;
  } else if (d.IsEmpty()) {
    kind = Const::Msg::Empty;
  } else if (IsMessage(d)) {
    kind = "msg";
    detail = &described;
  } else if (IsFstatInfo(d)) {
    kind = "fstat";
  } else if (const StrPtr* func = DictFunc(d)) {
    kind = StrOps::FromStrBuf(*func);
  } else {
    kind = "?";
    variables = VariableLines(d);
    detail = &variables;
  }
  ++count;
  if (!runs.empty() && runs.back().first == kind)
    ++runs.back().second;
  else
    runs.emplace_back(std::move(kind), 1);
  if (!detail) return;
  // Past the first piece, in pieces of a fixed size: a command of many
  // messages does not copy what it gathered to make room.
  const size_t needed = detail->size() + (hasDetails ? 1 : 0);
  if (details.empty()) {
    details.emplace_back();
  } else if (details.back().size() + needed > kDetailPiece) {
    details.emplace_back();
    details.back().reserve(std::max(kDetailPiece, needed));
  }
  if (hasDetails) details.back() += '\n';
  details.back() += *detail;
  hasDetails = true;
}

void ResultSummary::Clear() {
  count = 0;
  runs.clear();
  hasDetails = false;
  details.clear();
  described.clear();
}

std::string ResultSummary::Header(int seconds) const {
  if (count == 0) return StrOps::Replace(Const::Msg::ZeroResponses, "%text%", SecondsText(seconds));
  std::vector<std::string> kinds;
  for (const auto& run : runs)
    kinds.push_back(run.second == 1 ? run.first : run.first + " x" + std::to_string(run.second));
  std::string text = count == 1 ? Const::Msg::OneResponse : WithNum(Const::Msg::Responses, count);
  text += " {" + StrOps::Join(", ", kinds) + "} " + SecondsText(seconds) + "\n";
  return text;
}

std::string ResultSummary::Text(int seconds) const {
  std::string text = Header(seconds);
  if (count && hasDetails) {
    for (const std::string& piece : details) text += piece;
    text += '\n';
  }
  return text;
}

std::ostream& ResultSummary::Write(std::ostream& out, int seconds) const {
  out << Header(seconds);
  if (count && hasDetails) {
    for (const std::string& piece : details) out << piece;
    out << '\n';
  }
  return out;
}

std::string DescribeList(const std::vector<std::string>& list) {
  return std::to_string(list.size()) + StrOps::Join(", ", list) + "\n";
}

std::ostream& PrintTable(std::ostream& out, const std::map<std::string, std::string>& table) {
  static const size_t kNarrowest = 5, kWidest = 25;
  size_t width = kNarrowest;
  for (const auto& row : table) width = std::max(width, row.first.size());
  width = std::min(width, kWidest);
  for (const auto& row : table) {
    out << row.first;
    if (row.first.size() < width) out << std::string(width - row.first.size(), ' ');
    out << " : " << row.second << "\n";
  }
  return out;
}

std::ostream& PrintHexText(std::ostream& out, const std::string& text, const std::string& prefix) {
  out << prefix << text << " (";
  for (size_t i = 0; i < text.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(text[i]));
    out << (i ? " " : "") << hex;
  }
  return out << ")";
}

std::ostream& PrintDictHex(std::ostream& out, const PDict& d, const std::string& indent) {
  if (!d) return out;
  StrRef var, val;
  for (int i = 0; d->GetVar(i, var, val); ++i) {
    out << indent;
    PrintHexText(out, StrOps::FromStrBuf(var), "") << "=";
    PrintHexText(out, StrOps::FromStrBuf(val), "") << "\n";
  }
  return out;
}

std::ostream& PrintDictsHex(std::ostream& out, const VDict& list, const std::string& indent) {
  for (const PDict& d : list) {
    out << indent << "{\n";
    PrintDictHex(out, d, indent + "  ");
    out << indent << "}\n";
  }
  return out;
}

}  // namespace Util
}  // namespace API
