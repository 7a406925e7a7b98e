// The open exchange shared by the commands that open files: the client is
// asked to confirm one open with "dm-OpenFile" once it acted on it, after
// checking a new file's type where the server could not settle it.

#ifndef QX_SERVER_RH_RHOPEN_H
#define QX_SERVER_RH_RHOPEN_H

#include <map>
#include <string>

#include "server/dm/dmrows.h"
#include "support/handler.h"

class Error;
class Options;
class Rh;
class RhHeld;
class StrBuf;
class StrPtr;
struct DmpOpenRow;

// The files one command opens, by depot file in the server's case mode.
// Its opens are recorded only as the client confirms them, so a later row
// naming one of them under another spelling would open it again and take
// the earlier one's place: it is refused instead, as a separate command
// would refuse it. The same spelling twice is the same open. An earlier
// spelling the client declined (an ignore rule, a file it may not read)
// was never opened: the later one is then decided as it stands. Installed
// in the connection's handles for the command's life, where "dm-OpenFile"
// reports each confirmation; owned by the command.
class RhOpenedHere : public LastChance {
 public:
  RhOpenedHere(Rh* rh, Error* e);

  // Before the row's client work; awaits: the row is sent to the client
  // for a confirmation. A repeated file becomes the earlier open's
  // refusal. True when the client's answers were all taken in first.
  bool Check(DmpOpenRow& row, int requested, bool awaits);
  // From "dm-OpenFile": the client confirmed the row.
  static void Confirmed(Rh* rh, const DmrWorking& row);

 private:
  enum State { kOpened, kAsked, kDeclined };
  struct Entry {
    DmrWorking work;
    State state;
  };
  struct Fold {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  Rh* rh;
  std::map<std::string, Entry, Fold> rows;
};

// tagged: the confirmation reports the row tagged; preview: nothing is
// recorded ("nodm"), the client only reports the type it detects to a
// tagged client, or else only applies its ignore rules to a new file;
// ignore: the client applies its ignore rules to a new file. held: the
// row's messages, that the confirmation reports, under the handle of the
// client's change of the file, so that a refused change is neither
// recorded nor announced; with tagged the confirmation reports the tagged
// row too.
void RhOpenRoundTrip(Rh* rh, DmpOpenRow& row, const StrPtr& local, bool tagged, bool preview,
                     bool ignore, const RhHeld* held = nullptr);

// The signed variable that has the confirmation of a re-add write the
// add's resolve.
extern const char kReaddVar[];
// The signed variable of a confirmation that keeps the row's type.
extern const char kTypeKnownVar[];

// The stream the files of a submit from the client must lie in: a virtual
// stream's first real ancestor, a stream pinned at a change by its name
// alone; empty for a client without a stream.
void RhClientStream(Rh* rh, StrBuf& stream, Error* e);

// A workspace command's -t (fileType may be null for commands without it;
// automatic types refused, 0xffff when absent) and -c (changeGiven, the
// change); false with e set when one does not parse.
bool RhScanTypeAndChange(Options& opts, int* fileType, bool& changeGiven, int& change, Error* e);
// A workspace command's -c: a change other than the default must be the
// caller's own pending change on this client; with log it is recorded for
// the command's log. False with e set when it is not.
bool RhCheckOwnChange(Rh* rh, int change, bool log, Error* e);

#endif
