/*
 * Runs commands over one ClientApi link and remembers between them what the server said about
 * itself. run() goes through lock(), which finalises a dropped link, opens a new one if needed and
 * sets folder, client and break flags. It then sets limits and arguments, blocks in the library's
 * Run and ends in unlock(), which reads the protocol values and turns a lost link, an old server
 * or a user's cancel into an error. What unlock() learns goes into the ConnectionState and steers
 * the next opening of the link. The sync count and the Init mutex are shared by the whole process.
 */
#include "desktop/op/connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>

#include "client/client.h"
#include "client/clientapi.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/settings/platform.h"
#include "support/charset.h"
#include "support/error.h"
#include "support/msgrpc.h"
#include "support/tunable.h"

namespace Op {

namespace {

[[maybe_unused]] DebugLog::Category* const logCategory = DebugLog::GetCategory("Op.Connection");

// The protocol level below which the desktop program does not work.
const ServerVersion kOldestServer = 25;

// What the connection tells the server it speaks.
const char kApiLevel[] = "72";

// One Init at a time in the whole process: the library's set-up reads
// process-wide settings.
QMutex& initMutex() {
  static QMutex mutex;
  return mutex;
}

// False without an application object too. inherits() compares class names, so no widgets header
// is needed here.
bool isGuiApplication() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && app->inherits("QApplication");
}

// A value the server did not send counts as 0, which unlock() takes as version unknown or Unicode
// off.
int protocolNumber(ClientApi* api, const char* var) {
  const StrPtr* value = api->GetProtocol(var);
  return value ? value->Atoi() : 0;
}

void setVar(ClientApi* api, const char* name, const QByteArray& value) {
  api->SetVar(StrRef(name), StrRef(value.constData(), value.size()));
}

// A null name adds a positional argument, so the order of the calls is the order on the command
// line.
void setArg(ClientApi* api, const QByteArray& value) {
  api->SetVar(StrRef::null, StrRef(value.constData(), value.size()));
}

// -1 becomes "0", which means no limit; 5000 stays "5000".
QByteArray limit(int value) { return QByteArray::number(value == -1 ? 0 : value); }

// Guards syncsRunning, which connections on several worker threads may change at once.
QMutex syncMutex;
int syncsRunning = 0;

}  // namespace

// With the same port, user and charset the link still fits, and at most the root goes, since it
// belonged to the old client. A new port also resets the protocol values, as another server may
// answer there; a new user on the same port keeps them.
bool ConnectionState::setConfiguration(const Configuration& c) {
  const bool samePort = c.port() == config.port();
  const bool sameCharset = c.charset() == config.charset();
  if (samePort && sameCharset && c.user() == config.user()) {
    if (c.client() != config.client()) root = QString();
    config = c;
    return false;
  }
  root = QString();
  if (!samePort) proto = ServerProtocol();
  if (!sameCharset)
    charset = c.charset().isEmpty() ? -1 : CharSetApi::Lookup(c.charset().toLatin1().constData());
  config = c;
  return true;
}

// A different client or root is copied but does not count, because lock() sets both again for each
// command. User and charset are given to the link when it opens.
bool ConnectionState::setFrom(const ConnectionState& other) {
  const bool differ = other.config.port() != config.port() || other.config.user() != config.user() ||
                      other.config.charset() != config.charset() || other.proto != proto;
  charset = other.charset;
  proto = other.proto;
  config = other.config;
  root = other.root;
  return differ;
}

// Called from inside the library's Run while cancel() may write from another thread, hence the
// mutex.
int KeepAlive::IsAlive() {
  QMutexLocker locker(&mutex);
  if (!alive) breakSeen = true;
  return alive;
}

// Two overlapping syncs take the count through 1, 2, 1, 0. The tunable is unset at the last step,
// so the sync that ends first does not shorten the other's wait.
void SyncMaxWait::begin() {
  QMutexLocker locker(&syncMutex);
  if (syncsRunning++ == 0) qxtunable.Set("net.maxwait=300");
}

void SyncMaxWait::end() {
  QMutexLocker locker(&syncMutex);
  if (--syncsRunning == 0) qxtunable.Unset("net.maxwait");
}

int SyncMaxWait::running() {
  QMutexLocker locker(&syncMutex);
  return syncsRunning;
}

Connection::Connection(QObject* parent) : QObject(parent) {}

Connection::~Connection() { dropConnection(); }

void Connection::setState(const ConnectionState& state) {
  setUnicode(state.protocol().isUnicode());
  if (current.setFrom(state)) dropConnection();
}

