#include "desktop/applets/qxnetwork.h"

#include <algorithm>
#include <iterator>

#include <QAuthenticator>
#include <QCoreApplication>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QWebFrame>
#include <QWebSecurityOrigin>

#include "desktop/applets/cookiejar.h"
#include "desktop/applets/proxyprompt.h"
#include "desktop/applets/workspacehook.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/path.h"
#include "desktop/op/context.h"
#include "desktop/op/filetype.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"
#include "desktop/shell/appletpermissions.h"
#include "desktop/shell/application.h"
#include "desktop/shell/shellworkspace.h"
#include "support/msgdm.h"

namespace {

const char kQxScheme[] = "qx";
const char kFilesPrefix[] = "/files/";
const int kDefaultPort = 1666;
const char kLocalHost[] = "localhost";
const char kUnknownType[] = "application/octet-stream";

// Types by name that the web engine never runs as a document: style, script
// and images for applets to use. A name not here is plain text or unknown
// bytes.
const struct {
  const char* suffix;
  const char* type;
  bool text;
} kTypesByName[] = {
    {".html", "text/html", true},      {".htm", "text/html", true},        {".css", "text/css", true},
    {".js", "application/javascript", true}, {".png", "image/png", false}, {".gif", "image/gif", false},
    {".jpg", "image/jpeg", false},     {".jpeg", "image/jpeg", false},     {".ico", "image/x-icon", false},
    {".bmp", "image/bmp", false},
};

// Registered at start, so that a debug configuration can name them.
[[maybe_unused]] DebugLog::Category* const gManagerCategory = DebugLog::GetCategory("QXNetworkAccessManager");
[[maybe_unused]] DebugLog::Category* const gReplyCategory = DebugLog::GetCategory("QXNetworkReply");

// A connection's port text as host and port: "srv:1666", "1666", ":1666",
// "srv" (port 1666 meant), or a transport word in front ("ssl:srv:1666").
struct ServerAddress {
  QString host;
  int port = -1;
  // A port number past what a URL holds.
  bool bad = false;
};

bool IsTransport(const QString& word) {
  static const QRegularExpression transport(QStringLiteral("^(tcp|ssl)(4|6|46|64)?$|^rsh$"));
  return transport.match(word.toLower()).hasMatch();
}

ServerAddress SplitPort(const QString& text) {
  static const QRegularExpression hostPort(QStringLiteral("(\\S+):(\\d+)$"));
  static const QRegularExpression digits(QStringLiteral("^:?(\\d+)$"));
  ServerAddress a;
  QString number;
  const QRegularExpressionMatch bare = digits.match(text);
  const QRegularExpressionMatch both = hostPort.match(text);
  if (bare.hasMatch()) {
    number = bare.captured(1);
  } else if (both.hasMatch()) {
    a.host = both.captured(1);
    number = both.captured(2);
  } else {
    a.host = text;
  }
  if (!number.isEmpty()) {
    bool ok = false;
    a.port = number.toInt(&ok);
    a.bad = !ok || a.port > 65535;
  }
  const int colon = a.host.indexOf(QLatin1Char(':'));
  // The server behind the transport counts.
  if (colon >= 0 && IsTransport(a.host.left(colon)))
    a.host = a.host.mid(colon + 1);
  else if (colon < 0 && IsTransport(a.host) && a.port >= 0)
    a.host.clear();
  return a;
}

// A port text without a host, and a URL without one, name this host.
QString HostOrLocal(const QString& host) { return host.isEmpty() ? QLatin1String(kLocalHost) : host; }

// The server's host as a URL carries it: an address in brackets without
// them, as Qt gives a URL's host.
QString UrlHost(const QString& host) {
  if (host.size() > 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
    return host.mid(1, host.size() - 2);
  return host;
}

// The host as a URL carries it, "" when none can.
QString CarriedHost(const QString& host) {
  QUrl probe(QStringLiteral("qx://x/"));
  probe.setHost(UrlHost(host), QUrl::StrictMode);
  return probe.isValid() ? probe.host() : QString();
}

// Whether host and port (as a URL gives them) name the server of the port
// text; hosts compare as Qt gives them, in lower case.
bool SameServer(const QString& portText, const QString& host, int port) {
  const ServerAddress a = SplitPort(portText);
  if (a.bad) return false;
  const int own = a.port < 0 ? kDefaultPort : a.port;
  return own == port && HostOrLocal(UrlHost(a.host)).toLower() == HostOrLocal(host).toLower();
}

// The ports that web engines refuse to connect to, redirects included (the
// "bad ports" of the web's fetch rules): a page of a server there is not
// sent on, or it would not load at all.
bool IsBadPort(int port) {
  static const int kBad[] = {1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,
                             42,   43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,
                             111,  113,  115,  117,  119,  123,  135,  137,  139,  143,  161,  179,  389,  427,
                             465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,  556,  563,
                             587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659, 4045, 5060,
                             5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
  return std::find(std::begin(kBad), std::end(kBad), port) != std::end(kBad);
}

// Whether the server reads the depot path as the one file it spells: no
// control character (a NUL ends the name there), no "#" (a revision), no
// "*" or "..." (wildcards).
bool NamesOneFile(const QString& depotPath) {
  for (const QChar c : depotPath)
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0) || c == QLatin1Char('#') ||
        c == QLatin1Char('*'))
      return false;
  return !depotPath.contains(QLatin1String("..."));
}

// Whether the object is a frame of a qx document or lies inside one.
bool InQxFrame(const QObject* object) {
  for (const QWebFrame* frame = qobject_cast<const QWebFrame*>(object); frame; frame = frame->parentFrame())
    if (frame->securityOrigin().scheme() == QLatin1String(kQxScheme)) return true;
  return false;
}

// Compared decoded, as the web engine may encode a URL otherwise.
bool SameAddress(const QUrl& a, const QUrl& b) {
  return a.userName(QUrl::FullyDecoded) == b.userName(QUrl::FullyDecoded) &&
         a.host(QUrl::FullyDecoded) == b.host(QUrl::FullyDecoded) && a.port() == b.port() &&
         a.path(QUrl::FullyDecoded) == b.path(QUrl::FullyDecoded);
}

}  // namespace

