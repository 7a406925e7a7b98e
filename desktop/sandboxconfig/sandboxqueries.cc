// The queries of QXSandboxExecutor through a sandbox's broker port.

#include <QElapsedTimer>
#include <cmath>

#include "desktop/core/util/charsetmap.h"
#include "desktop/op/configuration.h"
#include "desktop/op/connectionchecker.h"
#include "desktop/op/context.h"
#include "desktop/sandboxconfig/hostandport.h"
#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "desktop/sandboxconfig/serverwait.h"
#include "support/hostenv.h"
#include "support/strbuf.h"
#include "support/ticket.h"

// One command for a broker, filled in by the caller and carried out by run. The prefix is the
// first part of the names of the collector methods that take the reply: "rows" goes with
// rowsTaggedData and rowsMessage, "mapped" with mappedFstatData and mappedMessage. A query with a
// new prefix needs methods of that name on QXSandboxExecutor.
struct QXSandboxExecutor::Query {
  Query(Op::OperationType type, const char* prefix, const QStringList& args, const QString& port,
        const QString& loginUser)
      : type(type), prefix(prefix), args(args), port(port), loginUser(loginUser) {}

  Op::OperationType type;
  // Held as a bare pointer, so the text must outlive the run; the callers here pass string
  // literals.
  const char* prefix;
  QStringList args;
  QString port;
  QString loginUser;
  // Left empty, the configuration gets no client. It is set where the answer depends on a
  // workspace, as in mappedFiles and the have count of copyState.
  QString client;
  bool withCharset = true;
  // The connection is checked first when this is set; its failure text.
  QString checkFailedText;
};

namespace {

// A listed sandbox is reached on this machine, so a brokerPort of 1777 gives "localhost:1777".
// Without a named user, loginUserFor looks up the ticket under this same text.
QString BrokerPort(const SandboxInfo& sandbox) {
  return QStringLiteral("localhost:%1").arg(sandbox.brokerPort);
}

// value(0) yields a default entry when the list is empty, so the name is then empty and no index
// runs out of range.
QString Utf8CharsetName() { return CharSetMap::SupportedQXCharsets(CMUsedByDefault).value(0).name; }

}  // namespace

// Settles who logs in: a named user wins without a look at the ticket file, otherwise the ticket
// stored for exactly this port text decides. The error is written only when both fail.
bool QXSandboxExecutor::loginUserFor(const QString& port, const QString& named, QString& user,
                                     QString& error) {
  if (!named.isEmpty()) {
    user = named;
    return true;
  }
  // Only the user name is taken from the entry; the engine finds the
  // ticket itself when it connects.
  StrBuf path;
  if (HostEnv::GetTicketFile(path)) {
    Ticket tickets(&path);
    const QByteArray key = port.toUtf8();
    if (const char* found = tickets.GetUser(StrRef(key.constData(), key.size()))) {
      user = QString::fromUtf8(found);
      // A ticket entry with an empty user name counts as no login and falls through to the error.
      if (!user.isEmpty()) return true;
    }
  }
  error = tr("No login for the sandbox at %1 was found. Start qxsandbox-config with -u and the "
             "sandbox's user.")
              .arg(port);
  return false;
}

