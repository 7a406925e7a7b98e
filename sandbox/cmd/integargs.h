// Cmd::IntegArgs: the options and file arguments of copy, integ, integrate,
// merge and populate as the broker received them, parsed once, read and
// changed by the integrate family and written back into an argument list
// when the same command runs on a server. A plain value; copy freely.

#ifndef QX_SANDBOX_CMD_INTEGARGS_H
#define QX_SANDBOX_CMD_INTEGARGS_H

#include <ostream>
#include <string>
#include <vector>

namespace Cmd {

// Members are named after their option letters (opt1 to opt3 for -1 to -3).
struct IntegArgs {
  bool opt1 = false;
  bool opt2 = false;
  bool opt3 = false;
  std::string b;
  // -B, -j and -p are not in the option string: only the broker sets them.
  std::string B;
  std::string c;
  std::string C;
  bool d = false;
  std::vector<std::string> D;
  bool f = false;
  bool F = false;
  bool h = false;
  bool i = false;
  // Accepted by the parser but never recorded, so never passed on.
  bool I = false;
  std::string j;
  std::string m;
  bool n = false;
  bool o = false;
  std::string p;
  std::string P;
  bool r = false;
  std::vector<std::string> R;
  std::string s;
  std::string S;
  bool t = false;
  bool v = false;
  std::vector<std::string> files;
  // Paths a copy from a central server into a mirror leaves out, as given
  // ("-//..."): the file arguments after a source and a target, when every
  // one of them is "-" and a depot path (the option parser stops at the
  // first file argument, so they reach the file list). Kept apart from
  // files, so that the two-argument form stays two arguments.
  std::vector<std::string> exclusions;

  // Throws a PError with the parser's message and "Unable to parse
  // arguments." on any bad option.
  static IntegArgs Parse(const std::vector<std::string>& argv);

  std::vector<std::string> ToArgv() const;
  std::string ChangeOrDefault() const;
  void ClearExtraValues();
  // Source and target given as exactly two files, no branch or stream.
  bool IsTwoArgForm() const;
};

// The debug form: one line of flags, then one line per list and value.
std::ostream& operator<<(std::ostream& out, const IntegArgs& args);

}  // namespace Cmd

#endif
