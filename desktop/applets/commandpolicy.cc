#include "desktop/applets/commandpolicy.h"

#include <QCoreApplication>
#include <cstring>

namespace Applets {

namespace {

const char kContext[] = "StrongBox";
const char kNone[] = "none";
const char kNotAllowed[] = "notallowed";
const char kOutputFlag[] = "-o";

QString Tr(const char* text) { return QCoreApplication::translate(kContext, text); }

}  // namespace

// What a page may run. A page is input its viewer did not write (a depot
// file anyone with write access can submit), and whatever it runs, it runs
// with the viewer's rights, a super user's too. So in every table a page
// runs reports, print to the page, form reads, and the workspace commands
// on the viewer's own workspace (its client, within its roots) and her
// own pending changes; it writes nothing of another user and no table of
// the server's, opens no session and sets no credential. Every flag of a
// command is either allowed or refused here; what is refused, and why:
// - print -o (files -o alike) writes the revisions to whatever local path
//   it is given, as the user.
// - client -t (workspace -t) makes or switches a client with a template's
//   roots, which the page does not control; client -d deletes a client,
//   and an unlocked one of anybody's without -f.
// - -f where it forces past the owner: change, client, user, the spec
//   commands, unlock (another's locks), attribute (submitted revisions),
//   shelve -d -f (another's shelf); change -u rewrites a submitted change;
//   user -d deletes a user.
// - The tables of the server (protections, groups, depots, typemap,
//   triggers, streams, branches, labels, jobs, the spec forms): their spec
//   commands only show a form (-o), and without arguments they would save
//   the form unchanged, so they need -o. configure, counter values
//   (counter takes a name alone), review -c -t and logger -c -t (each sets
//   a counter), fix (it closes another's job), populate and tag but as a
//   preview (they submit and label without a workspace).
// - login -p hands the page the ticket, login without -s sends a password
//   and opens the program's prompt; logout ends the user's sessions;
//   passwd sets one. No name of a user either (the runner's rule): a super
//   user logs anybody in, or sets anybody's password, without theirs.
//   export hands out the journal, the users' password digests and tickets
//   with it.
// - monitor but show, obliterate, archive, restore, verify -t, -u and -v,
//   admin: they control the server or rewrite its history and archives.
// What else was checked, in every table, and why it stays:
// - A workspace's files (sync, add, edit, delete, move, revert, resolve,
//   integrate, merge, copy, unshelve, shelve, submit, reopen, lock, diff,
//   have, where, opened, fstat): the client library reads and writes only
//   under the roots of the client the command runs through, never through
//   a link, never the ticket or trust file. That client is the
//   workspace's own (the runner refuses "-c" of another for them), its
//   roots pinned to those the page was given, checked before each such
//   command: a client form must name it and keep every field but its
//   description and view. A view cannot leave the root: qxd refuses
//   "..". Changes and
//   shelves of another user the server keeps from them without -f.
// - diff -d FLAGS, resolve without -a: the engine's task runs no diff
//   program and no merge tool (both are no-ops there), so nothing the
//   settings name is started; -a merges in place in the workspace.
// - change -i, submit -i, shelve -i, user -i and attribute -i: the form is
//   the page's text sent to the server, no local file; the runner reads
//   it field by field against the server's form (a user form keeps all
//   but the full name, and the password too; a change form is the
//   viewer's in her workspace and fixes no job).
// - Server-side reading (annotate, grep, files, dirs, print without -o,
//   describe, changes, logger, logtail, logstat, dbschema, dbstat, verify,
//   counter, monitor show): the output comes back to the page; the engine
//   writes no state file and pipes nothing.
// Restrictions: "-n" preview only, "-o" output only (and so never without
// arguments); "none" or "" any arguments; "notallowed" only what the
// counter, login and monitor rules admit.
const PolicyRow kPolicyRows[] = {
    // command             restricted    change-submit full          allowed flags           refused together
    {"add",                {"-n",        "-n",        ""},           "cdfIkntv",               "",    ""},
    {"annotate",           {"",          "",          ""},           "acdiIqt",                "",    ""},
    {"attribute",          {nullptr,     nullptr,     ""},           "einpv",                  "f",   ""},
    {"branch",             {"-o",        "-o",        "-o"},         "oFPS",                   "dif", ""},
    {"branches",           {"",          "",          ""},           "mueEt",                  "",    ""},
    {"change",             {"-o",        "",          ""},           "diostO",                 "fu",  ""},
    {"changes",            {"",          "",          ""},           "citlLfmsu",              "",    ""},
    {"client",             {"-o",        "-o",        ""},           "ciosS",                  "dft", ""},
    {"clients",            {"",          "",          ""},           "mueESt",                 "",    ""},
    {"copy",               {"-n",        "-n",        ""},           "bcdFmnPrsSv",            "",    ""},
    {"counter",            {"",          "",          ""},           "",                       "dfiu", ""},
    {"counters",           {"",          "",          ""},           "u",                      "",    ""},
    {"cstat",              {"",          nullptr,     ""},           "",                       "",    ""},
    {"dbschema",           {nullptr,     nullptr,     ""},           "",                       "",    ""},
    {"dbstat",             {"",          "",          ""},           "ahs",                    "",    ""},
    {"delete",             {"-n",        "-n",        ""},           "cdfIkntv",               "",    ""},
    {"depot",              {"-o",        "-o",        "-o"},         "o",                      "dif", ""},
    {"depots",             {"",          "",          ""},           "",                       "",    ""},
    {"describe",           {"",          "",          ""},           "sfdSO",                  "",    ""},
    {"diff",               {"",          "",          ""},           "dfmst",                  "",    ""},
    {"diff2",              {"",          "",          ""},           "bdFPqStu",               "",    ""},
    {"dirs",               {"",          "",          ""},           "CDHS",                   "",    ""},
    {"edit",               {"-n",        "-n",        ""},           "cdfIkntv",               "",    ""},
    {"filelog",            {"",          "",          ""},           "chi1lLtms",              "",    ""},
    {"files",              {"",          "",          ""},           "aAemq",                  "o",   ""},
    {"fixes",              {"",          "",          ""},           "cijm",                   "",    ""},
    {"fstat",              {"",          "",          ""},           "ACcDeFlmHLOPRrSTsW",     "",    ""},
    {"grep",               {"",          "",          ""},           "ainvlLtsABCFEGPe",       "",    ""},
    {"group",              {"-o",        "-o",        "-o"},         "o",                      "diaA", ""},
    {"groups",             {"",          "",          ""},           "gimouv",                 "",    ""},
    {"have",               {"",          "",          ""},           "",                       "",    ""},
    {"help",               {"",          "",          ""},           "",                       "",    ""},
    {"info",               {"none",      "none",      ""},           "s",                      "",    ""},
    {"integrate",          {"-n",        "-n",        ""},           "123bdcCDfhiImnoPrRsStvZ", "",   ""},
    {"integrated",         {"",          "",          ""},           "br",                     "",    ""},
    {"interchanges",       {"",          "",          ""},           "bCFnl23ftPsrS",          "",    ""},
    {"istat",              {"none",      "none",      ""},           "acCfrs",                 "",    ""},
    {"job",                {"-o",        "-o",        "-o"},         "o",                      "dif", ""},
    {"jobs",               {"",          "",          ""},           "eilmrRs",                "",    ""},
    {"label",              {"-o",        "-o",        "-o"},         "ot",                     "dfi", ""},
    {"labels",             {"",          "",          ""},           "mueEt",                  "",    ""},
    {"lock",               {nullptr,     nullptr,     ""},           "c",                      "",    ""},
    {"lockstat",           {"",          "",          ""},           "",                       "",    ""},
    {"logger",             {"",          nullptr,     ""},           "ct",                     "",    "ct"},
    {"login",              {"notallowed", "notallowed", "notallowed"}, "s",                    "ahp", ""},
    {"logstat",            {"",          "",          ""},           "l",                      "",    ""},
    {"logtail",            {"",          "",          ""},           "blms",                   "",    ""},
    {"merge",              {"-n",        "-n",        ""},           "bcFmnPrsS",              "",    ""},
    {"monitor",            {"notallowed", "notallowed", "notallowed"}, "",                     "",    ""},
    {"monitor show",       {"",          "",          ""},           "ales",                   "",    ""},
    {"move",               {"-n",        "-n",        ""},           "cfknt",                  "",    ""},
    {"opened",             {"",          "",          ""},           "acCmu",                  "",    ""},
    {"populate",           {"-n",        "-n",        "-n"},         "bdfmnopPrsS",            "",    ""},
    {"print",              {"",          "",          ""},           "aAemq",                  "o",   ""},
    {"protect",            {"-o",        "-o",        "-o"},         "o",                      "i",   ""},
    {"protects",           {"",          "",          ""},           "aghmTu",                 "",    ""},
    {"reopen",             {nullptr,     nullptr,     ""},           "ct",                     "",    ""},
    {"resolve",            {"-n",        "-n",        ""},           "AabcdefNnotv",           "",    ""},
    {"resolved",           {"",          "",          ""},           "o",                      "",    ""},
    {"revert",             {"-n",        "-n",        ""},           "aknc",                   "",    ""},
    {"review",             {nullptr,     nullptr,     ""},           "ct",                     "",    "ct"},
    {"reviews",            {"",          "",          ""},           "c",                      "",    ""},
    {"shelve",             {nullptr,     nullptr,     ""},           "icdfr",                  "",    "df"},
    {"sizes",              {"",          "",          ""},           "abmsSz",                 "",    ""},
    {"spec",               {"-o",        "-o",        "-o"},         "o",                      "di",  ""},
    {"stream",             {"-o",        "-o",        "-o"},         "oPtv",                   "dfi", ""},
    {"streams",            {"-o",        "-o",        ""},           "FmT",                    "",    ""},
    {"submit",             {nullptr,     "",          ""},           "icdfrts",                "",    ""},
    {"sync",               {"-n",        "-n",        ""},           "fLkmnpqs",               "",    ""},
    {"tag",                {"-o",        "-o",        "-n"},         "adlnsq",                 "",    ""},
    {"triggers",           {"-o",        "-o",        "-o"},         "o",                      "i",   ""},
    {"typemap",            {"-o",        "-o",        "-o"},         "o",                      "i",   ""},
    {"unlock",             {nullptr,     nullptr,     ""},           "c",                      "f",   ""},
    {"unshelve",           {"-n",        "-n",        ""},           "cfns",                   "",    ""},
    {"user",               {"-o",        "-o",        ""},           "io",                     "df",  ""},
    {"users",              {"",          "",          ""},           "acrlm",                  "",    ""},
    {"verify",             {nullptr,     nullptr,     ""},           "bmqXz",                  "tuv", ""},
    {"where",              {"",          "",          ""},           "T",                      "",    ""},
    {nullptr, {nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr},
};

const char* const kPolicyAliases[] = {"changelist", "changelists", "integ", "workspace", "workspaces", nullptr};

const char* const kPolicyRefused[] = {
    // The server's maintenance and administration, its history and
    // archives rewritten, its settings.
    "admin", "archive", "configure", "dbpack", "dbverify", "df", "duplicate", "index", "journaldbchecksums",
    "logappend", "logparse", "logrotate", "logschema", "obliterate", "ping", "pull", "restore", "retype", "search",
    "server", "serverid", "servers", "snap",
    // Control of the server's commands.
    "monitor clear", "monitor pause", "monitor resume", "monitor terminate",
    // Credentials and sessions: a page obtains, stores and sets none, and
    // ends none; the journal holds them all.
    "export", "logout", "passwd", "password", "tickets",
    // Another user's job.
    "fix",
    // Work the runner does not bound: a walk of the whole workspace.
    "reconcile", "status",
    // Variants and other names pages never used.
    "attrib", "diskspace", "du", "flush", "get", "got", "ichanges", "integed", "jobspec", "labelsync", "list",
    "open", "refresh", "rename", "reresolve", "trait", "update", nullptr};

namespace {

const ServerCommand* Find(const ServerCommand* server, const QString& name) {
  for (const ServerCommand* c = server; c->name; ++c)
    if (name == QLatin1String(c->name)) return c;
  return nullptr;
}

bool Lists(const char* const* list, const QString& name) {
  for (; *list; ++list)
    if (name == QLatin1String(*list)) return true;
  return false;
}

bool HasSubcommands(const ServerCommand* server, const QString& command) {
  const QString prefix = command + QLatin1Char(' ');
  for (const ServerCommand* c = server; c->name; ++c)
    if (QLatin1String(c->name).startsWith(prefix)) return true;
  return false;
}

// The client commands: a page shows any client, and changes only the
// workspace's own.
bool IsClientCommand(const QString& command) { return command == QLatin1String("client"); }

// How qxd reads one flag word of a command.
struct FlagWord {
  QString booleans;          // the boolean flags it sets, in order
  QString letters;           // every flag it gives, the valued one too
  bool onlyBooleans = true;  // every letter a boolean flag of the command
  QChar unreadable;          // the first letter qxd refuses the line for
  bool takesNext = false;    // its last flag takes the next word as value
};

FlagWord ReadFlagWord(const QString& word, const char* options) {
  FlagWord out;
  for (int i = 1; i < word.size(); ++i) {
    const ushort u = word.at(i).unicode();
    const char* spec = u > 0 && u < 128 && !strchr(":#.+", u) ? strchr(options, char(u)) : nullptr;
    if (!spec) {
      out.onlyBooleans = false;
      out.unreadable = word.at(i);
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

bool IsFlagWord(const QString& word) { return word.startsWith(QLatin1Char('-')) && word.size() >= 2; }

// The leading flags of args as qxd reads them with options, each judged by
// the row: the refusal, or "" with *next at the first argument after them
// and *given the letters. A word qxd cannot read refuses too: another
// server, of another version, may read it otherwise. null options: the
// command reads no flags.
QString ReadFlags(const QString& name, const char* options, const PolicyRow& row, const QStringList& args,
                  int* next, QString* given) {
  *next = 0;
  if (!options) return QString();
  int i = 0;
  for (; i < args.size() && IsFlagWord(args.at(i)); ++i) {
    const FlagWord flags = ReadFlagWord(args.at(i), options);
    for (const QChar letter : flags.letters) {
      const char c = letter.toLatin1();
      if (strchr(row.refused, c) || !strchr(row.allowed, c))
        return Tr("%1 -%2 not supported in QXJsApi").arg(name, letter);
    }
    if (!flags.unreadable.isNull()) return Tr("%1 -%2 not supported in QXJsApi").arg(name, flags.unreadable);
    *given += flags.letters;
    if (flags.takesNext) ++i;
  }
  *next = qMin(i, args.size());
  return QString();
}

// Whether the restriction's flag is given as such: the word itself, or a
// cluster made only of the command's boolean flags holding the preview
// flag "n". A flag's value never counts, glued on ("-tbinary") or apart
// ("-d -n"). The input flag of a spec command wins over its output flag
// wherever it stands, as qxd picks the action.
QString RestrictionRefusal(const QString& name, const char* options, const QString& restriction,
                           const QStringList& args) {
  const bool output = restriction == QLatin1String(kOutputFlag);
  const QString missing = Tr("%1 without %2 not supported in QXJsApi").arg(name, restriction);
  if (!options) return missing;
  bool admitted = false;
  for (int i = 0; i < args.size() && IsFlagWord(args.at(i)); ++i) {
    const FlagWord flags = ReadFlagWord(args.at(i), options);
    if (output && flags.booleans.contains(QLatin1Char('i'))) return Tr("%1 -i not supported in QXJsApi").arg(name);
    if (args.at(i) == restriction || (flags.onlyBooleans && flags.booleans.contains(QLatin1Char('n'))))
      admitted = true;
    if (flags.takesNext) {
      // Its value is the next word: before the restriction it would be
      // taken for an argument that is no flag.
      if (!admitted) return missing;
      ++i;
    }
  }
  return admitted ? QString() : missing;
}

}  // namespace

const PolicyRow* PolicyRowOf(const QString& command) {
  for (const PolicyRow* row = kPolicyRows; row->command; ++row)
    if (command == QLatin1String(row->command)) return row;
  return nullptr;
}

QString ServerCommandOf(const QString& name, const ServerCommand* server) {
  const ServerCommand* c = Find(server, name);
  return c ? QString::fromLatin1(c->command) : name;
}

const char* PolicyRestriction(PolicyTable table, const QString& name, const ServerCommand* server) {
  // A sub-command is judged as the words after its command.
  if (name.contains(QLatin1Char(' '))) return nullptr;
  const ServerCommand* c = Find(server, name);
  if (!c) return nullptr;
  const QString command = QString::fromLatin1(c->command);
  const PolicyRow* row = PolicyRowOf(command);
  if (!row || (name != command && !Lists(kPolicyAliases, name))) return nullptr;
  return row->restrictions[table];
}

QString PolicyRefusal(PolicyTable table, const QString& name, const QStringList& args, const QString& ownClient,
                      const ServerCommand* server) {
  const char* restrictionText = PolicyRestriction(table, name, server);
  if (!restrictionText) return Tr("%1 not supported in QXJsApi").arg(name);
  const QString restriction = QLatin1String(restrictionText);
  const ServerCommand* c = Find(server, name);
  const QString command = QString::fromLatin1(c->command);
  const PolicyRow& row = *PolicyRowOf(command);

  int next = 0;
  QString given;
  QString refusal = ReadFlags(name, c->flags, row, args, &next, &given);
  if (!refusal.isEmpty()) return refusal;
  if (*row.together) {
    QString all;
    for (const char* l = row.together; *l; ++l) {
      if (!given.contains(QLatin1Char(*l))) {
        all.clear();
        break;
      }
      all += (all.isEmpty() ? QStringLiteral("-") : QStringLiteral(" -")) + QLatin1Char(*l);
    }
    if (!all.isEmpty()) return Tr("%1 %2 not supported in QXJsApi").arg(name, all);
  }
  const QStringList rest = args.mid(next);
  // A super user logs anybody in without their password.
  if (command == QLatin1String("login") && !rest.isEmpty())
    return Tr("%1 with a user argument not supported in QXJsApi").arg(name);
  if (IsClientCommand(command) && !given.contains(QLatin1Char('o')))
    for (const QString& client : rest)
      if (client != ownClient) return Tr("%1 %2: not this workspace's client").arg(name, client);
  if (!rest.isEmpty() && HasSubcommands(server, command)) {
    const QString subcommand = command + QLatin1Char(' ') + rest.first();
    const ServerCommand* sub = Find(server, subcommand);
    const PolicyRow* subRow = PolicyRowOf(subcommand);
    const QString spelt = name + QLatin1Char(' ') + rest.first();
    if (!sub || !subRow || !subRow->restrictions[table]) return Tr("%1 not supported in QXJsApi").arg(spelt);
    int subNext = 0;
    QString subGiven;
    refusal = ReadFlags(spelt, sub->flags, *subRow, rest.mid(1), &subNext, &subGiven);
    if (!refusal.isEmpty()) return refusal;
  }

  // A counter may only be read, by its name alone.
  if (command == QLatin1String("counter") && args.size() >= 2)
    return Tr("counter takes only a counter's name in QXJsApi");
  // The ticket's status alone: the engine answers any other login's
  // failure with the program's password prompt.
  if (command == QLatin1String("login") && args == QStringList{QStringLiteral("-s")}) return QString();
  if (command == QLatin1String("monitor") && !rest.isEmpty() && rest.first() == QLatin1String("show"))
    return QString();
  if (restriction == QLatin1String(kNotAllowed))
    return Tr("%1 %2 in QXJsApi").arg(name, PolicyDescription(table, name));
  if (args.isEmpty()) {
    if (IsClientCommand(command)) return Tr("%1 without arguments not supported in QXJsApi").arg(name);
    // Without -o a spec command edits the form, and a page has no editor:
    // the server saves what it gave.
    if (restriction != QLatin1String(kOutputFlag)) return QString();
  }
  if (restriction.isEmpty() || restriction == QLatin1String(kNone)) return QString();
  return RestrictionRefusal(name, c->flags, restriction, args);
}

QString PolicyDescription(PolicyTable table, const QString& name) {
  const QString command = ServerCommandOf(name);
  if (command == QLatin1String("counter")) return Tr("supports only a counter name to return the value of");
  if (command == QLatin1String("monitor")) return Tr("supports only 'show' parameter");
  if (command == QLatin1String("login")) return Tr("supports only the '-s' flag");
  const char* restriction = PolicyRestriction(table, name);
  return QLatin1String(restriction ? restriction : "");
}

}  // namespace Applets