// Runs one query to its end and leaves the reply in the collector. Callers pass a fresh collector
// each time, because rows and errorText pile up in it and an old error would fail the next query.
// False with an empty error means the wait was cancelled; other failures carry a text.
bool QXSandboxExecutor::run(Query& query, QXSandboxExecutor& collector, QString& error) {
  QString user;
  // Done before the operation is created, so a missing login leaves nothing to release.
  if (!loginUserFor(query.port, query.loginUser, user, error)) return false;

  Op::Operation* op = Op::Operation::Create(query.type);
  op->setLogInfo(false);
  op->addListener(&collector, query.prefix);
  op->setIsTagged(true);
  op->addArgs(query.args);

  Op::Configuration configuration;
  configuration.setPort(query.port);
  configuration.setUser(user);
  if (!query.client.isEmpty()) configuration.setClient(query.client);
  if (query.withCharset) configuration.setCharset(Utf8CharsetName());

  // No prompter: nothing here may ask for a sandbox password.
  Op::Context context;
  context.setConfiguration(configuration);

  // The engine waits for a command as long as it runs; a sandbox that
  // stops answering must not hold the wizard for good. One deadline for
  // the check and the command.
  const int limitMs = limits().queryMs;
  QElapsedTimer clock;
  clock.start();
  ServerWait::Outcome outcome = ServerWait::Done;
  bool checked = true;
  if (!query.checkFailedText.isEmpty()) {
    auto* checker = new Op::ConnectionChecker(&context);
    Op::CheckConnectionStatus status;
    outcome = ServerWait::Check(*checker, Op::CheckPortAndUser, status, limitMs);
    // The status counts only if the check came to its end; after a timeout or a cancel the outcome
    // alone decides.
    checked = outcome == ServerWait::Done && status == Op::CheckOk;
  }
  if (checked && outcome == ServerWait::Done) {
    // The command gets what the check left over: with a limit of 30000 ms and a check of 12000 ms,
    // 18000 remain. The floor of 1 keeps a used-up limit from turning into zero or a negative
    // wait.
    const int left = static_cast<int>(qMax<qint64>(1, limitMs - clock.elapsed()));
    outcome = ServerWait::Run(op, &context, left);
  } else {
    // The operation was never handed to ServerWait::Run, so it is still ours to delete.
    delete op;
  }
  // Reached on success, failure, timeout and cancel alike, before the outcome is turned into a
  // result.
  context.shutdown(limitMs);

  // The empty error tells the caller that there is nothing to report. This comes before the test
  // of checked, since a cancelled check also leaves checked false and would be shown as a failed
  // connection.
  if (outcome == ServerWait::Cancelled) {
    error.clear();
    return false;
  }
  const bool timedOut = outcome == ServerWait::TimedOut;
  if (timedOut) {
    // Rounded up, so a limit of 1500 ms reads as 2 seconds and one of 400 ms as 1, never 0.
    error = tr("The sandbox at %1 did not answer within %2 seconds.")
                .arg(query.port)
                .arg(static_cast<int>(std::ceil(limitMs / 1000.0)));
    return false;
  }
  // Timeouts and cancels have returned by now, so the check did finish and its status was not
  // CheckOk.
  if (!checked) {
    error = query.checkFailedText;
    return false;
  }
  // The command can end as Done and still have been refused; only the collected error text shows
  // that.
  error = collector.errorText;
  return error.isEmpty();
}

// Other messages are passed over and do not fail the query. Of several errors the last one stays.
void QXSandboxExecutor::takeError(const Op::Message& msg) {
  if (msg.isError()) errorText = msg.formatted();
}

void QXSandboxExecutor::counterMessage(const Op::Operation&, const Op::Message& msg) {
  takeError(msg);
}
void QXSandboxExecutor::remotesMessage(const Op::Operation&, const Op::Message& msg) {
  takeError(msg);
}
void QXSandboxExecutor::branchMessage(const Op::Operation&, const Op::Message& msg) {
  takeError(msg);
}
void QXSandboxExecutor::clientsMessage(const Op::Operation&, const Op::Message& msg) {
  takeError(msg);
}
void QXSandboxExecutor::streamMapMessage(const Op::Operation&, const Op::Message& msg) {
  takeError(msg);
}
void QXSandboxExecutor::changesMessage(const Op::Operation&, const Op::Message& msg) {
  takeError(msg);
}

void QXSandboxExecutor::mappedMessage(const Op::Operation&, const Op::Message& msg) {
  takeError(msg);
}

// Files without a local path or without a digest are left out, so an entry in mapped has both.
void QXSandboxExecutor::mappedFstatData(const Op::Operation&, const Op::Fstat& record) {
  if (!record.localPath.isEmpty() && !record.depotDigest.isEmpty())
    mapped.append(MappedFile{record.localPath, record.depotDigest});
}

// The row's content does not matter: hasChanges asks for at most one change, and its arrival is
// the answer.
void QXSandboxExecutor::changesTaggedData(const Op::Operation&, const Op::TagDict&) {
  changesFound = true;
}

void QXSandboxExecutor::counterTaggedData(const Op::Operation&, const Op::TagDict& record) {
  counterValue = record.value(QStringLiteral("value"));
}

// The view comes as numbered fields, View0, View1 and so on, gathered here into one list.
void QXSandboxExecutor::branchTaggedData(const Op::Operation&, const Op::TagDict& record) {
  viewLines = record.valuesForNumberedKey(QStringLiteral("View"));
}

