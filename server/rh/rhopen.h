// The open exchange shared by the commands that open files: the client is
// asked to confirm one open with "dm-OpenFile" once it acted on it, after
// checking a new file's type where the server could not settle it.

#ifndef QX_SERVER_RH_RHOPEN_H
#define QX_SERVER_RH_RHOPEN_H

class Error;
class Options;
class Rh;
class RhHeld;
class StrBuf;
class StrPtr;
struct DmpOpenRow;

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
