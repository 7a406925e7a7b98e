// What the broker last saw of its local server's tables, kept outside the
// sandbox root (beside the user's sandbox list), so that a root put back
// from an older copy, whole or only its tables, is found at the next start:
// the tables' "change" counter never goes down and a submitted change
// keeps its number, time and maker. A mark older than the tables (the
// marks put back instead) is no fault: it is taken up to the tables. Once
// the tables are found older, the root's "qxsandbox.tables.behind" names
// what the broker had seen; while it is there the commands that move work
// refuse, until the tables hold it again (the next start removes it) or
// the user deletes it to carry on from the tables as they are.

#ifndef QX_SANDBOX_CMD_TABLESMARK_H
#define QX_SANDBOX_CMD_TABLESMARK_H

#include <exception>
#include <functional>
#include <string>

#include "sandbox/auditlog.h"
#include "sandbox/conn/connection.h"
#include "support/error.h"

namespace Sand {
class Broker;
}

namespace Cmd {

struct TablesState {
  long long change = 0;  // the "change" counter
  std::string newest;    // the newest submitted change's marker
  std::string Text() const;
  // False for a text no Text() made.
  static bool Parse(const std::string& text, TablesState* out);
};

// As the server on conn holds them; throws what the connection throws.
TablesState ReadTablesState(const Conn::PConnection& conn);

// <list's folder>/qxsandbox-marks/<digest of the root>; the root as the
// list keeps it (absolute, links resolved, ending in "/").
std::string TablesMarkPath(const std::string& listPath, const std::string& normalRoot);
std::string TablesBehindPath(const std::string& root);

// The start's look, before anything settles: true when work may go on.
// What it finds is said through say; the mark is kept up to the tables.
bool CheckTablesAtStart(const Conn::PConnection& conn, const std::string& root, const std::string& markPath,
                        const std::function<void(const Error&)>& say);
// The mark taken up to the tables as they are, but while the root's
// tables are named older or do not hold the mark: it never goes back.
// Written whole, under a lock beside it that orders the processes of one
// sandbox. Throws what the connection throws, and TablesMarkNotWritten.
void RefreshTablesMark(const Conn::PConnection& conn, const std::string& root, const std::string& markPath);
// A new sandbox's tables: a mark left by one before it at that root is
// theirs no more. Throws as RefreshTablesMark.
void NewTablesMark(const Conn::PConnection& conn, const std::string& markPath);
// A deleted sandbox's mark removed, under the marks' lock; none there is
// no fault. Never throws: a mark left is rewritten by the next init there.
void RemoveTablesMark(const std::string& markPath);
// The mark of the sandbox this process serves ("" for none), set once
// before it serves; the processes it forks keep it.
void SetTablesMarkPath(const std::string& markPath);
// A broker command's (or a scheduled one's) end, once its local changes
// are made: the mark follows them. Never throws: the user's work is done,
// and what kept the mark from being written is logged.
void MarkTablesAfterCommand(Sand::Broker& broker);
// Whether a client's command (its word) can move the mark.
bool CommandMayMoveTheMark(const std::string& command);
// A client's command's end: the mark follows it when the command can move it.
void MarkTablesAfterClientCommand(Sand::Broker& broker);
// The failure named, as TablesMarkNotWritten, in the error log and in
// the root's log.
void LogMarkNotWritten(const std::string& markPath, std::exception_ptr caught, const Log::PAuditLog& log);
// Refuses while the root's tables are named older.
void ThrowIfTablesBehind(const std::string& root);

}  // namespace Cmd

#endif