void QXSandboxExecutor::streamMapTaggedData(const Op::Operation&, const Op::TagDict& record) {
  viewLines = record.valuesForNumberedKey(QStringLiteral("View"));
}

// Groups the workspaces by owner in the order they arrive; defaultUserClient relies on this to
// take an owner's first one.
void QXSandboxExecutor::clientsTaggedData(const Op::Operation&, const Op::TagDict& record) {
  clientsByOwner[record.value(QStringLiteral("Owner"))].append(
      record.value(QStringLiteral("Client")));
}

void QXSandboxExecutor::remotesTaggedData(const Op::Operation&, const Op::TagDict& record) {
  auto remote = std::make_shared<RemoteInfo>();
  remote->address = record.value(QStringLiteral("Address"));
  remote->user = record.value(QStringLiteral("User"));
  remote->client = record.value(QStringLiteral("Client"));
  remote->depot = record.value(QStringLiteral("Depot"));
  remote->branch = record.value(QStringLiteral("Branch"));
  remotes.append(remote);
}

// The result parameter is written only on success; after false it holds what the caller put there.
bool QXSandboxExecutor::hasChanges(const SandboxInfo& sandbox, bool& hasChanges, QString& error,
                                   const QString& loginUser) {
  Query q(Op::OP_CHANGES, "changes", {QStringLiteral("-m"), QStringLiteral("1")},
          BrokerPort(sandbox), loginUser);
  QXSandboxExecutor collector;
  if (!run(q, collector, error)) return false;
  hasChanges = collector.changesFound;
  return true;
}

// Finds the one owner besides qxSandboxUser and that owner's first workspace. If only the service
// user owns workspaces, it returns true with both values empty, so callers must test them. On
// failure user and client stay as they were.
bool QXSandboxExecutor::defaultUserClient(const QString& port, QString& user, QString& client,
                                          QString& error, const QString& loginUser) {
  Query q(Op::OP_CLIENTS, "clients", {}, port, loginUser);
  q.checkFailedText = tr("Connection check failed");
  QXSandboxExecutor collector;
  if (!run(q, collector, error)) return false;
  // The sandbox's workspaces belong to the service user and to the one
  // person whose sandbox it is; a second person leaves no one to pick.
  QString owner;
  for (auto it = collector.clientsByOwner.cbegin(); it != collector.clientsByOwner.cend(); ++it) {
    if (it.key() == qxSandboxUser) continue;
    // A null owner means nobody has been picked yet. Each key is a different owner, so getting
    // here with one picked means a second person.
    if (!owner.isNull()) {
      error = tr("Error - too many users.");
      return false;
    }
    owner = it.key();
  }
  user = owner;
  client = collector.clientsByOwner.value(owner).value(0);
  return true;
}

// value is written on failure too, so only the return value tells an unset counter from an
// unanswered query.
bool QXSandboxExecutor::counter(const SandboxInfo& sandbox, const QString& name, QString& value,
                                QString& error, const QString& loginUser) {
  Query q(Op::OP_COUNTER, "counter", {name}, BrokerPort(sandbox), loginUser);
  QXSandboxExecutor collector;
  const bool ok = run(q, collector, error);
  // A counter never set reads "0"; no spec's name is purely numeric.
  value = collector.counterValue == QLatin1String("0") ? QString() : collector.counterValue;
  return ok;
}

// Three results: accepted gives an empty text and answered true; refused gives the broker's text
// and answered true; no answer, no login or a cancel gives an empty text and answered false.
// Without the flag the first and the last look the same.
QString QXSandboxExecutor::otherCentralText(const SandboxInfo& sandbox, const QString& loginUser, bool* answered) {
  // The broker decides, by the check every contact of it makes (its
  // record of each remote depot's central server, whatever form it has):
  // its refusal, in its words, is the reason; nothing else is judged here.
  Query q(Op::OP_REMOTES, "remotes", {QStringLiteral("-c")}, BrokerPort(sandbox), loginUser);
  QXSandboxExecutor collector;
  QString error;
  // The text that run returns is dropped, because it also covers timeouts and missing logins,
  // which are not the broker's words.
  const bool taken = run(q, collector, error);
  if (answered) *answered = taken || !collector.errorText.isEmpty();
  // The broker's own words only: a sandbox that does not answer is the
  // caller's to name.
  return taken ? QString() : collector.errorText;
}

