// The command policy of the QXJsApi object: its three command tables and the
// rules by which a command line is admitted.

#include <QVariantMap>
#include <cstring>

#include "desktop/applets/strongbox.h"

namespace {

// Every command a page may ever run, each with no restriction. Not
// "broker": a broker runs whatever it is told, server commands included.
const char* const kFullCommands[] = {
    "add",        "annotate",     "archive",    "attribute", "branch",   "branches",   "change",
    "changelist", "changelists",  "changes",    "client",    "clients",  "configure",  "copy",       "counter",
    "counters",   "cstat",        "dbschema",   "dbstat",    "delete",   "depot",      "depots",     "describe",
    "diff",       "diff2",        "dirs",       "edit",      "export",   "filelog",    "files",      "fix",
    "fixes",      "fstat",        "grep",       "group",     "groups",   "have",       "help",       "info",
    "integ",      "integrate",    "integrated", "interchanges", "istat", "job",        "jobs",       "label",
    "labels",     "lock",         "lockstat",   "logger",    "login",    "logout",     "logstat",    "logtail",
    "merge",      "monitor",      "move",       "obliterate", "opened",  "passwd",     "populate",   "print",
    "protect",    "protects",     "reopen",     "replicate", "resolve",  "resolved",   "restore",    "revert",
    "review",     "reviews",      "shelve",     "sizes",     "spec",     "stream",     "streams",    "submit",
    "sync",       "tag",          "triggers",   "typemap",   "unlock",   "unshelve",   "user",       "users",
    "verify",     "where",        "workspace",  "workspaces"};

// The full table less these is the restricted one.
const char* const kNotRestricted[] = {"archive", "attribute", "configure", "dbschema", "export",  "fix",
                                      "lock",    "logout",    "passwd",    "reopen",   "replicate", "restore",
                                      "review",  "shelve",    "submit",    "unlock",   "verify"};

// The restricted table's restrictions; every other command has none.
const char* const kPreviewOnly[] = {"add",   "copy",     "delete", "edit",   "integ",  "integrate", "merge",
                                    "move",  "populate", "resolve", "revert", "sync", "unshelve"};
const char* const kOutputOnly[] = {"branch",  "change",  "client", "depot", "group",    "job",     "label", "protect",
                                   "spec",    "stream",  "streams", "tag",  "triggers", "typemap", "user",  "workspace"};
const char* const kAnyArguments[] = {"info", "istat"};
const char* const kNotAllowed[] = {"login", "monitor"};

// A command's other names, each judged as the command it names.
const struct {
  const char* alias;
  const char* command;
} kAliases[] = {{"changelist", "change"},  {"changelists", "changes"}, {"integ", "integrate"},
                {"workspace", "client"},   {"workspaces", "clients"}};

QString CommandOf(const QString& name) {
  for (const auto& a : kAliases)
    if (name == QLatin1String(a.alias)) return QLatin1String(a.command);
  return name;
}

// Where "-i" is an ordinary flag and not a spec form to read.
const char* const kIIsFlag[] = {"annotate", "changes", "changelists", "filelog", "fixes",
                                "groups",   "integrate", "jobs",      "grep"};

// Commands the server answers alone: the client reads and writes no file
// for them, so they may run through any client. Every other command may
// touch the files under the roots of the client it runs through.
const char* const kServerOnly[] = {
    "annotate", "branches",  "changelists", "changes",      "clients", "counter",    "counters", "cstat",
    "dbstat",   "depots",    "describe",    "diff2",        "dirs",    "filelog",    "files",    "fixes",
    "fstat",    "grep",      "groups",      "have",         "help",    "info",       "integrated", "interchanges",
    "istat",    "jobs",      "labels",      "lockstat",     "logstat", "logtail",    "monitor",  "opened",
    "print",    "protects",  "resolved",    "reviews",      "sizes",   "users",      "where",    "workspaces"};

const char kNone[] = "none";
const char kNotAllowedValue[] = "notallowed";
const char kPreviewFlag[] = "-n";
const char kOutputFlag[] = "-o";

// The flags of each command whose restriction is a flag, and of each that
// has a flag no page may give, as qxd reads them: a letter alone is a
// boolean flag; one followed by ":" or "#" takes the rest of its word or
// else the next word; one followed by "." takes the rest of its word, even
// nothing. refused: the flags that make the client write a local file the
// page names (print -o writes the revisions wherever it is told), or make
// a client whose roots the page never gave (client -t takes a template's).
//
// What else was checked, in every table, and why it stays:
// - A workspace's files (sync, add, edit, delete, move, revert, resolve,
//   integ, integrate, merge, copy, unshelve, shelve, submit, reopen, lock,
//   diff, have, where, opened, fstat): the client library reads and writes
//   only under the roots of the client the command runs through, never
//   through a link, never the ticket or trust file. Those roots are pinned
//   by the runner: only clients with the workspace's roots serve a page
//   ("-c", "-p"), and a client form must keep them (client -i,
//   workspace -i). A view cannot leave the root: qxd refuses "..".
// - diff -d FLAGS, resolve without -a: the engine's task runs no diff
//   program and no merge tool (both are no-ops there), so nothing the
//   settings name is started; -a merges in place in the workspace.
// - login without -p and without a user, logout, passwd without -O, -P
//   and a user: the ticket goes to the user's own ticket file, whose name
//   no page gives; a password is prompted for, which no page answers.
// - The spec commands' -i (change, branch, label, job, user, group, depot,
//   stream, protect, triggers, typemap, spec) and attribute -i: the form
//   is the page's text sent to the server, no local file. What a server
//   does with it, or with configure, runs as the server's user on its
//   host (a trigger's program, a depot's Map, a log named by QXLOG), not
//   the client's. Through a page a triggers form's lines reach qxd as
//   none (the table is emptied), so no page set a trigger's program.
// - Server-side reading and writing (annotate, grep, files, dirs, print
//   without -o, describe, changes, export, replicate, logger, logtail,
//   logstat, dbschema, dbstat, verify, archive, restore, obliterate -y
//   aside, populate, tag, counter, monitor): the output comes back to the
//   page; the engine writes no state file and pipes nothing.
// - The global options: -x (reads a file) and -d (the folder relative
//   names start from) are refused in the runner with -G -s -V -H -P -Q -L;
//   -u names only the connection's own user.
struct CommandFlags {
  const char* command;
  const char* options;
  const char* refused;
};
const CommandFlags kFlagsOf[] = {
    {"add", "c:dfIknt:v", ""},
    {"edit", "c:dfIknt:v", ""},
    {"delete", "c:dfIknt:v", ""},
    {"copy", "b:c:d:Fm#nP:rs:S:v", ""},
    {"integrate", "123b:dc:C:D:fhiIm#noP:rR:s:S:tvZ#", ""},
    {"merge", "b:c:Fm#nP:rs:S:", ""},
    {"move", "c:fknt:", ""},
    {"populate", "b:d:fm#nopP:rs:S:", ""},
    {"resolve", "A:a.bc:d:efNnotv", ""},
    {"revert", "aknc:", ""},
    {"sync", "fLkm#npqs", ""},
    {"unshelve", "c:fns:", ""},
    {"branch", "diofF:P:S:", ""},
    {"change", "diofsut:O", ""},
    {"client", "c:dfiosS:t:", "t"},
    {"depot", "diof", ""},
    {"group", "dioaA", ""},
    {"job", "diof", ""},
    {"label", "dfiot:", ""},
    {"protect", "io", ""},
    {"spec", "iod", ""},
    {"stream", "dfioP:t:v", ""},
    {"streams", "F:m#T:", ""},
    {"tag", "adl:nsq", ""},
    {"triggers", "io", ""},
    {"typemap", "io", ""},
    {"user", "diof", ""},
    {"print", "aAem#qo:", "o"},
    // -p hands the ticket to the page instead of the ticket file.
    {"login", "ah:ps", "p"},
    // A password comes only from the program's own prompt.
    {"passwd", "O:P:", "OP"},
};

// Commands whose argument names a user whose credential they obtain or
// store: a super user logs anybody in without a password.
const char* const kNoUserArgument[] = {"login", "passwd"};

const CommandFlags* FlagsEntryOf(const QString& command) {
  for (const auto& entry : kFlagsOf)
    if (command == QLatin1String(entry.command)) return &entry;
  return nullptr;
}

const char* FlagsOf(const QString& command) {
  const auto* entry = FlagsEntryOf(command);
  return entry ? entry->options : nullptr;
}

// How qxd reads one flag word of a command.
struct FlagWord {
  QString booleans;        // the boolean flags it sets, in order
  QString letters;         // every flag it gives, the valued one too
  bool onlyBooleans = true;  // every letter a boolean flag of the command
  bool readable = true;    // qxd refuses the whole command line otherwise
  bool takesNext = false;    // its last flag takes the next word as value
};

FlagWord ReadFlagWord(const QString& word, const char* options) {
  FlagWord out;
  for (int i = 1; i < word.size(); ++i) {
    const ushort u = word.at(i).unicode();
    const char* spec = u > 0 && u < 128 && !strchr(":#.+", u) ? strchr(options, char(u)) : nullptr;
    if (!spec) {
      out.onlyBooleans = false;
      out.readable = false;
      return out;
    }
    out.letters += QChar(u);
    const char marker = spec[1];
    if (marker == ':' || marker == '#' || marker == '.' || marker == '+') {
      out.onlyBooleans = false;
      out.takesNext = marker != '.' && i + 1 == word.size();
      return out;
    }
    out.booleans += QChar(u);
  }
  return out;
}

// Whether qxd would read a refused flag of the command among the leading
// flags. A word it cannot read refuses too: another server, of another
// version, may read it otherwise.
bool GivesRefusedFlag(const QString& command, const QStringList& args) {
  const auto* entry = FlagsEntryOf(command);
  if (!entry || !*entry->refused) return false;
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args.at(i);
    if (!arg.startsWith(QLatin1Char('-')) || arg.size() < 2) break;
    const FlagWord flags = ReadFlagWord(arg, entry->options);
    if (!flags.readable) return true;
    for (const QChar letter : flags.letters)
      if (strchr(entry->refused, letter.toLatin1())) return true;
    if (flags.takesNext) ++i;
  }
  return false;
}

