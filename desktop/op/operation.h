// One server command of the desktop program: its operation type, arguments,
// limits, input values and listeners, with the signals through which its
// progress and output reach the GUI thread. Operations come from Create,
// which makes the task that knows how to run the command; the caller owns
// the operation until it schedules it, and must not change it afterwards.
// Created, configured and connected on the GUI thread; a running task reads
// its settings from a worker thread; every signal is emitted on the GUI
// thread.

#ifndef QX_DESKTOP_OP_OPERATION_H
#define QX_DESKTOP_OP_OPERATION_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include "desktop/core/primitives/path.h"
#include "desktop/op/message.h"
#include "desktop/op/tagdict.h"

namespace Op {

class Fstat;

// The commands, by the number the program stores; 49 is not used and 103 is
// the first value past the end.
enum OperationType {
  OP_NULL = -1,
  OP_ADD = 0,
  OP_ADMIN = 1,
  OP_ANNOTATE = 2,
  OP_ARCHIVE = 3,
  OP_ATTRIB = 4,
  OP_BRANCH = 5,
  OP_BRANCHES = 6,
  OP_BROKER = 7,
  OP_BROWSE = 8,
  OP_CHANGE = 9,
  OP_CHANGES = 10,
  OP_CLIENT = 11,
  OP_CLIENTS = 12,
  OP_CONFIGURE = 13,
  OP_COPY = 14,
  OP_COUNTER = 15,
  OP_COUNTERS = 16,
  OP_CSTAT = 17,
  OP_DBSCHEMA = 18,
  OP_DBSTAT = 19,
  OP_DELETE = 20,
  OP_DEPOT = 21,
  OP_DEPOTS = 22,
  OP_DESCRIBE = 23,
  OP_DIFF = 24,
  OP_DIFF2 = 25,
  OP_DIRS = 26,
  OP_DISKSPACE = 27,
  OP_EDIT = 28,
  OP_EXPORT = 29,
  OP_FILELOG = 30,
  OP_FILES = 31,
  OP_FIX = 32,
  OP_FIXES = 33,
  OP_FSTAT = 34,
  OP_GREP = 35,
  OP_GROUP = 36,
  OP_GROUPS = 37,
  OP_HAVE = 38,
  OP_HELP = 39,
  OP_INFO = 40,
  OP_INTEGRATE = 41,
  OP_INTEGRATED = 42,
  OP_INTERCHANGES = 43,
  OP_ISTAT = 44,
  OP_JOB = 45,
  OP_JOBS = 46,
  OP_LABEL = 47,
  OP_LABELS = 48,
  OP_LIST = 50,
  OP_LOCK = 51,
  OP_LOCKSTAT = 52,
  OP_LOGGER = 53,
  OP_LOGIN = 54,
  OP_LOGOUT = 55,
  OP_LOGSTAT = 56,
  OP_LOGTAIL = 57,
  OP_MONITOR = 58,
  OP_MERGE = 59,
  OP_MOVE = 60,
  OP_OBLITERATE = 61,
  OP_OPENED = 62,
  OP_PASSWD = 63,
  OP_POPULATE = 64,
  OP_PRINT = 65,
  OP_PROTECT = 66,
  OP_PROTECTS = 67,
  OP_RECONCILE = 68,
  OP_RELOAD = 69,
  OP_REMOTE = 70,
  OP_REMOTES = 71,
  OP_REOPEN = 72,
  OP_REPLICATE = 73,
  OP_RESOLVE = 74,
  OP_RESOLVED = 75,
  OP_RESTORE = 76,
  OP_REVERT = 77,
  OP_REVIEW = 78,
  OP_REVIEWS = 79,
  OP_SHELVE = 80,
  OP_PULL = 81,
  OP_SIZES = 82,
  OP_SNAP = 83,
  OP_SPEC = 84,
  OP_STREAM = 85,
  OP_STREAMS = 86,
  OP_SUBMIT = 87,
  OP_SYNC = 88,
  OP_TAG = 89,
  OP_TICKETS = 90,
  OP_TRIGGERS = 91,
  OP_TRUST = 92,
  OP_TYPEMAP = 93,
  OP_UNLOAD = 94,
  OP_UNLOCK = 95,
  OP_UNSHELVE = 96,
  OP_USER = 97,
  OP_USERS = 98,
  OP_VERIFY = 99,
  OP_WHERE = 100,
  OP_WORKSPACE = 101,
  OP_WORKSPACES = 102,
  OP_COUNT = 103
};

class Operation : public QObject {
  Q_OBJECT
  Q_PROPERTY(Op::OperationType type READ type)
  Q_PROPERTY(QString command READ command)
  Q_PROPERTY(QStringList args READ args)
  Q_PROPERTY(QString commandLine READ commandLine)
  Q_PROPERTY(bool tagged READ isTagged WRITE setIsTagged)
  Q_PROPERTY(bool streamsEnabled READ streamsEnabled WRITE setStreamsEnabled)
  Q_PROPERTY(int maxLockTime READ maxLockTime WRITE setMaxLockTime)
  Q_PROPERTY(int maxResults READ maxResults WRITE setMaxResults)
  Q_PROPERTY(int maxScanRows READ maxScanRows WRITE setMaxScanRows)
  Q_PROPERTY(bool logInfo READ logInfo WRITE setLogInfo)
  Q_PROPERTY(bool suppressArgumentsInLog READ suppressArgumentsInLog WRITE setSuppressArgumentsInLog)
  Q_PROPERTY(bool suppressErrorDialog READ suppressErrorDialog WRITE setSuppressErrorDialog)
  Q_PROPERTY(bool dropConnectionAfter READ isDropConnectionAfter WRITE setDropConnectionAfter)