// Asks the listed sandboxes one after another, each with its own time limit: three silent ones at
// 5000 ms can hold the caller for about 15 seconds. No user is named, so each login comes from the
// ticket file.
QStringList QXSandboxExecutor::centralClientsAt(const QString& program, const QString& address) {
  QList<SandboxInfo> listed;
  SBError ignored;
  QStringList names;
  if (!sandboxes(program, listed, ignored)) return names;
  for (const SandboxInfo& sandbox : listed) {
    Query q(Op::OP_REMOTES, "remotes", {}, BrokerPort(sandbox), QString());
    QXSandboxExecutor collector;
    QString unanswered;
    // One sandbox that fails must not hide the clients of the others, so the result may be
    // incomplete without any sign of it.
    if (!run(q, collector, unanswered)) continue;
    for (const auto& remote : collector.remotes)
      // A remote no mirror uses yet names no client ("none").
      if (remote->client != none && !remote->client.isEmpty() && SameServerAddress(remote->address, address) &&
          !names.contains(remote->client))
        names << remote->client;
  }
  return names;
}

// True with an empty cron means that the counter is not set, as counter turns "0" into an empty
// value.
bool QXSandboxExecutor::scheduleCopyCronExpresion(const SandboxInfo& sandbox, QString& cron,
                                                  QString& error, const QString& loginUser) {
  return counter(sandbox, schedulerCounter, cron, error, loginUser);
}

bool QXSandboxExecutor::centralWorkspace(const SandboxInfo& sandbox, QString& workspace, QString& error,
                                         const QString& loginUser) {
  return counter(sandbox, centralWorkspaceCounter, workspace, error, loginUser);
}

// The view is replaced even on failure, by whatever lines came in; use it only after true.
bool QXSandboxExecutor::view(const SandboxInfo& sandbox, const QString& branchName,
                             QStringList& view, QString& error, const QString& loginUser) {
  Query q(Op::OP_BRANCH, "branch", {QStringLiteral("-o"), branchName}, BrokerPort(sandbox),
          loginUser);
  QXSandboxExecutor collector;
  const bool ok = run(q, collector, error);
  view = collector.viewLines;
  return ok;
}

// Folds the sandbox's remotes into a single link, which works only if address, user and client
// agree in all of them. No remotes at all is a success with a null server and branch untouched.
bool QXSandboxExecutor::remoteServers(const SandboxInfo& sandbox,
                                      std::shared_ptr<RemoteServer>& server, QString& branch,
                                      QString& error, const QString& loginUser) {
  Query q(Op::OP_REMOTES, "remotes", {}, BrokerPort(sandbox), loginUser);
  q.checkFailedText = tr("Failed to connect to server");
  QXSandboxExecutor collector;
  if (!run(q, collector, error)) return false;
  // Reset only after the query succeeded, so a sandbox that does not answer leaves the caller's
  // server alone.
  server.reset();
  const QList<std::shared_ptr<RemoteInfo>>& remotes = collector.remotes;
  if (remotes.isEmpty()) return true;
  const RemoteInfo& first = *remotes.first();
  for (const auto& r : remotes)
    if (r->address != first.address || r->user != first.user || r->client != first.client) {
      error = tr("Multiple remotes are not supported.");
      return false;
    }
  server = std::make_shared<RemoteServer>();
  server->address = first.address;
  server->user = first.user;
  server->client = first.client;
  server->depot = first.depot;
  // none stands for no branch yet. Remotes with the branches none, main, main give main; main and
  // dev are refused, and by then server has already been filled in.
  branch = none;
  for (const auto& r : remotes) {
    if (r->branch == none || r->branch == branch) continue;
    if (branch != none) {
      error = tr("Multiple branches are not supported.");
      return false;
    }
    branch = r->branch;
  }
  // A remote that no copy has used yet, as a set-up cut before its first
  // copy leaves it: the link is known, what it copies is not.
  if (branch == none) {
    server->client.clear();
    server->mirrored = false;
  }
  return true;
}

