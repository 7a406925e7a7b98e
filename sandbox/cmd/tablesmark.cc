#include "sandbox/cmd/tablesmark.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sandbox/auditlog.h"
#include "sandbox/broker/broker.h"
#include "sandbox/const.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/msgbroker.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/worknote.h"
#include "support/iofault.h"

namespace Cmd {

namespace {

const char kMarkHead[] = "tables";

std::string NumberOf(const std::string& marker) { return marker.substr(0, marker.find('@')); }

// A refusal of the server is thrown: an empty answer is no state.
void RunAnswered(const Conn::PConnection& conn, const std::string& command, const std::string& arg = std::string()) {
  if (arg.empty())
    conn->Run(1, command.c_str());
  else
    conn->Run(1, command.c_str(), arg);
  if (const API::PDict refused = API::Util::FirstAtLeastSeverity(E_FAILED, conn->Dicts())) throw refused;
}

// 1 read, 0 none there, -1 there but unreadable.
int ReadState(const std::string& path, TablesState* out) {
  if (!API::File::Exists(path)) return 0;
  std::string text;
  try {
    text = API::File::ReadText(path);
  } catch (...) {
    return -1;
  }
  return TablesState::Parse(text, out) ? 1 : -1;
}

// A submitted change of the local server as the mark keeps it: number,
// time and a digest of its user and client. Not its description: the
// broker writes more into a mirror change's once central took its copy.
std::string TablesMarker(const API::PDict& row) {
  if (!row || row.Get("change").empty()) return std::string();
  return row.Get("change") + "@" + row.Get("time") + "@" +
         API::StrOps::Md5Hex(row.Get("user") + "\n" + row.Get("client")).substr(0, 12);
}

enum class Held { Yes, Behind, Apart };

Held Holds(const Conn::PConnection& conn, const TablesState& now, const TablesState& seen) {
  if (now.change < seen.change) return Held::Behind;
  if (seen.newest.empty() || seen.newest == now.newest) return Held::Yes;
  const std::string number = NumberOf(seen.newest);
  RunAnswered(conn, "changes -m1 -s submitted", "@" + number + ",@" + number);
  const std::string there = TablesMarker(conn->Tagged());
  // Gone with its number not given again (obliterated): nothing to hold to.
  if (there.empty() || there == seen.newest) return Held::Yes;
  return Held::Apart;
}

// The marks' folder, made when missing; its path.
std::string MarksDir(const std::string& markPath) {
  const std::string dir = API::File::DirName(markPath);
  if (!API::File::IsDir(dir.c_str())) {
    API::File::MkParentDir(dir.c_str());
    IoMkdir(dir.c_str(), 0700);
  }
  return dir;
}

// False, with errno, when the mark could not be written; it is then as it was.
bool WriteMark(const std::string& markPath, const TablesState& now) {
  MarksDir(markPath);
  return Sand::WriteWhole(markPath, now.Text());
}

// Commands of the sandbox end in processes of their own: whoever read the
// tables later writes later, so the mark never goes back to a state one of
// them read first. The marks' folder is the lock (no file more in it);
// without it the write goes on unguarded.
class MarkLock {
 public:
  explicit MarkLock(const std::string& markPath) {
    if (markPath.empty()) return;
    const std::string dir = MarksDir(markPath);
    fd = IoOpen(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~MarkLock() {
    if (fd >= 0) close(fd);
  }
  MarkLock(const MarkLock&) = delete;
  MarkLock& operator=(const MarkLock&) = delete;

 private:
  int fd = -1;
};

void ThrowNotWritten(const std::string& markPath) {
  Err::Throw(MsgBroker::TablesMarkNotWritten, markPath, std::string(strerror(errno)));
}

std::string processMarkPath;

}  // namespace

std::string TablesState::Text() const {
  return std::string(kMarkHead) + " " + std::to_string(change) + " " + (newest.empty() ? "-" : newest) + "\n";
}

bool TablesState::Parse(const std::string& text, TablesState* out) {
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) return false;
  const std::vector<std::string> words = API::StrOps::Words(text.substr(0, text.size() - 1));
  if (words.size() != 3 || words[0] != kMarkHead) return false;
  if (words[1].empty() || words[1].find_first_not_of("0123456789") != std::string::npos || words[1].size() > 18)
    return false;
  TablesState s;
  s.change = std::stoll(words[1]);
  s.newest = words[2] == "-" ? std::string() : words[2];
  if (!s.newest.empty() && API::StrOps::ToInt(NumberOf(s.newest)) <= 0) return false;
  *out = s;
  return true;
}

TablesState ReadTablesState(const Conn::PConnection& conn) {
  TablesState s;
  RunAnswered(conn, "counter", Const::Counter::Change);
  s.change = API::StrOps::ToInt(conn->Tagged().Get("value"));
  RunAnswered(conn, "changes -m1 -s submitted");
  s.newest = TablesMarker(conn->Tagged());
  return s;
}

std::string TablesMarkPath(const std::string& listPath, const std::string& normalRoot) {
  return API::File::ConcatPaths(API::File::ConcatPaths(API::File::DirName(listPath), Const::File::TablesMarks),
                                API::StrOps::Md5Hex(normalRoot).substr(0, 16));
}

std::string TablesBehindPath(const std::string& root) {
  return API::File::ConcatPaths(root, Const::File::TablesBehind);
}

bool CheckTablesAtStart(const Conn::PConnection& conn, const std::string& root, const std::string& markPath,
                        const std::function<void(const Error&)>& say) {
  const auto tell = [&](const ErrorId& id, auto... args) {
    Error e;
    e.Set(id);
    (Err::AddArg(e, args), ...);
    say(e);
  };
  const std::string behind = TablesBehindPath(root);
  // A command served meanwhile may end and write the mark.
  MarkLock lock(markPath);
  const TablesState now = ReadTablesState(conn);
  TablesState seen;
  const int named = ReadState(behind, &seen);
  if (named < 0) {
    tell(MsgBroker::TablesBehindUnreadable, behind, root);
    return false;
  }
  if (named > 0) {
    const Held held = Holds(conn, now, seen);
    if (held == Held::Behind) {
      tell(MsgBroker::TablesBehind, root, std::to_string(now.change), std::to_string(seen.change), behind);
      return false;
    }
    if (held == Held::Apart) {
      tell(MsgBroker::TablesApart, root, NumberOf(seen.newest), behind);
      return false;
    }
    if (IoUnlink(behind.c_str()) != 0) return false;
    tell(MsgBroker::TablesCaughtUp, root, behind);
    WriteMark(markPath, now);
    return true;
  }
  TablesState mark;
  if (ReadState(markPath, &mark) > 0) {
    const Held held = Holds(conn, now, mark);
    if (held != Held::Yes) {
      // Named before the mark follows the tables: deleting the file is
      // then the user's word to carry on from them.
      if (!Sand::WriteWhole(behind, mark.Text()))
        Err::Throw(MsgBroker::SandboxDirReadOnly, root, std::string(strerror(errno)));
      if (held == Held::Behind)
        tell(MsgBroker::TablesBehind, root, std::to_string(now.change), std::to_string(mark.change), behind);
      else
        tell(MsgBroker::TablesApart, root, NumberOf(mark.newest), behind);
      WriteMark(markPath, now);
      return false;
    }
  }
  if (mark.Text() != now.Text()) WriteMark(markPath, now);
  return true;
}

void RefreshTablesMark(const Conn::PConnection& conn, const std::string& root, const std::string& markPath) {
  if (API::File::Exists(TablesBehindPath(root))) return;
  MarkLock lock(markPath);
  const TablesState now = ReadTablesState(conn);
  TablesState mark;
  const int read = ReadState(markPath, &mark);
  if (read > 0 && mark.Text() == now.Text()) return;
  // Tables that do not hold the mark are the next start's to name.
  if (read > 0 && Holds(conn, now, mark) != Held::Yes) return;
  if (!WriteMark(markPath, now)) ThrowNotWritten(markPath);
}

void NewTablesMark(const Conn::PConnection& conn, const std::string& markPath) {
  MarkLock lock(markPath);
  if (!WriteMark(markPath, ReadTablesState(conn))) ThrowNotWritten(markPath);
}

void RemoveTablesMark(const std::string& markPath) {
  if (markPath.empty() || !API::File::IsDir(API::File::DirName(markPath).c_str())) return;
  try {
    MarkLock lock(markPath);
    IoUnlink(markPath.c_str());
  } catch (...) {
  }
}

void SetTablesMarkPath(const std::string& markPath) { processMarkPath = markPath; }

bool CommandMayMoveTheMark(const std::string& command) {
  // The mark is the change counter and the newest submitted change: only
  // a command that takes a change number, submits one or removes one moves
  // it. The rest (most of a client's commands: fstat, opened, files...)
  // skip the mark's reads, which would otherwise cost each of them.
  static const char* const kMoving[] = {"submit",   "change", "changelist", "shelve",    "unshelve",
                                        "populate", "pull",   "mergedown",  "copyup",    "switch",
                                        "integ",    "integrate", "copy",    "merge",     "obliterate",
                                        "counter",  nullptr};
  for (const char* const* m = kMoving; *m; ++m)
    if (command == *m) return true;
  return false;
}

void MarkTablesAfterClientCommand(Sand::Broker& broker) {
  if (CommandMayMoveTheMark(broker.CommandName())) MarkTablesAfterCommand(broker);
}

void MarkTablesAfterCommand(Sand::Broker& broker) {
  const std::string root = broker.SandboxRoot();
  if (processMarkPath.empty() || root.empty()) return;
  try {
    RefreshTablesMark(broker.CommandServiceConn(), root, processMarkPath);
  } catch (...) {
    // The command's work is done: the mark is tried again at its next end.
    LogMarkNotWritten(processMarkPath, std::current_exception(), broker.AuditLog());
  }
}

void LogMarkNotWritten(const std::string& markPath, std::exception_ptr caught, const Log::PAuditLog& log) {
  Error e;
  std::string reason;
  try {
    std::rethrow_exception(caught);
  } catch (const PError& p) {
    if (p && p->CheckId(MsgBroker::TablesMarkNotWritten)) e = *p;
    else if (p) reason = API::Util::ErrorText(*p);
  } catch (Error* p) {
    if (p) reason = API::Util::ErrorText(*p);
  } catch (const API::PDict& d) {
    reason = API::Util::DescribeDict(d);
  } catch (...) {
  }
  if (e.IsEmpty()) {
    if (reason.empty()) {
      Error unknown;
      unknown.Set(MsgBroker::UnknownError);
      reason = API::Util::ErrorText(unknown);
    }
    e.Set(MsgBroker::TablesMarkNotWritten);
    Err::AddArg(e, markPath);
    Err::AddArg(e, reason);
  }
  EmitErrorToLog(e);
  // The error log of a daemon is often nowhere; the root's log is read.
  try {
    Log::AuditLog::Append(log, "error " + Log::EscapeForLog(API::Util::ErrorText(e)) + "\n");
  } catch (...) {
  }
}

void ThrowIfTablesBehind(const std::string& root) {
  if (root.empty()) return;
  const std::string behind = TablesBehindPath(root);
  struct stat st;
  if (lstat(behind.c_str(), &st) == 0) Err::Throw(MsgBroker::TablesBehindRefused, root, behind);
}

}  // namespace Cmd