// ---------------------------------------------------------------- manager

QXNetworkAccessManager::QXNetworkAccessManager(Shell::Workspace* workspace, QObject* parent)
    : QNetworkAccessManager(parent), mWorkspace(workspace) {
  connect(this, &QNetworkAccessManager::proxyAuthenticationRequired, this,
          &QXNetworkAccessManager::onProxyAuthenticationRequired);
  QXNetworkCookieJar* jar = QXNetworkCookieJar::getCookieJar();
  setCookieJar(jar);
  // Installing made the manager its parent; the one jar outlives them all.
  QObject* owner = Shell::Application::dApp;
  if (!owner) owner = QCoreApplication::instance();
  jar->setParent(owner);
}

QNetworkReply* QXNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                     QIODevice* outgoingData) {
  // qx is a local scheme, so the web engine would let its pages load the
  // user's files as scripts, images and frames.
  if (request.url().isLocalFile() && InQxFrame(request.originatingObject()))
    return QXNetworkReply::refused(request.url(), this);
  if (request.url().scheme() != QLatin1String(kQxScheme))
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
  Op::Configuration base;
  if (Op::Context* context = mWorkspace ? mWorkspace->context() : nullptr) base = context->configuration();
  // The web engine tells its document's URL by the request, not the reply.
  const bool fromWebPage = qobject_cast<QWebFrame*>(request.originatingObject()) != nullptr;
  return new QXNetworkReply(request.url(), base, this, fromWebPage);
}

QString QXNetworkAccessManager::networkErrorToString(const QNetworkReply* reply, QNetworkReply::NetworkError code) {
  if (!reply) return QString();
  QString prefix;
  switch (code) {
    case QNetworkReply::OperationCanceledError:
      return QString();
    case QNetworkReply::ConnectionRefusedError:
      prefix = tr("Connection refused: ");
      break;
    case QNetworkReply::ContentAccessDenied:
      prefix = tr("Content access denied: ");
      break;
    case QNetworkReply::ContentNotFoundError:
      prefix = tr("Content not found: ");
      break;
    case QNetworkReply::ProtocolUnknownError:
      prefix = tr("Path not found: ");
      break;
    case QNetworkReply::ProtocolFailure:
      prefix = tr("Protocol Failure. Either malformed qx URI or no access to file: ");
      break;
    default:
      prefix = tr("An error has occurred with file: ");
      break;
  }
  return prefix + reply->url().toString();
}

void QXNetworkAccessManager::onProxyAuthenticationRequired(const QNetworkProxy& proxy,
                                                           QAuthenticator* authenticator) {
  QXProxyPromptDialog prompt(proxy, authenticator, nullptr);
  if (prompt.exec() != QDialog::Accepted) return;
  authenticator->setUser(prompt.user());
  authenticator->setPassword(prompt.password());
}