 public:
  // A new task of the type (name is the command of a broker operation);
  // null for a value that is not an operation type.
  static Operation* Create(OperationType type, const QString& name = QString());
  // The server's word for the type; empty for the broker type and for a
  // value that is not a type.
  static QString commandFromType(OperationType type);
  // The type whose word this is (case-sensitive), also for "attribute",
  // "changelist", "changelists", "integ" and "broker"; -1 for any other.
  static OperationType translateOpType(const QString& word);

  OperationType type() const { return typ; }
  virtual QString command() const { return cmd; }
  virtual bool succeeded() const { return true; }
  // The last failure of the command; empty while there is none.
  virtual const Message& errorMessage() const = 0;

  bool isTagged() const { return tagged; }
  void setIsTagged(bool on) { tagged = on; }
  bool streamsEnabled() const { return streams; }
  void setStreamsEnabled(bool on) { streams = on; }
  // -1: the operation sets no limit of its own.
  int maxLockTime() const { return lockTime; }
  void setMaxLockTime(int seconds) { lockTime = seconds; }
  int maxResults() const { return results; }
  void setMaxResults(int count) { results = count; }
  int maxScanRows() const { return scanRows; }
  void setMaxScanRows(int count) { scanRows = count; }
  int serverTimeZoneOffset() const { return timeZoneOffset; }
  void setServerTimeZoneOffset(int seconds) { timeZoneOffset = seconds; }
  bool isPreview() const { return preview; }
  bool logInfo() const { return logInfoFlag; }
  void setLogInfo(bool on) { logInfoFlag = on; }
  bool suppressArgumentsInLog() const { return suppressArgs; }
  void setSuppressArgumentsInLog(bool on) { suppressArgs = on; }
  bool suppressErrorDialog() const { return suppressDialog; }
  void setSuppressErrorDialog(bool on) { suppressDialog = on; }
  bool isDropConnectionAfter() const { return dropAfter; }
  void setDropConnectionAfter(bool on) { dropAfter = on; }
  // Not offered to the context's sniffers and watchers when scheduled:
  // what it reads (a client's spec) leaves the context's views as they are.
  bool isWatched() const { return watched; }
  void setWatched(bool on) { watched = on; }
  // The roots its files must lie under (Client::SetPinnedRoots); empty:
  // the root the server names decides.
  QStringList pinnedRoots() const { return pinned; }
  void setPinnedRoots(const QStringList& roots) { pinned = roots; }
  // Empty: the connection chooses.
  primitive::LocalPath workingDirectory() const { return cwd; }
  void setWorkingDirectory(const primitive::LocalPath& dir) { cwd = dir; }

  QStringList args() const { return arguments; }
  // "-n" makes a preview; "-y" ends the preview of an obliterate.
  void addArg(const QString& arg);
  void addArgs(const QStringList& args);
  // The bytes as upper-case hexadecimal text.
  void addBinaryArg(const char* bytes, int length);

  // Answers the running task hands to the server when it asks (passwords,
  // forms). They never appear in the command line or the logs.
  void setInput(const QString& key, const QString& value) { inputs.insert(key, value); }
  QString input(const QString& key) const { return inputs.value(key); }

  void setSuppressErrorDialogForMessage(int code) { suppressedCodes.append(code); }
  // Also true for hitting a limit that the operation set itself.
  bool suppressErrorDialogForMessage(int code) const;

  bool needsPassword() const;
  QString commandLine() const;
  // Connects each signal to the listener's slot named prefix + the signal's
  // signature with a capital first letter ("protectsMessage(Op::Operation,
  // Op::Message)"), or the bare signature without a prefix; slots the
  // listener lacks are skipped.
  void addListener(const QObject* listener, const char* prefix) const;

 public slots:
  virtual void cancel() = 0;

 signals:
  void start(const Op::Operation& operation);
  void progress(const Op::Operation& operation, int current, int total);
  void message(const Op::Operation& operation, const Op::Message& message);
  void text(const Op::Operation& operation, const QString& text);
  void binary(const Op::Operation& operation, const QByteArray& bytes);
  void taggedData(const Op::Operation& operation, const Op::TagDict& record);
  void fstatData(const Op::Operation& operation, const Op::Fstat& record);
  void done(const Op::Operation& operation);
  void finished(const Op::Operation& operation);

 protected:
  explicit Operation(OperationType type);

 private:
  const OperationType typ;
  const QString cmd;
  primitive::LocalPath cwd;
  bool tagged;
  bool streams;
  int lockTime;
  int results;
  int scanRows;
  int timeZoneOffset;
  QList<int> suppressedCodes;
  QStringList arguments;
  bool preview;
  QHash<QString, QString> inputs;
  bool logInfoFlag;
  bool suppressArgs;
  bool suppressDialog;
  bool dropAfter;
  bool watched = true;
  QStringList pinned;
};

}  // namespace Op

Q_DECLARE_METATYPE(Op::OperationType)

#endif
