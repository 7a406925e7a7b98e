/*
 * Maps operation types to command words and back, makes the matching task, and holds the argument,
 * limit and listener logic that tasks share. The table kTypeWords decides both the word of a type
 * and which numbers count as types at all. Arguments pass through addArg one by one so that the
 * preview flag follows them, and commandLine turns them into text, shortened when arguments are
 * suppressed. addListener links signals to slots by name at run time, so a listener implements
 * just the slots it wants.
 */
#include "desktop/op/operation.h"

#include <QCoreApplication>
#include <QMetaMethod>

#include "desktop/op/task.h"
#include "desktop/op/taskform.h"
#include "desktop/op/taskoutput.h"
#include "desktop/op/taskprogress.h"
#include "desktop/op/taskresolve.h"
#include "support/msgdm.h"
#include "support/strbuf.h"
#include "support/strops.h"

namespace Op {

namespace {

struct TypeWord {
  OperationType type;
  const char* word;
};

// The server's command word of every type; the broker's is empty.
const TypeWord kTypeWords[] = {
    {OP_ADD, "add"},
    {OP_ADMIN, "admin"},
    {OP_ANNOTATE, "annotate"},
    {OP_ARCHIVE, "archive"},
    {OP_ATTRIB, "attrib"},
    {OP_BRANCH, "branch"},
    {OP_BRANCHES, "branches"},
    {OP_BROKER, ""},
    {OP_BROWSE, "browse"},
    {OP_CHANGE, "change"},
    {OP_CHANGES, "changes"},
    {OP_CLIENT, "client"},
    {OP_CLIENTS, "clients"},
    {OP_CONFIGURE, "configure"},
    {OP_COPY, "copy"},
    {OP_COUNTER, "counter"},
    {OP_COUNTERS, "counters"},
    {OP_CSTAT, "cstat"},
    {OP_DBSCHEMA, "dbschema"},
    {OP_DBSTAT, "dbstat"},
    {OP_DELETE, "delete"},
    {OP_DEPOT, "depot"},
    {OP_DEPOTS, "depots"},
    {OP_DESCRIBE, "describe"},
    {OP_DIFF, "diff"},
    {OP_DIFF2, "diff2"},
    {OP_DIRS, "dirs"},
    {OP_DISKSPACE, "diskspace"},
    {OP_EDIT, "edit"},
    {OP_EXPORT, "export"},
    {OP_FILELOG, "filelog"},
    {OP_FILES, "files"},
    {OP_FIX, "fix"},
    {OP_FIXES, "fixes"},
    {OP_FSTAT, "fstat"},
    {OP_GREP, "grep"},
    {OP_GROUP, "group"},
    {OP_GROUPS, "groups"},
    {OP_HAVE, "have"},
    {OP_HELP, "help"},
    {OP_INFO, "info"},
    {OP_INTEGRATE, "integrate"},
    {OP_INTEGRATED, "integrated"},
    {OP_INTERCHANGES, "interchanges"},
    {OP_ISTAT, "istat"},
    {OP_JOB, "job"},
    {OP_JOBS, "jobs"},
    {OP_LABEL, "label"},
    {OP_LABELS, "labels"},
    {OP_LIST, "list"},
    {OP_LOCK, "lock"},
    {OP_LOCKSTAT, "lockstat"},
    {OP_LOGGER, "logger"},
    {OP_LOGIN, "login"},
    {OP_LOGOUT, "logout"},
    {OP_LOGSTAT, "logstat"},
    {OP_LOGTAIL, "logtail"},
    {OP_MONITOR, "monitor"},
    {OP_MERGE, "merge"},
    {OP_MOVE, "move"},
    {OP_OBLITERATE, "obliterate"},
    {OP_OPENED, "opened"},
    {OP_PASSWD, "passwd"},
    {OP_POPULATE, "populate"},
    {OP_PRINT, "print"},
    {OP_PROTECT, "protect"},
    {OP_PROTECTS, "protects"},
    {OP_RECONCILE, "reconcile"},
    {OP_RELOAD, "reload"},
    {OP_REMOTE, "remote"},
    {OP_REMOTES, "remotes"},
    {OP_REOPEN, "reopen"},
    {OP_REPLICATE, "replicate"},
    {OP_RESOLVE, "resolve"},
    {OP_RESOLVED, "resolved"},
    {OP_RESTORE, "restore"},
    {OP_REVERT, "revert"},
    {OP_REVIEW, "review"},
    {OP_REVIEWS, "reviews"},
    {OP_SHELVE, "shelve"},
    {OP_PULL, "pull"},
    {OP_SIZES, "sizes"},
    {OP_SNAP, "snap"},
    {OP_SPEC, "spec"},
    {OP_STREAM, "stream"},
    {OP_STREAMS, "streams"},
    {OP_SUBMIT, "submit"},
    {OP_SYNC, "sync"},
    {OP_TAG, "tag"},
    {OP_TICKETS, "tickets"},
    {OP_TRIGGERS, "triggers"},
    {OP_TRUST, "trust"},
    {OP_TYPEMAP, "typemap"},
    {OP_UNLOAD, "unload"},
    {OP_UNLOCK, "unlock"},
    {OP_UNSHELVE, "unshelve"},
    {OP_USER, "user"},
    {OP_USERS, "users"},
    {OP_VERIFY, "verify"},
    {OP_WHERE, "where"},
    {OP_WORKSPACE, "workspace"},
    {OP_WORKSPACES, "workspaces"},
};

// Words that name a type besides its own.
const TypeWord kOtherWords[] = {
    {OP_ATTRIB, "attribute"}, {OP_BROKER, "broker"}, {OP_CHANGE, "changelist"},
    {OP_CHANGES, "changelists"}, {OP_INTEGRATE, "integ"},
};

// Commands the wizard and the tools never name by word.
const char* const kUnnamedWords[] = {"browse", "diskspace", "snap", "tickets", "trust", "attrib"};

// Tagged field names of the list and describe commands, as the spec forms
// name them.
const FieldRename kBranchRenames[] = {{"branch", "Branch"}, {nullptr, nullptr}};
const FieldRename kChangeRenames[] = {
    {"change", "Change"}, {"time", "Date"},       {"client", "Client"},
    {"user", "User"},     {"status", "Status"},   {"type", "Type"},
    {"changeType", "Type"}, {"desc", "Description"}, {nullptr, nullptr}};
const FieldRename kClientRenames[] = {{"client", "Client"}, {nullptr, nullptr}};
const FieldRename kDepotRenames[] = {{"name", "Depot"}, {"time", "Date"}, {"type", "Type"},
                                     {"map", "Map"},    {"desc", "Description"},
                                     {nullptr, nullptr}};
const FieldRename kGroupRenames[] = {
    {"group", "Group"},         {"maxResults", "MaxResults"}, {"maxScanRows", "MaxScanRows"},
    {"maxLockTime", "MaxLockTime"}, {"timeout", "Timeout"},   {"desc", "Description"},
    {nullptr, nullptr}};
const FieldRename kLabelRenames[] = {{"label", "Label"}, {nullptr, nullptr}};
const FieldRename kOpenedRenames[] = {
    {"change", "Change"}, {"client", "Client"}, {"user", "User"}, {nullptr, nullptr}};
const FieldRename kStreamRenames[] = {{"desc", "Description"}, {nullptr, nullptr}};
const FieldRename kUserRenames[] = {{"PasswordChange", "passwordChange"}, {nullptr, nullptr}};

// Hands out a bare pointer without a length, so the tables must keep their closing null pair for a
// reader to stop at. A null result means that the type has no renames.
const FieldRename* renamesOf(OperationType type) {
  switch (type) {
    case OP_BRANCHES: return kBranchRenames;
    case OP_CHANGES:
    case OP_DESCRIBE: return kChangeRenames;
    case OP_CLIENTS:
    case OP_WORKSPACES: return kClientRenames;
    case OP_DEPOTS: return kDepotRenames;
    case OP_GROUPS: return kGroupRenames;
    case OP_LABELS: return kLabelRenames;
    case OP_OPENED: return kOpenedRenames;
    case OP_STREAMS: return kStreamRenames;
    case OP_USERS: return kUserRenames;
    default: return nullptr;
  }
}

// Null marks a value without a row, such as OP_NULL, 49 or OP_COUNT, while the broker gives an
// empty word. Callers must test the pointer, not the text, to tell the two apart.
const char* wordOf(OperationType type) {
  for (const TypeWord& t : kTypeWords)
    if (t.type == type) return t.word;
  return nullptr;
}

// The suppressed command line never grows past this many characters
// through the short flags it shows.
const int kMaxSuppressedLine = 79;
const int kMaxShownFlag = 6;

}  // namespace

// An obliterate starts as a preview and stays one until addArg sees "-y"; every other type starts
// as a real run. The limits start at -1, which suppressErrorDialogForMessage reads as not set.
Operation::Operation(OperationType type)
    : typ(type),
      cmd(commandFromType(type)),
      tagged(false),
      streams(true),
      lockTime(-1),
      results(-1),
      scanRows(-1),
      timeZoneOffset(0),
      preview(type == OP_OBLITERATE),
      logInfoFlag(false),
      suppressArgs(false),
      suppressDialog(false),
      dropAfter(false) {}

Operation* Operation::Create(OperationType type, const QString& name) {
  // Checked before the switch, whose default would make a plain Task even for a number that is no
  // type, such as 49.
  if (!wordOf(type)) return nullptr;
  switch (type) {
    case OP_ANNOTATE: return new TaskAnnotate;
    // The name is used here alone: the broker's row in kTypeWords has no word, so the command must
    // come from the caller.
    case OP_BROKER: return new TaskBroker(name);
    case OP_DIFF: return new TaskDiff;
    case OP_DIRS: return new TaskDirs;
    case OP_PRINT: return new TaskPrint;
    case OP_RESOLVE: return new TaskResolve;
    case OP_SUBMIT: return new TaskSubmit;
    case OP_SYNC: return new TaskSync;
    case OP_FSTAT: return new TaskFstat;
    case OP_INFO: return new TaskInfo;
    case OP_BRANCH:
    case OP_CHANGE:
    case OP_CLIENT:
    case OP_DEPOT:
    case OP_GROUP:
    case OP_JOB:
    case OP_LABEL:
    case OP_PROTECT:
    case OP_SPEC:
    case OP_STREAM:
    case OP_TYPEMAP:
    case OP_USER:
    case OP_WORKSPACE: return new TaskForm(type);
    // A type with a row in kTypeWords but no case above runs as a plain Task: OP_CHANGES with
    // kChangeRenames, OP_EDIT with null.
    default: return new Task(type, renamesOf(type));
  }
}

QString Operation::commandFromType(OperationType type) {
  const char* word = wordOf(type);
  return word ? QString::fromLatin1(word) : QString();
}

OperationType Operation::translateOpType(const QString& word) {
  // Without this test an empty word would match the broker's empty row in kTypeWords and come back
  // as OP_BROKER.
  if (word.isEmpty()) return OP_NULL;
  // The order of the three lookups matters: "attribute" is found here and gives OP_ATTRIB, while
  // "attrib" is stopped by the next loop and gives OP_NULL before its kTypeWords row is reached.
  for (const TypeWord& t : kOtherWords)
    if (word == QLatin1String(t.word)) return t.type;
  for (const char* unnamed : kUnnamedWords)
    if (word == QLatin1String(unnamed)) return OP_NULL;
  for (const TypeWord& t : kTypeWords)
    if (word == QLatin1String(t.word)) return t.type;
  return OP_NULL;
}

void Operation::addArg(const QString& arg) {
  arguments.append(arg);
  // Only an argument that is exactly "-n" or "-y" counts; "-nf" leaves the flag as it was. The
  // flag moves one way: once an obliterate has had its "-y", a later "-n" does not bring the
  // preview back.
  if (arg == QLatin1String("-n") && typ != OP_OBLITERATE)
    preview = true;
  else if (arg == QLatin1String("-y") && typ == OP_OBLITERATE)
    preview = false;
}

void Operation::addArgs(const QStringList& args) {
  for (const QString& arg : args) addArg(arg);
}

void Operation::addBinaryArg(const char* bytes, int length) {
  StrBuf hex;
  StrOps::OtoX(reinterpret_cast<const unsigned char*>(bytes), length, hex);
  addArg(QString::fromLatin1(hex.Text(), hex.Length()));
}

bool Operation::suppressErrorDialogForMessage(int code) const {
  if (suppressedCodes.contains(code)) return true;
  // A limit counts as the operation's own as soon as it differs from -1, so 0 does too. Each limit
  // covers its own message: setMaxResults(500) does nothing for MaxScanRows.
  if (code == MsgDm::MaxResults.code && results != -1) return true;
  if (code == MsgDm::MaxScanRows.code && scanRows != -1) return true;
  if (code == MsgDm::MaxLockTime.code && lockTime != -1) return true;
  return false;
}

bool Operation::needsPassword() const {
  const QString word = command();
  return word != QLatin1String("info") && word != QLatin1String("users");
}

QString Operation::commandLine() const {
  QString line = QStringLiteral("qx ") + cmd;
  if (!suppressArgs) {
    if (!arguments.isEmpty()) line += QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    return line;
  }
  // Starts with every argument hidden and takes one off for each flag shown. For changes with
  // "-m", "5" and "//depot/..." the count goes from 3 to 2, and the untranslated result is "qx
  // changes -m {2 item(s)}".
  int hidden = arguments.size();
  for (const QString& arg : arguments) {
    // A flag that would overrun the limit is skipped without ending the loop, so a shorter one
    // after it may still appear. The count in braces comes on top of the limit.
    if (arg.startsWith(QLatin1Char('-')) && arg.length() <= kMaxShownFlag &&
        line.length() + 1 + arg.length() <= kMaxSuppressedLine) {
      line += QLatin1Char(' ') + arg;
      --hidden;
    }
  }
  return line + tr(" {%n item(s)}", "", hidden);
}

// The signal finished is not among the names below, so a listener that needs it must connect to it
// directly.
void Operation::addListener(const QObject* listener, const char* prefix) const {
  if (!listener) return;
  static const char* const kSignals[] = {"start",      "message",   "text", "binary",
                                         "taggedData", "fstatData", "done", "progress"};
  // The signals are this class's, whichever task the object is.
  const QMetaObject* mine = &Operation::staticMetaObject;
  const QMetaObject* theirs = listener->metaObject();
  for (const char* name : kSignals) {
    for (int i = mine->methodOffset(); i < mine->methodCount(); ++i) {
      const QMetaMethod signal = mine->method(i);
      if (signal.methodType() != QMetaMethod::Signal || signal.name() != name) continue;
      // The signature is normalised text such as "message(Op::Operation,Op::Message)"; the prefix
      // "protects" makes it "protectsMessage(Op::Operation,Op::Message)". The lookup compares
      // text, so a listener must spell out the Op:: names in its slot declarations.
      QByteArray slotName = signal.methodSignature();
      if (prefix && *prefix) {
        slotName[0] = QChar::toUpper(static_cast<uint>(slotName[0]));
        slotName.prepend(prefix);
      }
      const int slot = theirs->indexOfSlot(slotName.constData());
      // Each call makes new connections, so adding the same listener with the same prefix twice
      // delivers each signal twice.
      if (slot >= 0) connect(this, signal, listener, theirs->method(slot), Qt::AutoConnection);
    }
  }
}

}  // namespace Op