QNetworkAccessManager* Applets::WorkspaceHook::createNetworkAccessManager(Shell::Workspace* workspace) {
  return new QXNetworkAccessManager(workspace, workspace);
}

// ------------------------------------------------------------------ reply

QXNetworkReply::QXNetworkReply(QObject* parent) : QNetworkReply(parent), contentBuffer(new QBuffer(this)) {
  contentBuffer->open(QIODevice::ReadWrite);
  // Until the print tells the file's type, content is no page.
  setHeader(QNetworkRequest::ContentTypeHeader, QLatin1String(kUnknownType));
  // Unbuffered: the content buffer is the only copy of what is unread.
  QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
}

QXNetworkReply* QXNetworkReply::refused(const QUrl& url, QObject* parent) {
  auto* reply = new QXNetworkReply(parent);
  reply->setUrl(url);
  reply->failLater(ContentAccessDenied);
  return reply;
}

QXNetworkReply::QXNetworkReply(const QUrl& url, const Op::Configuration& base, QObject* parent, bool redirect)
    : QXNetworkReply(parent) {

  Op::Configuration configuration;
  QUrl canonical;
  urlValid = parseUrl(url, base, configuration, depotPath, canonical);
  setUrl(canonical.isEmpty() ? url : canonical);
  if (!urlValid) {
    failLater(ProtocolFailure);
    return;
  }
  // Only the workspace's own server, or one the user trusts (as the
  // settings say now), only as the workspace's user, and only a name that
  // means what it spells.
  bool allowed = configuration.user() == base.user() && NamesOneFile(depotPath);
  if (allowed && configuration.port() != base.port()) {
    Shell::AppletPermissions permissions;
    permissions.restore();
    allowed = permissions.isTrustedServer(configuration.port());
  }
  if (!allowed) {
    failLater(ContentAccessDenied);
    return;
  }
  // Only to a URL with a host: one without names the workspace's server
  // anyway, and the web engine may write it its own way.
  if (redirect && !canonical.host().isEmpty() && !IsBadPort(canonical.port()) && !SameAddress(canonical, url)) {
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 302);
    setAttribute(QNetworkRequest::RedirectionTargetAttribute, canonical);
    setFinished(true);
    QTimer::singleShot(0, this, [this] {
      emit metaDataChanged();
      emit finished();
    });
    return;
  }

  Op::Operation* operation = Op::Operation::Create(Op::OP_PRINT);
  operation->setIsTagged(true);
  operation->setSuppressErrorDialog(true);
  operation->addArg(depotPath);
  operation->addListener(this, "processPrint");
  print = operation;
  printContext = new Op::Context(this);
  printContext->setConfiguration(configuration);
  printContext->scheduleTask(operation);
}

bool QXNetworkReply::parseUrl(const QUrl& url, const Op::Configuration& base, Op::Configuration& configuration,
                              QString& depotPath, QUrl& canonicalUrl) {
  configuration = base;
  QString path = url.path(QUrl::FullyDecoded);
  QString host = url.host(QUrl::FullyDecoded);
  if (path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String(kFilesPrefix))) {
    // Depot first: the host is the depot's name, not a server.
    path = QLatin1String(kFilesPrefix) + host + path;
    host.clear();
  }
  QString user = url.userName(QUrl::FullyDecoded);
  int port = url.port(-1);
  if (!user.isEmpty())
    configuration.setUser(user);
  else
    user = base.user();

  // A URL naming the workspace's own server keeps its port text, since
  // configurations compare as text.
  if (!host.isEmpty()) {
    if (port < 0) port = kDefaultPort;
    if (!SameServer(base.port(), host, port)) configuration.setPort(host + QLatin1Char(':') + QString::number(port));
  } else if (port >= 0) {
    if (!SameServer(base.port(), QString(), port)) configuration.setPort(QLatin1Char(':') + QString::number(port));
  } else {
    const ServerAddress own = SplitPort(base.port());
    if (own.bad) return false;
    // The server as host and port, the transport left out, so that each
    // server's pages are an origin of their own (web storage is kept per
    // origin). A host no URL can carry names no server there, and such a
    // URL stays on the workspace's.
    host = own.host.isEmpty() ? QLatin1String(kLocalHost) : CarriedHost(own.host);
    port = host.isEmpty() ? -1 : own.port < 0 ? kDefaultPort : own.port;
  }

  const int slash = path.indexOf(QLatin1Char('/'), 1);
  const QString first = path.mid(1, slash < 0 ? -1 : slash - 1);
  const bool result = slash > 0 || first == QLatin1String("files");
  if (slash >= 0) path = path.mid(slash);

  canonicalUrl = url;
  canonicalUrl.setUserName(user);
  canonicalUrl.setHost(host);
  canonicalUrl.setPort(port);
  canonicalUrl.setPath(QStringLiteral("/%1%2").arg(first, path), QUrl::DecodedMode);

  // The print reads them as the characters of the name.
  path.replace(QLatin1Char('%'), QLatin1String("%25"));
  path.replace(QLatin1Char('@'), QLatin1String("%40"));
  const QString& root = Core::Path::DepotRootPath();
  while (!path.startsWith(root)) path.prepend(QLatin1Char('/'));
  depotPath = path;
  return result;
}

