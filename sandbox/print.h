// Texts of errors, records and record lists for the broker's traces and
// logs: dumps, one-line descriptions, the summary of a command's results,
// key/value tables and byte dumps. The writers return their stream so calls
// chain. Nothing here changes a record.

#ifndef QX_SANDBOX_PRINT_H
#define QX_SANDBOX_PRINT_H

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/pdict.h"

class Error;

namespace API {
namespace Util {

std::string ErrorText(const Error& e, int opts = 0);
// "NULL" for no error.
std::string ErrorTextOrNull(const Error* e);
std::ostream& PrintError(std::ostream& out, const Error* e);
std::ostream& PrintErrorText(std::ostream& out, const Error& e);

// One line a variable: the name cut or padded to 30 bytes, a blank, the value.
std::string DictText(const PDict& d);
std::ostream& PrintDictText(std::ostream& out, const PDict& d);
// DictText, or "NULL"; the main help message shows as its name only.
std::string DumpDict(const PDict& d);
std::ostream& PrintDict(std::ostream& out, const PDict& d);
std::ostream& PrintDicts(std::ostream& out, const VDict& list);
// A message's text, "fstat", or the record's kind.
std::string DescribeDict(const PDict& d);

// "0 seconds", "1 second", "N seconds"; "" when negative.
std::string SecondsText(int seconds);
// "N responses {kinds} time", then the texts of messages and the variables
// of records that have no kind.
std::string SummarizeResults(const VDict& list, int seconds);

// The same summary built a record at a time, so that a command's records
// need not all be kept for it to be logged.
class ResultSummary {
 public:
  void Add(const PDict& d);
  // The same for a message whose text the caller formatted already from
  // the same variables.
  void Add(const PDict& d, std::string messageText);
  // DescribeDict of the record added last when it is a message, made once
  // by Add, so that the relay of the record in hand need not format it
  // again; empty for any other record.
  const std::string& Described() const { return described; }
  void Clear();
  std::string Text(int seconds) const;
  // Text, written out without a copy of the details.
  std::ostream& Write(std::ostream& out, int seconds) const;

 private:
  void AddDescribed(const PDict& d, std::string* messageText);
  std::string Header(int seconds) const;
  size_t count = 0;
  // Runs of equal kinds, in arrival order.
  std::vector<std::pair<std::string, size_t>> runs;
  bool hasDetails = false;
  static constexpr size_t kDetailPiece = 256 * 1024;
  std::vector<std::string> details;
  std::string described;
};
// The count, then the elements joined by ", ", then a newline.
std::string DescribeList(const std::vector<std::string>& list);
// Sorted by key, the keys in a column 5 to 25 bytes wide.
std::ostream& PrintTable(std::ostream& out, const std::map<std::string, std::string>& table);

// prefix, text, " (", each byte in hexadecimal, ")".
std::ostream& PrintHexText(std::ostream& out, const std::string& text, const std::string& prefix);
std::ostream& PrintDictHex(std::ostream& out, const PDict& d, const std::string& indent);
std::ostream& PrintDictsHex(std::ostream& out, const VDict& list, const std::string& indent);

}  // namespace Util
}  // namespace API

#endif