// The restriction's flag given as such: the word itself, or a cluster made
// only of the command's boolean flags holding the preview flag "n". A
// flag's value never counts, glued on ("-tbinary") or apart ("-d -n"). The
// input flag of a spec command wins over its output flag wherever it
// stands, as qxd picks the action.
bool GivesRestrictionFlag(const QString& command, const QString& restriction, const QStringList& args) {
  const char* options = FlagsOf(command);
  if (!options) return false;
  const bool output = restriction == QLatin1String("-o");
  bool admitted = false;
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args.at(i);
    if (!arg.startsWith(QLatin1Char('-')) || arg.size() < 2) break;
    const FlagWord flags = ReadFlagWord(arg, options);
    if (output && flags.booleans.contains(QLatin1Char('i'))) return false;
    if (arg == restriction || (flags.onlyBooleans && flags.booleans.contains(QLatin1Char('n')))) admitted = true;
    if (flags.takesNext) {
      // Its value is the next word: before the restriction it would be
      // taken for an argument that is no flag.
      if (!admitted) return false;
      ++i;
    }
  }
  return admitted;
}

// Whether an argument follows the leading flags, as qxd reads them.
bool GivesArgument(const QString& command, const QStringList& args) {
  const char* options = FlagsOf(command);
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args.at(i);
    if (!arg.startsWith(QLatin1Char('-')) || arg.size() < 2 || !options) return true;
    if (ReadFlagWord(arg, options).takesNext) ++i;
  }
  return false;
}