// Takes the port as given instead of building a localhost one, and leaves the charset out of the
// configuration.
bool QXSandboxExecutor::streamMap(const QString& port, const QString& stream, QStringList& view,
                                  QString& error, const QString& loginUser) {
  Query q(Op::OP_CLIENT, "streamMap",
          {QStringLiteral("-o"), QStringLiteral("-S"), stream, Op::UNSET_CLIENT}, port, loginUser);
  q.withCharset = false;
  QXSandboxExecutor collector;
  const bool ok = run(q, collector, error);
  view = collector.viewLines;
  return ok;
}

// The path covers all depots, and the client set on the query decides which files are mapped. A
// failed run can leave a partial list in files.
bool QXSandboxExecutor::mappedFiles(const QString& port, const QString& user, const QString& client,
                                  QList<MappedFile>& files, QString& error) {
  // "-Olp" adds the head revision's digest and the local path.
  Query q(Op::OP_FSTAT, "mapped", {QStringLiteral("-Olp"), QStringLiteral("//...")}, port, user);
  q.client = client;
  QXSandboxExecutor collector;
  const bool ok = run(q, collector, error);
  files = collector.mapped;
  return ok;
}

// rowField must be set on the collector before run. Records without that field are not counted,
// which matters to copyState, where the number of rows is the result.
void QXSandboxExecutor::rowsTaggedData(const Op::Operation&, const Op::TagDict& record) {
  const QString value = record.value(rowField);
  if (!value.isEmpty()) rowValues << value;
}

void QXSandboxExecutor::rowsMessage(const Op::Operation&, const Op::Message& msg) { takeError(msg); }

namespace {

const QString kMirrorStream = QStringLiteral("//streams/mirror");
const QString kLocalStream = QStringLiteral("//streams/local");

}  // namespace

// Measures how far a copy has come with up to five queries, each under its own time limit. It
// stops at the first stream that is missing and returns true, so the remaining counts keep their
// initial values. After false the state may be half filled.
bool QXSandboxExecutor::copyState(const QString& port, const QString& user, const QString& client,
                                  CopyState& state, QString& error) {
  // A new collector for each count keeps the rows of one query out of the next; out is replaced,
  // not added to.
  const auto count = [&](Op::OperationType type, const QStringList& args, const char* field, bool inClient,
                         QStringList& out) {
    Query q(type, "rows", args, port, user);
    if (inClient) q.client = client;
    QXSandboxExecutor collector;
    collector.rowField = QLatin1String(field);
    if (!run(q, collector, error)) return false;
    out = collector.rowValues;
    return true;
  };
  state = CopyState();
  QStringList streams, rows;
  if (!count(Op::OP_STREAMS, {}, "Stream", false, streams)) return false;
  if (!streams.contains(kMirrorStream)) return true;
  const QString mirror = kMirrorStream + QStringLiteral("/...");
  const QString local = kLocalStream + QStringLiteral("/...");
  if (!count(Op::OP_FILES, {QStringLiteral("-e"), mirror}, "depotFile", false, rows)) return false;
  state.mirrorFiles = rows.size();
  state.localExists = streams.contains(kLocalStream);
  if (!state.localExists) return true;
  // The local files are listed twice, first without -e for localRevisions and then with it for
  // localFiles: 12 and 10 rows give 12 and 10.
  if (!count(Op::OP_FILES, {local}, "depotFile", false, rows)) return false;
  state.localRevisions = rows.size();
  if (!count(Op::OP_FILES, {QStringLiteral("-e"), local}, "depotFile", false, rows)) return false;
  state.localFiles = rows.size();
  // The one count that depends on a workspace, hence the client.
  if (!count(Op::OP_HAVE, {local}, "depotFile", true, rows)) return false;
  state.workspaceFiles = rows.size();
  return true;
}

bool QXSandboxExecutor::lastChange(const QString& port, const QString& user, const QString& path, int& change,
                                   QString& error) {
  Query q(Op::OP_CHANGES, "rows", {QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-s"),
                                   QStringLiteral("submitted"), path},
          port, user);
  QXSandboxExecutor collector;
  collector.rowField = QStringLiteral("Change");
  if (!run(q, collector, error)) return false;
  // With no submitted change on the path the list is empty, value(0) is an empty string and toInt
  // makes it 0.
  change = collector.rowValues.value(0).toInt();
  return true;
}
