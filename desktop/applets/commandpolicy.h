// The applets' command policy as written: which commands a page may run in
// each of the three command tables, and which of each command's flags it
// may give, judged on the server's own command and option table
// (support/servercommands.h). A command line is read as qxd reads it: the
// name becomes the command it runs as, and the leading flags are read with
// that command's option string. Whatever no row admits is refused: a
// command, another name of one, or a flag qxd gains later stays refused
// until a row here admits it. Constant data and pure functions, any thread
// (the texts are translated in the context "StrongBox").

#ifndef QX_DESKTOP_APPLETS_COMMANDPOLICY_H
#define QX_DESKTOP_APPLETS_COMMANDPOLICY_H

#include <QString>
#include <QStringList>

#include "support/servercommands.h"

namespace Applets {

enum PolicyTable { RestrictedTable = 0, ChangeSubmitTable = 1, FullTable = 2, kPolicyTables = 3 };

// One command (as the server's table names it) or sub-command ("monitor
// show") a page may run.
struct PolicyRow {
  const char* command;
  // The restriction in each table, by PolicyTable: "" or "none" any
  // arguments, "notallowed", or the flag "-n" or "-o" the command must
  // be given; null where the table lacks the command.
  const char* restrictions[kPolicyTables];
  // The flag letters a page may give.
  const char* allowed;
  // The flag letters of the command no page gives, in any table.
  const char* refused;
  // Flags a page may give apart but not all together: together they write
  // ("" none).
  const char* together;
};

// Each ended by a null entry.
extern const PolicyRow kPolicyRows[];
// The other names of commands that pages write: each takes the row of the
// command the server's table gives it.
extern const char* const kPolicyAliases[];
// The server's commands and other names that no table holds.
extern const char* const kPolicyRefused[];

const PolicyRow* PolicyRowOf(const QString& command);

// The restriction of a name in the table, or null when the table refuses
// the name: a row's command or an alias of the list, taken by the row of
// the command the server's table makes of it.
const char* PolicyRestriction(PolicyTable table, const QString& name,
                              const ServerCommand* server = kServerCommands);

// Why the table refuses the command line (the name and the words after
// it), "" when it admits it. ownClient: the client the page's workspace
// runs through, the only one a page's client command may name to change.
// server: the server's table to read it with.
QString PolicyRefusal(PolicyTable table, const QString& name, const QStringList& args, const QString& ownClient,
                      const ServerCommand* server = kServerCommands);

// The command the server's table runs the name as; the name itself when
// the table lacks it.
QString ServerCommandOf(const QString& name, const ServerCommand* server = kServerCommands);

// What getCommands says of a name of the table.
QString PolicyDescription(PolicyTable table, const QString& name);

}  // namespace Applets

#endif