template <size_t N>
bool Holds(const char* const (&list)[N], const QString& name) {
  for (const char* entry : list)
    if (name == QLatin1String(entry)) return true;
  return false;
}

}  // namespace

void StrongBox::initCommandMaps() {
  for (const char* name : kFullCommands) {
    const QString command = QLatin1String(name);
    fullCommands.insert(command, QString());
    if (Holds(kNotRestricted, command)) continue;
    QString restriction("");
    if (Holds(kPreviewOnly, command))
      restriction = QLatin1String(kPreviewFlag);
    else if (Holds(kOutputOnly, command))
      restriction = QLatin1String(kOutputFlag);
    else if (Holds(kAnyArguments, command))
      restriction = QLatin1String(kNone);
    else if (Holds(kNotAllowed, command))
      restriction = QLatin1String(kNotAllowedValue);
    restrictedCommands.insert(command, restriction);
  }
  changeSubmitCommands = restrictedCommands;
  changeSubmitCommands.remove(QStringLiteral("cstat"));
  changeSubmitCommands.remove(QStringLiteral("logger"));
  for (const char* name : {"fix", "submit", "change", "job"}) changeSubmitCommands.insert(QLatin1String(name), QString());
  // An alias takes its command's restriction.
  for (CommandMap* table : {&restrictedCommands, &changeSubmitCommands, &fullCommands})
    for (const auto& a : kAliases)
      if (table->contains(QLatin1String(a.alias))) table->insert(QLatin1String(a.alias), table->value(QLatin1String(a.command)));
}

