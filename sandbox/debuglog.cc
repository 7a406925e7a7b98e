#include "sandbox/debuglog.h"

#include <cerrno>
#include <fstream>
#include <iostream>

#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "support/tunable.h"

namespace Log {

namespace {

bool useStdout = true;

// Made on first use and closed at exit, after every trace of the process.
std::ofstream& DebugFile() {
  static std::ofstream file;
  return file;
}

int Level() { return qxtunable.Get(DT_OB); }

void SetLevel(int level) {
  const int row = QXTunable::RowOf(DT_OB);
  if (row >= 0) QXTunable::list[row].value = level;
}

}  // namespace

bool IsDebug(int level) { return Level() >= level; }

std::ostream& Debug() {
  if (useStdout) return std::cout;
  return DebugFile();
}

void SetDebugLogFile(const char* path) {
  useStdout = !path || !*path;
  if (useStdout) {
    SetErrorLogFile("");
    return;
  }
  std::ofstream& file = DebugFile();
  if (file.is_open()) file.close();
  file.clear();
  errno = 0;
  file.open(path, std::ios::out | std::ios::app);
  const int openErrno = errno;
  if (file.is_open()) {
    SetErrorLogFile(path);
    return;
  }
  StrBuf reason;
  Error::StrError(reason, openErrno);
  Error e;
  e.Set(MsgBroker::CannotOpenLog) << path << reason;
  SetErrorLogFile("");
  EmitErrorBoth(e);
  // Every trace point is at level 1 or above: none writes to the stream
  // that did not open.
  SetLevel(0);
}

DebugLevelCap::DebugLevelCap(int maximum) : saved(Level()) {
  if (saved > maximum) SetLevel(maximum);
}

DebugLevelCap::~DebugLevelCap() { SetLevel(saved); }

}  // namespace Log
