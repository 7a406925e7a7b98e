// API::ParsedOptions: a command's flags read from its argument list with the
// server's option syntax (the support library's Options), kept as a
// multimap from flag name to value plus the plain arguments after the
// flags. A value type; Parse throws PError on any bad command line, so a
// command continues only with a valid one.

#ifndef QX_SANDBOX_PARSEDOPTIONS_H
#define QX_SANDBOX_PARSEDOPTIONS_H

#include <map>
#include <string>
#include <vector>

#include "support/errorid.h"

namespace API {

// The argument texts copied into one NUL-separated buffer, with a pointer
// list into it for a C-style parser. An empty list becomes one empty
// argument.
class ArgvOf {
 public:
  explicit ArgvOf(const std::vector<std::string>& args);
  ArgvOf(const ArgvOf&) = delete;
  ArgvOf& operator=(const ArgvOf&) = delete;
  int Count() const { return static_cast<int>(pointers.size()); }
  char** Argv() { return pointers.data(); }

 private:
  std::vector<char> text;
  std::vector<char*> pointers;
};

class ParsedOptions {
 public:
  // Flags with rule: the Options count bits for what may remain; usage
  // follows every parse error but the option limit.
  static ParsedOptions Parse(const std::vector<std::string>& args, const char* spec, int rule,
                             const ErrorId& usage);

  // A one-character query: the flag was given. Longer: the flag of its
  // first character was given with exactly the rest as a value. An empty
  // query matches nothing. Has leaves found alone when there is no match.
  void Has(const std::string& query, bool& found) const;
  bool HasValue(const std::string& query) const;
  // The first value of the flag; false and value untouched when not given.
  bool Get(const std::string& flag, std::string& value) const;
  // Every value in the order given; values untouched when not given.
  void GetAll(const std::string& flag, std::vector<std::string>& values) const;
  // The arguments after the flags.
  std::vector<std::string> Args() const;

  int FirstArg() const { return firstArg; }

 private:
  std::vector<std::string> args;
  int firstArg = 0;
  std::multimap<std::string, std::string> flags;
};

}  // namespace API

#endif