const StrongBox::CommandMap& StrongBox::commandsByFlavor(flavorsOfSandBoxes flavor) const {
  switch (flavor) {
    case CHANGE_SUBMIT:
      return changeSubmitCommands;
    case UNRESTRICTED:
    case APPLET_PANE:
      return fullCommands;
    default:
      return restrictedCommands;
  }
}

bool StrongBox::isAllowed(bool otherServer, const QString& name, QStringList args) const {
  const flavorsOfSandBoxes f = otherServer ? OTHER_SERVER : mFlavor;
  const CommandMap& table = commandsByFlavor(f);
  const auto entry = table.constFind(name);
  const QString command = CommandOf(name);
  if (entry == table.constEnd()) return false;
  const QString& restriction = entry.value();
  // In every flavour, whatever the table says.
  if (GivesRefusedFlag(command, args)) return false;
  if (Holds(kNoUserArgument, command) && GivesArgument(command, args)) return false;

  if (f != UNRESTRICTED) {
    // A counter may only be read, by its name alone.
    if (command == QLatin1String("counter") && args.size() >= 2) return false;
    if (command == QLatin1String("login") && args.contains(QStringLiteral("-s"))) return true;
    if (command == QLatin1String("monitor") && !args.isEmpty() && args.first() == QLatin1String("show")) return true;
  }
  if (command == QLatin1String("obliterate")) {
    // Only the leading flags; "-y" alone does the damage.
    for (const QString& arg : args) {
      if (!arg.startsWith(QLatin1Char('-'))) break;
      if (arg.contains(QLatin1Char('y'))) return false;
    }
    return true;
  }
  if (args.isEmpty()) return command != QLatin1String("client") && command != QLatin1String("workspace");
  if (restriction.isEmpty() || restriction == QLatin1String(kNone)) return true;
  if (restriction == QLatin1String(kNotAllowedValue)) return false;

  return GivesRestrictionFlag(command, restriction, args);
}

QVariant StrongBox::getCommands() const {
  QStringList list;
  const CommandMap& table = commandsByFlavor(mFlavor);
  for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
    const QString& command = it.key();
    if (command == QLatin1String("spec")) continue;
    QString description = it.value();
    if (command == QLatin1String("counter"))
      description = QStringLiteral("supports only a counter name to return the value of");
    else if (command == QLatin1String("login"))
      description = QStringLiteral("supports only the '-s' flag");
    else if (command == QLatin1String("monitor"))
      description = QStringLiteral("supports only 'show' parameter");
    else if (command == QLatin1String("obliterate"))
      description = QStringLiteral("all flags except '-y' permitted");
    list << command + QLatin1Char(' ') + description;
  }
  QVariantMap result;
  result.insert(QStringLiteral("allowedCommands"), list);
  return result;
}

bool StrongBox::iIsFlag(const QString& command) const { return Holds(kIIsFlag, command); }

bool StrongBox::touchesClientFiles(const QString& command) const { return !Holds(kServerOnly, command); }

bool StrongBox::isDefaultZTagged(const QString& command) const { return command != QLatin1String("diff2"); }