void QXNetworkReply::close() {
  QNetworkReply::close();
  contentBuffer->close();
}

bool QXNetworkReply::seek(qint64 pos) { return contentBuffer->seek(pos); }

qint64 QXNetworkReply::bytesAvailable() const {
  return (contentBuffer->isOpen() ? contentBuffer->bytesAvailable() : 0) + QIODevice::bytesAvailable();
}

void QXNetworkReply::abort() {
  if (isFinished()) {
    close();
    return;
  }
  if (print) print->cancel();
  close();
  fail(OperationCanceledError);
  finish();
}

qint64 QXNetworkReply::readData(char* data, qint64 maxSize) {
  const qint64 read = contentBuffer->read(data, maxSize);
  if (contentBuffer->isOpen() && contentBuffer->bytesAvailable() == 0) {
    // Released once read: a large file does not stay in memory.
    contentBuffer->buffer().clear();
    contentBuffer->seek(0);
  }
  if (read <= 0 && isFinished()) return -1;
  return read;
}

QString QXNetworkReply::contentType(const QString& depotPath, const QString& serverType) {
  const Op::VostrellFiletype type(serverType);
  const bool text = type.isTextLike();
  for (const auto& entry : kTypesByName)
    if (entry.text == text && depotPath.endsWith(QLatin1String(entry.suffix), Qt::CaseInsensitive))
      return QLatin1String(entry.type);
  return text ? QStringLiteral("text/plain") : QLatin1String(kUnknownType);
}

void QXNetworkReply::processPrintTaggedData(const Op::Operation&, const Op::TagDict& record) {
  if (typed || isFinished()) return;
  typed = true;
  setHeader(QNetworkRequest::ContentTypeHeader, contentType(depotPath, record.value(QStringLiteral("type"))));
  emit metaDataChanged();
}

void QXNetworkReply::processPrintBinary(const Op::Operation&, const QByteArray& bytes) {
  if (isFinished() || !contentBuffer->isOpen()) return;
  // Content before any description stays of the unknown type.
  typed = true;
  if (contentBuffer->size() == 0) {
    // Nothing unread: the chunk itself becomes the buffer, uncopied.
    contentBuffer->buffer() = bytes;
    contentBuffer->seek(0);
  } else {
    const qint64 at = contentBuffer->pos();
    contentBuffer->seek(contentBuffer->size());
    contentBuffer->write(bytes);
    contentBuffer->seek(at);
  }
  emit readyRead();
}

void QXNetworkReply::processPrintMessage(const Op::Operation&, const Op::Message& message) {
  if (isFinished()) return;
  if (message.checkId(MsgDm::ExFILE))
    fail(ProtocolUnknownError);
  else if (message.isBad())
    fail(ProtocolFailure);
}

void QXNetworkReply::processPrintText(const Op::Operation& operation, const QString& text) {
  processPrintBinary(operation, text.toLocal8Bit());
}

void QXNetworkReply::processPrintDone(const Op::Operation&) { finish(); }

void QXNetworkReply::fail(NetworkError code) {
  if (error() == NoError) setError(code, QXNetworkAccessManager::networkErrorToString(this, code));
  // Qt 5.15 passes it on as the older error signal, which the web engine
  // listens to.
  emit errorOccurred(code);
}

void QXNetworkReply::failLater(NetworkError code) {
  setError(code, QXNetworkAccessManager::networkErrorToString(this, code));
  setFinished(true);
  // The requester connects after the reply is made.
  QTimer::singleShot(0, this, [this, code] {
    emit errorOccurred(code);
    emit finished();
  });
}

void QXNetworkReply::finish() {
  if (isFinished()) return;
  setFinished(true);
  emit finished();
}