void Connection::cancel(bool byUser) {
  QMutexLocker locker(&keepAlive.mutex);
  keepAlive.alive = false;
  if (byUser) keepAlive.cancelledByUser = true;
}

// A cancel that comes after the last poll did not stop anything. Without breakSeen, a command that
// ran to its end would be reported as cancelled.
bool Connection::wasCancelledByUser() {
  QMutexLocker locker(&keepAlive.mutex);
  return keepAlive.cancelledByUser && keepAlive.breakSeen;
}

// api is null before the signal goes out, so a slot that asks isConnected() gets false.
void Connection::dropConnection() {
  if (!api) return;
  Error ignored;
  api->Final(&ignored);
  delete api;
  api = nullptr;
  emit disconnected();
}

// Also false when the link was dropped without a real error. api is then null, so lock() opens a
// new link and unlock() goes on to its other checks.
bool Connection::checkIfDropped(Error* e) {
  if (!api || !api->Dropped()) return false;
  api->Final(e);
  const ErrorId* first = e->GetId(0);
  // The error of a break is cleared so that unlock() gets as far as reporting the user's cancel.
  if (e->GetSeverity() != E_EMPTY && first && first->Subsystem() == MsgRpc::Break.Subsystem() &&
      first->UniqueCode() == MsgRpc::Break.UniqueCode())
    e->Clear();
  delete api;
  api = nullptr;
  emit disconnected();
  return e->GetSeverity() > E_INFO;
}

// On failure api is null again and e holds the reason; lock() tests api, not e.
void Connection::createConnection(Error* e) {
  api = new ClientApi;
  const Configuration config = current.configuration();
  if (!config.port().isEmpty()) api->SetPort(config.port().toUtf8().constData());
  const int charset = current.charsetIndex();
  if (charset != -1) {
    // File names: the charset where the platform keeps them in it, UTF-8
    // on Windows, untranslated elsewhere.
    const int platform = Platform::ID();
    const int names = platform == Platform::OtherID ? charset
                      : platform == Platform::WindowsID ? CharSetApi::UTF_8
                                                        : CharSetApi::NOCONV;
    api->SetTrans(CharSetApi::NOCONV, charset, names, CharSetApi::NOCONV);
  }
  if (isGuiApplication()) api->SetCwd(fromQString(QDir::homePath()).constData());
  // Protocol variables have to be set before Init, which opens the link with them.
  api->SetProtocol("specstring", "yes");
  api->SetProtocol("api", kApiLevel);
  {
    QMutexLocker locker(&initMutex());
    api->Init(e);
  }
  if (e->Test()) {
    delete api;
    api = nullptr;
    return;
  }
  emit connected();
  if (!config.user().isEmpty()) api->SetUser(fromQString(config.user()).constData());
}

bool Connection::lock(const QString& program, const QString& command,
                      const primitive::LocalPath& cwd, Error* e) {
  if (checkIfDropped(e)) return false;
  if (!api) createConnection(e);
  if (!api) return false;

  QByteArray dir;
  if (!cwd.str().empty()) {
    // Local paths are UTF-8 bytes.
    const QByteArray utf8 = QByteArray::fromStdString(cwd.str());
    // The folder goes out in the encoding of the link: UTF-8 in Unicode mode, otherwise the local
    // 8-bit one.
    dir = isUnicode() ? utf8 : QString::fromUtf8(utf8).toLocal8Bit();
  } else if (!current.rootDirectory().isEmpty()) {
    dir = fromQString(current.rootDirectory());
  } else {
    dir = fromQString(isGuiApplication() ? QDir::homePath() : QDir::currentPath());
  }
  // Changes the folder without loading the configuration file that applies there, which could
  // bring in other connection settings.
  api->SetCwdNoReload(dir.constData());

  // Without a configured client, populate gets the host name and other commands get UNSET_CLIENT.
  const QString client = current.configuration().client();
  if (!client.isEmpty())
    api->SetClient(fromQString(client).constData());
  else if (Operation::translateOpType(command) == OP_POPULATE)
    api->SetClient(&api->GetHost());
  else
    api->SetClient(fromQString(UNSET_CLIENT).constData());

  setVar(api, "prog",
         fromQString(program.isEmpty() ? Platform::ApplicationNameAndVersion()
                                       : program + QLatin1Char('/') + Platform::ApplicationVersion()));

  {
    // Otherwise a cancel of the previous command would break off this one at its first poll.
    QMutexLocker locker(&keepAlive.mutex);
    keepAlive.alive = true;
    keepAlive.breakSeen = false;
    keepAlive.cancelledByUser = false;
  }
  api->SetBreak(&keepAlive);
  inUse = true;
  return true;
}

