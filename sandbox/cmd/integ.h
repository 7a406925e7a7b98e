// Cmd::Integ: what every integrate strategy shares. The dispatcher makes one
// strategy per classified request and calls Run once; a strategy holds its
// own copies of the command base (sharing the dispatcher's connections and
// caches), the parsed arguments and the direction, and builds on the
// previews, the parent-to-child integration, the new local stream and the
// refusal of mirror options below. Beside it the free classification and
// name checks the dispatcher and the change transfer use. One thread.

#ifndef QX_SANDBOX_CMD_INTEG_H
#define QX_SANDBOX_CMD_INTEG_H

#include <string>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/integargs.h"
#include "sandbox/cmd/integtypes.h"
#include "sandbox/pdict.h"

namespace Cmd {

class Integ {
 public:
  // The entry of "user-copy", "user-integ", "user-integrate", "user-merge"
  // and "user-populate".
  static void Handle(Sand::Broker& broker);

  Integ(const Base& base, const IntegArgs& args, const IntegDirection& direction);
  virtual ~Integ();
  Integ(const Integ&) = delete;
  Integ& operator=(const Integ&) = delete;

  // Completes the client's request or throws (a PError, or a VDict for
  // the client to see as the server said it).
  virtual void Run() = 0;

  std::string FromStreamPath() const { return direction.from.StreamPath(); }
  std::string ToStreamPath() const { return direction.to.StreamPath(); }
  // "" unless there are exactly two file arguments.
  std::string FirstOfTwoArgs() const;
  std::string SecondOfTwoArgs() const;

 protected:
  // The arguments with -n, and -o for populate.
  IntegArgs PreviewArgs() const;
  // The first tagged result of a one-file preview on the user's
  // connection; null when it reports nothing. Only fatal errors throw.
  API::PDict PreviewFirst();
  // Every record of a full preview; only fatal errors throw.
  VDict Preview();
  // The client's command forwarded unchanged, with the client on the
  // target stream; back where it was when nothing was to integrate.
  void IntegParentToChild();
  // The same, the trace (when not null) written once the client's position
  // is remembered.
  void IntegOnTarget(const char* trace);
  // The target as a new development child of the source, populated, with
  // the client on it. requiredType, when not empty, is the type the source
  // stream must have.
  void IntegToNewLocal(const std::string& requiredType);
  void ThrowIfMirrorOption(bool given, const std::string& flag);

  Base base;
  IntegArgs args;
  IntegDirection direction;
  API::Verb verb;

 private:
  VDict RunPreview(const IntegArgs& preview, bool first);
};

// The kind of the stream a depot path names, with its depot and stream
// names. Throws for an empty text, one not in depot syntax and a bad depot
// name. With useCache the stream spec comes from the base's cache, else
// from a fresh "streams" on the service connection.
StreamTypeInfo ClassifyStream(Base& base, const std::string& path, bool useCache);
// "Invalid %type% '%arg%'." for an empty or unclean name.
void ThrowIfBadName(const std::string& type, const std::string& name);
void ThrowIfBadDepotName(const std::string& name);
// Throws unless the path is exactly //depot/stream.
void ThrowIfNotStreamPath(const std::string& path);
// The local server's counter that records a pending copy into a mirror
// stream; word is the mirror's Base::DomainName.
std::string TaskCounterName(const std::string& word);

// What a merge preview from mirror into child depends on, read before
// the copy's preview: the newest change and both streams' views; empty
// when it cannot be told.
std::string ChildInStepMark(Base& base, const std::string& mirror, const std::string& child);
// A copy into a mirror found nothing of the mirror to merge into child
// under mark: recorded in a counter of the mirror's, which the next copy
// into it rewrites.
void RecordChildInStep(Base& base, const std::string& mirror, const std::string& child,
                       const std::string& mark);
// The record names child and its mark still holds (nothing submitted
// since, neither view changed), so a merge preview from the mirror into
// child would find nothing again.
bool IsChildStillInStep(Base& base, const std::string& mirror, const std::string& child);

}  // namespace Cmd

#endif
