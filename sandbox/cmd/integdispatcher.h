// Cmd::IntegDispatcher: one integrate request (copy, integ, integrate,
// merge or populate) of a client. It parses the client's arguments once and
// computes the request's direction: the source and target streams, named
// by -S, by exactly two file arguments, or found by a preview of the
// command on the local server, each classified, and how the two relate.
// The direction is looked up in a constant case table that refuses the
// request, forwards it unchanged or names the strategy that runs it.
// Holds its own copy of the command base (sharing its connections and
// caches). One request, one thread.

#ifndef QX_SANDBOX_CMD_INTEGDISPATCHER_H
#define QX_SANDBOX_CMD_INTEGDISPATCHER_H

#include <memory>
#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/integargs.h"
#include "sandbox/cmd/integtypes.h"
#include "sandbox/pdict.h"

namespace Cmd {

class Integ;

// One row of the case table. A side or relation of -1 matches any value;
// a row names a strategy class, a refusal, or neither (forward unchanged).
struct IntegDispatcherRow {
  int from;
  int to;
  int relation;
  const char* className;
  const ErrorId* refusal;

  bool Matches(const IntegDirection& direction) const;
};

// The case table, searched from the top.
extern const IntegDispatcherRow integDispatcherTable[];
extern const size_t integDispatcherTableSize;

class IntegDispatcher {
 public:
  // Throws the parse failure of the arguments.
  IntegDispatcher(const Base& base, const std::vector<std::string>& argv);

  // The client's request, with a base of its own.
  static void RunFromClient(Sand::Broker& broker);
  // Refuses, forwards or runs the request; every failure is thrown. The
  // command line reaches the audit log also when the arguments do not
  // parse.
  static void Run(const Base& base, API::Verb verb, const std::vector<std::string>& argv);
  // The first matching row; {any, any, any, null, null} when none does.
  static IntegDispatcherRow FindRow(const IntegDirection& direction);
  // Null for a name that is not one of the strategies.
  std::shared_ptr<Integ> CreateInteg(const std::string& className);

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
  void Dispatch();
  // Refuses an integrate from the root of a remote depot.
  void ThrowIfRemoteDepotRoot();

  Base base;
  IntegArgs args;
  IntegDirection direction;
  API::Verb verb;
};

}  // namespace Cmd

#endif