bool Connection::run(const QString& command, const QStringList& args,
                     const primitive::LocalPath& cwd, bool tagged, bool streams, int maxLockTime,
                     int maxResults, int maxScanRows, ClientUser* user, const QString& program,
                     bool keepProtocol, Error* e, const QStringList& pinnedRoots) {
  if (!lock(program, command, cwd, e)) return false;
  // Set for every command: the link serves the next one too.
  if (Client* link = api->GetConnection()) {
    if (pinnedRoots.isEmpty()) {
      link->ClearPinnedRoots();
    } else {
      std::vector<std::string> roots;
      for (const QString& root : pinnedRoots) roots.push_back(fromQString(root).toStdString());
      link->SetPinnedRoots(roots);
    }
  }

  // begin() comes after lock() has succeeded, and no return lies between it and end(), so the
  // count stays balanced.
  const bool sync = Operation::translateOpType(command) == OP_SYNC;
  if (sync) SyncMaxWait::begin();

  setVar(api, "prog", fromQString(program));
  if (tagged) setVar(api, "tag", "yes");
  setVar(api, "maxLockTime", limit(maxLockTime));
  setVar(api, "maxResults", limit(maxResults));
  setVar(api, "maxScanRows", limit(maxScanRows));
  if (streams) setVar(api, "enableStreams", "yes");

  // The output file of print is a local file name, which Windows and the
  // Mac keep in UTF-8.
  const bool utf8OutputFile =
      Platform::ID() != Platform::OtherID && command == QLatin1String("print");
  // For print with "-o", "out.txt", "//depot/a", only "out.txt" takes the UTF-8 path; i > 0 keeps
  // the look back inside the list.
  for (int i = 0; i < args.size(); ++i) {
    if (utf8OutputFile && i > 0 && args[i - 1] == QLatin1String("-o"))
      setArg(api, args[i].toUtf8());
    else
      setArg(api, fromQString(args[i]));
  }

  // Blocks until the command has ended; the output callbacks and the KeepAlive polls happen during
  // this call.
  api->Run(command.toLatin1().constData(), user);

  if (sync) SyncMaxWait::end();
  return unlock(keepProtocol, e);
}

bool Connection::unlock(bool keepProtocol, Error* e) {
  const bool wasUnicode = current.protocol().isUnicode();
  // Even with keepProtocol the values are read while the version is 0, that is, unknown.
  if (api && (!keepProtocol || current.protocol().serverVersion() == 0)) {
    const ServerProtocol known = current.protocol();
    ServerProtocol p;
    p.setServerVersion(protocolNumber(api, "server2"));
    p.setSecurityLevel(protocolNumber(api, "security"));
    p.setIsUnicode(protocolNumber(api, "unicode") != 0);
    // The first reading settles case handling: no "nocase" means case-sensitive. Later readings
    // keep the known value.
    p.setIsCaseSensitive(known.serverVersion() ? known.isCaseSensitive()
                                               : api->GetProtocol("nocase") == nullptr);
    if (Client* link = api->GetConnection()) {
      StrBuf key;
      link->GetPeerFingerprint(key);
      p.setKeyFingerprint(QString::fromLatin1(key.Text(), key.Length()));
    }
    // Version 0 means the server has not introduced itself, so a failed contact does not wipe
    // values already known.
    if (p.serverVersion() != 0) current.setProtocol(p);
  }
  inUse = false;

  if (checkIfDropped(e)) return false;

  const bool unicode = current.protocol().isUnicode();
  // The link's translation was chosen when it opened, with charsetIndex() at -1 for a server not
  // yet known to be Unicode. Dropping it makes the next command reopen with the right charset.
  if (unicode != wasUnicode) {
    emit unicodeEnabled(unicode);
    dropConnection();
  }

  // 0 passes as unknown, 24 is refused, 25 is accepted.
  const ServerVersion version = current.protocol().serverVersion();
  if (version != 0 && version < kOldestServer) {
    e->Set(MsgQXQt::ServerTooOld) << fromQString(Platform::ApplicationName()).constData();
    return false;
  }
  if (wasCancelledByUser()) {
    e->Set(MsgQXQt::OperationCancelledByUser);
    return false;
  }
  return true;
}

}  // namespace Op
