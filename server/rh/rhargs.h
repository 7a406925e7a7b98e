// RhArgs: the arguments of a command message, copied out of it so that they
// outlive the callback messages a command reads before it is done, with
// the flag parse of the command frame. Owns its copies; the views Argv and
// the parsed option values point into them. One thread.

#ifndef QX_SERVER_RH_RHARGS_H
#define QX_SERVER_RH_RHARGS_H

#include <vector>

#include "support/strbuf.h"

class DmFileMapper;
class Error;
class Options;
class Rh;
class Rpc;
struct ErrorId;

class RhArgs {
 public:
  explicit RhArgs(Rpc* rpc);
  RhArgs(const RhArgs&) = delete;
  RhArgs& operator=(const RhArgs&) = delete;

  // Options::Parse over the arguments with the flag string, the count mask
  // (Options::OPT_...) and the command's usage message; afterwards Count
  // and Arg are the arguments that follow the flags.
  void Parse(Options& opts, const char* flags, int mask, const ErrorId& usage, Error* e);

  // The arguments after the flags checked again against a narrower count
  // mask, as Parse checks them: the count's own message ("Missing/wrong
  // number of arguments." or "Unexpected arguments.") before the usage.
  // The arguments stay as they are. False when refused.
  bool Recheck(int mask, const ErrorId& usage, Error* e) const;

  int Count() const { return argc; }
  // Drops the first argument (a subcommand word parsed on its own).
  void Shift() {
    if (argc > 0) {
      --argc;
      ++argv;
    }
  }
  // Null past the end and for the empty argument an OPT_MAKEONE gives.
  const StrPtr* Arg(int i) const { return argv && i >= 0 && i < argc ? &argv[i] : nullptr; }

 private:
  std::vector<StrBuf> copies;
  std::vector<StrRef> refs;
  int argc;
  StrPtr* argv;
};

// The argument (null for the empty one) into the mapper; false after
// reporting what was wrong with it.
bool RhMapArg(Rh* rh, DmFileMapper& fm, const StrPtr* arg, int kind);

// A directory argument: its revision part into the mapper and its path
// with suffix ("/..." or "///...") appended; an argument holding "..."
// is refused.
void RhSetDirPath(DmFileMapper& fm, const StrPtr& arg, const char* suffix, Error* e);

#endif
