/*
 * Runs one command on a pool thread and hands what it reports to the thread that owns the task.
 * Callbacks made during run() wrap their data in a ResultItem, postResult sends it as an event,
 * event() puts it in pending, and deliverPending passes it to processResult, which emits the
 * matching signal. A very bad message waits in finalMessage until another one or the Done releases
 * it, so the last failure of a run that is followed by a new run is not shown. run() posts no Done
 * itself, which leaves the task open for that new run.
 */
#include "desktop/op/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <cstring>

#include "client/clientmerge.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/op/connection.h"
#include "desktop/op/errorprompter.h"
#include "desktop/op/scheduler.h"
#include "desktop/settings/platform.h"
#include "support/error.h"
#include "support/strdict.h"

namespace Op {

namespace {

const char kCategory[] = "Op.Task";
DebugLog::Category* const taskLog = DebugLog::GetCategory(kCategory);

void log(int level, const QString& text) { DebugLog::Write(level, kCategory, text); }

// The start line shows the command and as many leading arguments as keep
// it within this many characters.
const int kStartLineWidth = 70;
// The delivery loop lets the application breathe this often.
const int kYieldMs = 49;

// The password prompts answered from the operation's inputs, and the input
// that answers each.
struct PasswordPrompt {
  // Compared with the server's prompt as a whole, trailing space included.
  const char* prompt;
  const char* input;
};
const PasswordPrompt kPasswordPrompts[] = {
    {"Enter password: ", "password"},
    {"Enter old password: ", "oldPassword"},
    {"Enter new password: ", "newPassword"},
    {"Re-enter new password: ", "newPassword"},
};

// Commands after which the connection keeps what it knows of the server's
// protocol, reading it only while it knows nothing.
bool keepsProtocol(OperationType type) {
  switch (type) {
    case OP_CLIENT:
    case OP_CLIENTS:
    case OP_GROUP:
    case OP_GROUPS:
    case OP_LOGIN:
    case OP_LOGOUT:
    case OP_PASSWD:
    case OP_PROTECT:
    case OP_PROTECTS:
    case OP_SPEC:
    case OP_USER:
    case OP_USERS:
    case OP_WORKSPACE:
    case OP_WORKSPACES:
      return true;
    default:
      return false;
  }
}

QString hex(quintptr value) { return QString::number(value, 16); }

}  // namespace

// The rename table is kept by pointer, so it must outlive the task, and it must end with an entry
// whose key is null, because the lookups stop there.
Task::Task(OperationType type, const FieldRename* renames) : Operation(type), renames(renames) {
  ClientUser::DisableTmpCleanup();
}

// The list owns its items; those never delivered go here.
Task::~Task() { qDeleteAll(pending); }

QString Task::fieldName(const QString& key) const {
  if (renames) {
    const QByteArray bytes = key.toUtf8();
    for (const FieldRename* r = renames; r->key; ++r)
      if (!strcmp(r->key, bytes.constData())) return QString::fromLatin1(r->field);
  }
  return key;
}

Scheduler* Task::scheduler() const { return sched.data(); }

void Task::setScheduler(Scheduler* s) {
  if (sched == s) return;
  sched = s;
}

// Without a connection, as when a waiting task is cancelled, texts are taken as UTF-8.
StringTranslator Task::translator() const {
  if (const Connection* c = connection.load()) return *c;
  return StringTranslator(true);
}

Configuration Task::connectionConfiguration() const {
  if (const Connection* c = connection.load()) return c->state().configuration();
  return Configuration();
}

// Renaming compares the raw bytes of the name and the first matching entry wins; a name without an
// entry is kept as the server sent it. When two variables end up under one key, the later value
// replaces the earlier.
TagDict Task::tagsOf(StrDict* vars, std::initializer_list<const char*> skip) const {
  const StringTranslator tr = translator();
  TagDict tags;
  StrRef name, value;
  for (int i = 0; vars->GetVar(i, name, value); ++i) {
    bool skipped = false;
    for (const char* s : skip) skipped = skipped || name == s;
    if (skipped) continue;
    const char* field = nullptr;
    if (renames)
      for (const FieldRename* r = renames; r->key && !field; ++r)
        if (name == r->key) field = r->field;
    const QString key = field ? QString::fromLatin1(field) : tr.toQString(name.Text(), name.Length());
    tags.insert(key, tr.toQString(value.Text(), value.Length()));
  }
  return tags;
}

void Task::cancelConnection() {
  if (Connection* c = connection.load()) c->cancel(false);
}

// Looks at the first id alone; no error, or one without ids, gives false.
bool FirstMessageIs(const Error* err, const ErrorId& id) {
  const ErrorId* first = err ? err->GetId(0) : nullptr;
  return first && first->UniqueCode() == id.UniqueCode();
}

void Task::run(Connection* c) {
  if (taskLog->passes(1))
    log(1, QStringLiteral("running qx ") +
               (isTagged() ? QStringLiteral("-ztag ") : QStringLiteral("     ")) + command());
  // Stored before the cancel flag is read, whereas cancel() sets the flag before it looks for the
  // connection. The opposite orders let a cancel that arrives around this point reach either the
  // flag or the connection.
  connection.store(c);
  QString program = property("programName").toString();
  if (program.isEmpty()) program = Platform::ApplicationName();

  postResult(ResultItem(ResultItem::Start));
  Error e;
  bool ran;
  // Taking the flag also clears it, so a later run of the same task does not end on this cancel.
  if (cancelBeforeStart.exchange(false)) {
    e.Set(MsgQXQt::OperationCancelledByUser);
    ran = false;
  } else {
    ran = c->run(command(), args(), workingDirectory(), isTagged(), streamsEnabled(), maxLockTime(),
                 maxResults(), maxScanRows(), this, program, keepsProtocol(type()), &e, pinnedRoots());
  }
  // Must come before the connection is cleared below, because Message() translates the text with
  // the connection's encoding.
  if (!ran) Message(&e);

  if (taskLog->passes(1)) log(1, QStringLiteral("completed ") + command());
  if (isDropConnectionAfter()) c->dropConnection();
  connection.store(nullptr);
}

// Callable from the pool thread as well as the owning one, since it touches only the atomic flag
// and Qt's event queue. The exchange lets a single Done through; a second Done, and whatever is
// posted after the first, is dropped.
void Task::postResult(const ResultItem& item) {
  if (item.kind == ResultItem::Done) {
    if (finalPosted.exchange(true)) return;
  } else if (finalPosted.load()) {
    return;
  }
  QCoreApplication::postEvent(this, new ResultEvent(item));
}

void Task::prependResult(const ResultItem& item) { pending.prepend(new ResultItem(item)); }

// Keeps the end last: with Text and Done waiting, the new item goes in at index 1, between them.
// Once the Done has been processed the item is ignored. The list has no lock, so this belongs on
// the delivering thread.
void Task::appendResult(const ResultItem& item) {
  if (doneProcessed) return;
  int at = pending.size();
  for (int i = 0; i < pending.size(); ++i)
    if (pending[i]->kind == ResultItem::Done) {
      at = i;
      break;
    }
  pending.insert(at, new ResultItem(item));
}

bool Task::event(QEvent* e) {
  if (e->type() != ResultEvent::EventType) return Operation::event(e);
  auto* result = dynamic_cast<ResultEvent*>(e);
  if (!result) return Operation::event(e);
  pending.append(new ResultItem(result->item));
  // When a slot or the yield below lets events in during a delivery, the item only joins the list
  // and the outer loop takes it in turn; a nested loop would deliver results out of order.
  if (!processing) deliverPending();
  return true;
}

void Task::deliverPending() {
  processing = true;
  QElapsedTimer sinceYield;
  sinceYield.start();
  while (!pending.isEmpty()) {
    if (sinceYield.elapsed() > kYieldMs) {
      // Results that arrive meanwhile only join the list.
      QCoreApplication::processEvents();
      sinceYield.restart();
    }
    // Taken off before its signals go out, since a slot may prepend or append to the list
    // meanwhile.
    ResultItem* item = pending.takeFirst();
    processResult(item);
    delete item;
  }
  // Sent after the loop has finished with the list, as the scheduler deletes the task once its end
  // is delivered.
  if (doneProcessed)
    emit doneSent(this);  // processing stays set: nothing is delivered after the end
  else
    processing = false;
}

// The first argument that does not fit ends the line, even if a later one is shorter: a
// 4-character command with a 67-character argument makes 71, over 70, so no argument is shown. The
// rest are listed at level 1, otherwise only counted.
void Task::logStart() const {
  if (!taskLog->passes(0)) return;
  QString line = command();
  const QStringList arguments = args();
  int shown = 0;
  for (; shown < arguments.size(); ++shown) {
    if (line.length() + arguments[shown].length() > kStartLineWidth) break;
    line += QLatin1Char(' ') + arguments[shown];
  }
  log(0, QLatin1Char('[') + hex(reinterpret_cast<quintptr>(this)) + QStringLiteral("] ") + line);
  const int left = arguments.size() - shown;
  if (left == 0) return;
  if (taskLog->passes(1)) {
    DebugLog::Indent indent;
    for (int i = shown; i < arguments.size(); ++i) log(1, arguments[i]);
  } else {
    log(0, QStringLiteral("{ %1 additional argument(s) suppressed}").arg(left));
  }
}

void Task::logMessage(const Op::Message& m) const {
  if (!taskLog->passes(0)) return;
  // Going through 32 unsigned bits keeps a negative code from being sign-extended to pointer
  // width.
  log(0, QLatin1Char('[') + hex(reinterpret_cast<quintptr>(this)) + QStringLiteral("][") +
             hex(static_cast<quint32>(m.code())) + QStringLiteral("] ") + m.formatted().trimmed());
}

void Task::processResult(ResultItem* item) {
  switch (item->kind) {
    case ResultItem::Start:
      // A new run: what failed before no longer counts.
      finalMessage = Op::Message();
      logStart();
      emit start(*this);
      break;
    case ResultItem::MessageKind: {
      Op::Message deliver = item->message;
      const bool veryBad = deliver.isVeryBad();
      // Swaps the new failure with the one held. With failures A then B, A's arrival delivers
      // nothing, B's arrival delivers A, and the Done delivers B. Milder messages skip the hold
      // and go out at once, so they can overtake a failure that came before them.
      if (veryBad) {
        deliver = finalMessage;
        finalMessage = item->message;
      }
      if (!deliver.isEmpty()) {
        const bool bad = deliver.isVeryBad();
        // Set before the signal so that its receivers can tell whether a dialog is due.
        deliver.setWillPromptError(bad && canShowErrorDialog(deliver));
        logMessage(deliver);
        emit message(*this, deliver);
        if (bad) showErrorDialog(deliver);
      }
      break;
    }
    case ResultItem::Text:
      emit text(*this, item->text);
      break;
    case ResultItem::Binary:
      emit binary(*this, item->data);
      break;
    case ResultItem::TaggedData:
      emit taggedData(*this, item->tags);
      break;
    case ResultItem::FstatData:
      emit fstatData(*this, item->fstat);
      break;
    case ResultItem::Progress:
      emit progress(*this, item->current, item->total);
      break;
    case ResultItem::Done:
      if (!finalMessage.isEmpty()) {
        finalMessage.setWillPromptError(canShowErrorDialog(finalMessage));
        logMessage(finalMessage);
        emit message(*this, finalMessage);
        showErrorDialog(finalMessage);
      }
      emit done(*this);
      doneProcessed = true;
      break;
    default:
      break;
  }
}

// A task handed to a runner is stopped through the flag or its connection, and its end follows
// from the run. One still waiting or held has no run to report for it, so the results are posted
// here.
void Task::cancel() {
  if (handedToRunner) {
    cancelBeforeStart.store(true);
    if (Connection* c = connection.load()) {
      // The connection takes over the cancel; a flag left set would stop the next run instead.
      cancelBeforeStart.store(false);
      c->cancel(true);
    }
    return;
  }
  // A task held after a failure keeps that failure as its outcome. Posting Start here would clear
  // it.
  if (finalMessage.isEmpty()) {
    postResult(ResultItem(ResultItem::Start));
    Error e;
    e.Set(MsgQXQt::OperationCancelledByUser);
    Message(&e);
  }
  postResult(ResultItem());
}

bool Task::canShowErrorDialog(const Op::Message& m) const {
  if (suppressErrorDialog()) return false;
  Scheduler* s = sched.data();
  if (!s || !s->errorPrompter()) return false;
  if (m.checkId(MsgQXQt::OperationCancelledByUser)) return false;
  return !suppressErrorDialogForMessage(m.code());
}

void Task::showErrorDialog(const Op::Message& m) {
  if (!canShowErrorDialog(m)) return;
  const Scheduler::Asking asked(sched.data());
  // The prompter's answer becomes the task's setting, so one true silences the dialogs for its
  // later messages too.
  setSuppressErrorDialog(sched->errorPrompter()->promptUnhandledError(*this, m));
}

void Task::InputData(StrBuf*, Error*) {}

void Task::HandleError(Error* err) { Message(err); }

// Translates on the calling thread, while the connection is at hand. Inside the class this method
// hides the message type of the same name, hence the Op:: qualifier.
void Task::Message(Error* err) { postResult(ResultItem(Op::Message(err, translator()))); }

void Task::OutputError(const char* errBuf) {
  if (taskLog->passes(2))
    log(2, QStringLiteral("OutputError called from qx ") + command() + QStringLiteral(": ") +
               translator().toQString(errBuf));
  Error e;
  // Wrapped as an Error so that plain text takes the same route as other messages, with its
  // severity deciding whether it is held.
  e.Set(MsgQXQt::OutputError) << errBuf;
  Message(&e);
}

void Task::OutputInfo(char, const char* data) {
  if (taskLog->passes(2))
    log(2, QStringLiteral("OutputInfo called from qx ") + command() + QStringLiteral(": ") +
               translator().toQString(data));
  Error e;
  e.Set(MsgQXQt::OutputInfo) << data;
  Message(&e);
}

void Task::OutputBinary(const char* data, int length) {
  ResultItem item(ResultItem::Binary);
  // Copies the bytes, because the event is handled after this callback has returned and its buffer
  // may be gone.
  item.data = QByteArray(data, length);
  postResult(item);
}

void Task::OutputText(const char* data, int length) {
  ResultItem item(ResultItem::Text);
  item.text = translator().toQString(data, length);
  postResult(item);
}

void Task::OutputStat(StrDict* varList) {
  ResultItem item(ResultItem::TaggedData);
  item.tags = tagsOf(varList, {"func"});
  postResult(item);
}

void Task::Prompt(const StrPtr& msg, StrBuf& rsp, int, Error*) {
  for (const PasswordPrompt& p : kPasswordPrompts) {
    if (!(msg == p.prompt)) continue;
    // Both new-password prompts read the same input, so the confirmation matches the first entry.
    // An empty input leaves the response as it came in.
    const QString answer = input(QLatin1String(p.input));
    if (!answer.isEmpty()) {
      // The connection's encoding, so that a password outside ASCII
      // reaches the server as the user typed it.
      const QByteArray bytes = translator().fromQString(answer);
      rsp.Set(bytes.constData(), bytes.size());
    }
    return;
  }
  // Any other prompt gets an empty, terminated answer, so the command does not wait for a user.
  rsp.Clear();
  rsp.Terminate();
}

void Task::ErrorPause(char*, Error*) {}

void Task::Edit(FileSys*, Error*) {}

void Task::Diff(FileSys*, FileSys*, int, char*, Error*) {}

// Both forms skip, which leaves the file unresolved unless a subclass decides otherwise.
MergeStatus Task::Resolve(ClientMerge*, Error*) { return CMS_SKIP; }

MergeStatus Task::Resolve(ClientResolveA*, int, Error*) { return CMS_SKIP; }

void Task::Finished() {}

QString describe(const Task& task) {
  return QStringLiteral("Task [") + hex(reinterpret_cast<quintptr>(&task)) + QStringLiteral("]: ") +
         task.commandLine();
}

QTextStream& operator<<(QTextStream& stream, const Task& task) { return stream << describe(task); }

TaskRunner::TaskRunner(Scheduler* scheduler, Task* task, Connection* connection)
    : t(task), c(connection) {
  // The signal is emitted on a pool thread while the scheduler lives on the GUI thread, so the
  // automatic connection queues the slot there.
  connect(this, &TaskRunner::taskCompleted, scheduler, &Scheduler::taskCompleted);
}

void TaskRunner::run() {
  t->run(c);
  // Comes after run() has returned, so the results it posted are already ahead of this call in the
  // GUI thread's queue.
  emit taskCompleted(t, c);
}

}  // namespace Op
