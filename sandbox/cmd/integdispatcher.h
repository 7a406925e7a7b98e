// Cmd::IntegDispatcher: one integrate request (copy, integ, integrate,
// merge or populate) of a client. It parses the client's arguments once and
// computes the request's direction: the source and target streams, named
// by -S, by exactly two file arguments, or found by a preview of the
// command on the local server, each classified, and how the two relate.
// Holds its own copy of the command base (sharing its connections and
// caches). One request, one thread.

#ifndef QX_SANDBOX_CMD_INTEGDISPATCHER_H
#define QX_SANDBOX_CMD_INTEGDISPATCHER_H

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/integargs.h"
#include "sandbox/cmd/integtypes.h"
#include "sandbox/pdict.h"

namespace Cmd {

class IntegDispatcher {
 public:
  // Throws the parse failure of the arguments.
  IntegDispatcher(const Base& base, const std::vector<std::string>& argv);

  const IntegArgs& Args() const { return args; }
  API::Verb Verb() const { return verb; }

  // Also kept as the dispatcher's direction.
  IntegDirection CalcDirection();
  // Stream paths //depot/stream, or texts the classification rejects.
  // A preview without a file result is thrown as its records (a VDict).
  void CalcFromToStreams(std::string& from, std::string& to);
  void CalcFromToStreamsS(std::string& from, std::string& to);
  void CalcFromToStreamsTwoArg(std::string& from, std::string& to);
  // Every record of a one-file preview of the command; only fatal
  // errors throw.
  VDict PreviewInteg();
  FromToRelation CalcRelation(const std::string& from, const std::string& to);
  StreamTypeInfo StreamInfo(const std::string& path);
  // Some file argument is a local path or in the client's own syntax.
  bool NeedsUserConnection() const;

 private:
  Base base;
  IntegArgs args;
  IntegDirection direction;
  API::Verb verb;
};

}  // namespace Cmd

#endif
