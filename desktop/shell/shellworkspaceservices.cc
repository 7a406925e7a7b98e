/*
 * Lets companion programs send requests to the running client over TCP and answers them from its
 * workspaces. Each transport reads on its own thread; a message goes through messageServer() to
 * qtserver(), which waits for the GUI thread, and then to Server::received. That handles system
 * commands itself, and otherwise finds or opens a workspace for the connection named in the
 * request and offers the request to the subscribed listeners. The running transports are
 * process-wide state behind a mutex, and stopping closes the delegator before any thread is
 * joined. Path arguments from companions are turned into stash objects here too.
 */
#include "desktop/shell/shellworkspaceservices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextCodec>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "desktop/core/primitives/path.h"
#include "desktop/core/primitives/qxserverstring.h"
#include "desktop/core/util/protocol_buffers_util.h"
// The stash comes first: the object headers hold guarded pointers to one.
#include "desktop/obj/stash.h"
// clang-format off
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
// clang-format on
#include "desktop/op/configuration.h"
#include "desktop/op/map.h"
#include "desktop/services/help/qxvc_help.h"
#include "desktop/services/messaging/message_server.h"
#include "services/protocol/interfaces/help.pb.h"
#include "services/protocol/interfaces/system.pb.h"
#include "services/protocol/objects/connection.pb.h"
#include "services/protocol/objects/workspace.pb.h"
#include "desktop/services/qt-messaging/handshake_listener_qt_delegator.h"
#include "desktop/services/tcp-transport/tcp_server.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspacemanager.h"

namespace pbo = ::services::protocol::objects;
namespace pbi = ::services::protocol::interfaces;

namespace Shell {
namespace services {

namespace {

const char kSource[] = "shell/ShellWorkspaceServices";

// A macro, so that the function name and line recorded are those of the place that fails. It
// starts a new error, while QX_SERVICES_CONTEXT adds the current place to one already set as the
// code is passed up.
#define QX_SERVICES_ERROR(code, message) \
  ::qx::setError((code), __PRETTY_FUNCTION__, kSource, QX_ERROR_STR(__LINE__), (message))
#define QX_SERVICES_CONTEXT() ::qx::addErrorContext(__PRETTY_FUNCTION__, kSource, QX_ERROR_STR(__LINE__), nullptr)

// The transports initilize started, stopped together at the end.
struct Transport {
  // Shared with the thread's lambda and with the posted stop, so the server outlives whichever of
  // them finishes last.
  tcp::ServerPtr server;
  std::thread thread;
};

// Ends and joins every transport it holds; also at process exit, when no
// aboutToQuit came. It keeps the delegator alive for the calls that wait.
void stopAll(std::vector<Transport>& stopping, const std::shared_ptr<HandshakeListenerQtDelegator>& delegator) {
  // A call waiting for the GUI thread would keep its I/O thread from ever
  // seeing the stop.
  if (delegator) delegator->close();
  for (Transport& transport : stopping) {
    // Queued behind the handler that is running, so its reply is sent.
    boost::asio::post(transport.server->io_context(), [s = transport.server] { s->stop(); });
    // The join must come before the clear below: destroying a std::thread that is still joinable
    // terminates the process.
    if (transport.thread.joinable()) transport.thread.join();
  }
  stopping.clear();
}

// The delegator is held here as well as in qtserver(), whose function-local static is made later
// and so destroyed earlier at exit; without this copy the destructor would have nothing left to
// close. After a normal quit the list is already empty and the destructor joins nothing.
struct Transports {
  ~Transports() { stopAll(list, delegator); }
  std::vector<Transport> list;
  std::shared_ptr<HandshakeListenerQtDelegator> delegator;
};
// Guards transports and stopHookedTo while transports are started or taken out for stopping.
std::mutex transportsMutex;
Transports transports;
QPointer<QCoreApplication> stopHookedTo;

// Compares full type names instead of descriptor addresses, so a message built from another
// descriptor pool still matches. A null message matches nothing.
bool isType(const PBMessagePtr& message, const google::protobuf::Descriptor* descriptor) {
  return message && message->GetDescriptor() && message->GetDescriptor()->full_name() == descriptor->full_name();
}

// Goes through c_str(), so the text ends at the first NUL byte.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

IHandshakeListener::~IHandshakeListener() = default;

// What a listener answers if it does not override this. The error is set here already, and
// Server::received adds none for discontinue.
qx::ECode IHandshakeListener::received(Shell::Workspace*, const PBMessagePtr&,
                                       const qxv::services::IMessageChannelPtr&, PBMessagePtr&) {
  // The location the companion sees names the interface, not this file.
  qx::setError(qx::discontinue, __PRETTY_FUNCTION__, kSource, "31", nullptr);
  return qx::discontinue;
}

// Returned by reference, so a caller can replace the shared instance; the two accessors below hand
// out copies of the pointer.
std::shared_ptr<Server>& server() {
  static std::shared_ptr<Server> instance = std::make_shared<Server>();
  return instance;
}

std::shared_ptr<qxv::services::MessageServer> messageServer() {
  static std::shared_ptr<qxv::services::MessageServer> instance = std::make_shared<qxv::services::MessageServer>();
  return instance;
}

std::shared_ptr<HandshakeListenerQtDelegator> qtserver() {
  static std::shared_ptr<HandshakeListenerQtDelegator> instance = std::make_shared<HandshakeListenerQtDelegator>();
  return instance;
}

Server::Server() = default;
Server::~Server() = default;

// Starts a transport and then links the chain from the outside in: transport to messageServer(),
// that to qtserver(), that to server(). If the transport's own init fails, nothing has been listed
// and no thread exists.
qx::ECode Server::initilize(unsigned int port) {
  auto transport = std::make_shared<tcp::Server>();
  qx::ECode code = transport->init(static_cast<std::uint16_t>(port & 0xffffu), 1);
  if (code != qx::ok) {
    QX_SERVICES_CONTEXT();
    return code;
  }
  // stopAll closes the delegator, so a start after a stop has to open it again, and must do so
  // before the new thread can deliver a call.
  qtserver()->reopen();
  {
    std::lock_guard<std::mutex> guard(transportsMutex);
    transports.delegator = qtserver();
    // Thread creation and listing happen under one lock, so stopTransports sees either no
    // transport or one complete with the thread it must join.
    transports.list.push_back({transport, std::thread([transport] { transport->run(); })});
    QCoreApplication* app = QCoreApplication::instance();
    // Hooks each application object once, however many transports start. The QPointer turns null
    // when the application is destroyed, so a later one is hooked even if it lands at the same
    // address.
    if (app && stopHookedTo != app) {
      stopHookedTo = app;
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, &Server::stopTransports);
    }
  }
  code = transport->subscribe(messageServer());
  if (code != qx::ok) {
    QX_SERVICES_CONTEXT();
    return code;
  }
  code = messageServer()->subscribe(qtserver());
  if (code != qx::ok) {
    QX_SERVICES_CONTEXT();
    return code;
  }
  code = qtserver()->subscribe(server());
  if (code != qx::ok) {
    QX_SERVICES_CONTEXT();
    return code;
  }
  return qx::ok;
}

// Takes the list out under the lock but stops it after releasing the lock, because joining can
// take as long as a running handler does. A second call finds an empty list and only closes the
// delegator again.
void Server::stopTransports() {
  std::vector<Transport> stopping;
  std::shared_ptr<HandshakeListenerQtDelegator> delegator;
  {
    std::lock_guard<std::mutex> guard(transportsMutex);
    stopping.swap(transports.list);
    delegator = transports.delegator;
  }
  stopAll(stopping, delegator);
}

// Adds a listener that is called with a workspace already found. qxv::services::subscribe at the
// end of the file instead adds one to the delegator, which gets the message before any workspace
// is looked up.
qx::ECode Server::subscribeListener(const IHandshakeListenerPtr& listener) {
  const qx::ECode code = server()->subscribe(listener);
  if (code != qx::ok) QX_SERVICES_CONTEXT();
  return code;
}

qx::ECode Server::handleSystemCommand(const PBMessagePtr& request, const qxv::services::IMessageChannelPtr&,
                                      PBMessagePtr& response) {
  if (isType(request, pbi::HelpRequest::descriptor())) {
    QXVC_Help help;
    // The help text travels in the locale's encoding, not in UTF-8.
    const QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(help.translatedString());
    auto answer = std::make_shared<pbi::HelpResponse>();
    answer->set_helpmessage(std::string(bytes.constData()));
    response = answer;
    return qx::ok;
  }
  if (isType(request, pbi::ShutdownRequest::descriptor())) {
    // Only asks the event loop to end, so this call still returns its ok; aboutToQuit then runs
    // stopTransports. No response message is filled in.
    QCoreApplication::quit();
    return qx::ok;
  }
  return qx::notInterested;
}

qx::ECode Server::received(const PBMessagePtr& request, const qxv::services::IMessageChannelPtr& channel,
                           PBMessagePtr& response) {
  // System commands come first because they need no connection in the request. Any answer but
  // notInterested counts as handled, and the caller gets ok with the error cleared.
  if (handleSystemCommand(request, channel, response) != qx::notInterested) {
    qx::clearError();
    return qx::ok;
  }
  pbo::ConnectionRef connection;
  qx::ECode code = getPBField(request, connection);
  if (code != qx::ok) {
    QX_SERVICES_CONTEXT();
    return code;
  }
  pbo::WorkspaceRef workspaceRef;
  // The workspace reference is optional, unlike the connection: without it the id is built from
  // user and server alone. The error a failed lookup may leave is cleared, so that it is not taken
  // for a failure of the request.
  const bool named = getPBField(request, workspaceRef) == qx::ok;
  qx::clearError();

  const QString user = fromUtf8(connection.user().name());
  const QString magic = fromUtf8(connection.server().magic_string());
  const WorkspaceId id = named ? WorkspaceId::FromReferenceParts(user, magic, fromUtf8(workspaceRef.name()))
                               : WorkspaceId::FromReferenceParts(user, magic);
  Shell::Workspace* workspace = WorkspaceManager::Instance()->findWorkspace(id);
  if (!workspace) {
    code = named ? createInvisibleWorkspace(connection, workspaceRef, workspace)
                 : createInvisibleWorkspace(connection, workspace);
    if (code != qx::ok) {
      QX_SERVICES_CONTEXT();
      return code;
    }
  }
  code = findFirstInterested(
      0,
      [&](Shell::services::IHandshakeListener* listener) {
        const qx::ECode c = listener->received(workspace, request, channel, response);
        // Gives a failing listener's code an error when the listener set none, and keeps the
        // listener's own error otherwise. The three codes excluded here are answers, not failures.
        if (c != qx::ok && c != qx::notInterested && c != qx::discontinue && !qx::currentError())
          QX_SERVICES_ERROR(c, nullptr);
        return c;
      },
      qx::notInterested);
  // A request that ends as notInterested is also passed back as a failure, since only ok gets past
  // this point.
  if (code != qx::ok) {
    QX_SERVICES_CONTEXT();
    return code;
  }
  return qx::ok;
}

// The port field takes the server's magic string. Character set and client are set only when the
// request carries them, so a null workspaceRef leaves the client as a new configuration has it.
Op::Configuration Server::ConfigurationFor(const pbo::ConnectionRef& connection, const pbo::WorkspaceRef* workspaceRef) {
  Op::Configuration configuration;
  configuration.setPort(fromUtf8(connection.server().magic_string()));
  configuration.setUser(fromUtf8(connection.user().name()));
  if (connection.has_charset()) configuration.setCharset(fromUtf8(connection.charset().name()));
  if (workspaceRef) configuration.setClient(fromUtf8(workspaceRef->name()));
  return configuration;
}

namespace {

qx::ECode openInvisible(const Op::Configuration& configuration, Shell::Workspace*& workspace) {
  WorkspaceManager* manager = WorkspaceManager::Instance();
  const WorkspaceId id(configuration);
  // The caller searched with an id made from the reference's parts; this one is made from the
  // configuration. Searching again under it reuses a workspace stored by an earlier request
  // instead of creating a second one.
  workspace = manager->findWorkspace(id);
  if (workspace) return qx::ok;
  workspace = manager->createInvisibleWorkspace(configuration);
  if (!workspace) {
    QX_SERVICES_ERROR(qx::notInitialized, "workspace doesn't exist");
    return qx::notInitialized;
  }
  // Without this the next request for the same connection would create another workspace.
  manager->insertWorkspace(id, workspace);
  return qx::ok;
}

}  // namespace

qx::ECode Server::createInvisibleWorkspace(const pbo::ConnectionRef& connection, pbo::WorkspaceRef& workspaceRef,
                                           Shell::Workspace*& workspace) {
  return openInvisible(ConfigurationFor(connection, &workspaceRef), workspace);
}

qx::ECode Server::createInvisibleWorkspace(const pbo::ConnectionRef& connection, Shell::Workspace*& workspace) {
  return openInvisible(ConfigurationFor(connection, nullptr), workspace);
}

// Characters the locale's codec cannot represent are replaced, so the conversion can lose text.
// Null gives an empty string.
void Server::ConvertUtf8ToLocale(const char* utf8, std::string& out) {
  const QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(QString::fromUtf8(utf8 ? utf8 : ""));
  out.assign(bytes.constData());
}

void Server::ConvertLocaleToQString(const char* locale, QString& out) {
  out = QTextCodec::codecForLocale()->toUnicode(locale ? locale : "");
}

// Copies by size, so embedded NUL bytes survive, unlike in ConvertUtf8ToLocale.
std::string Server::ConvertQStringToCharStar(const QString& text) {
  const QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(text);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Appends exactly one object on success and none on failure. A path without a revision becomes a
// file, local or depot; a path with one becomes a file revision, always under its depot path. For
// example, local /ws/a.c#3 mapped to //depot/a.c becomes the revision //depot/a.c#3.
qx::ECode Server::ConvertPathsToObjects(Shell::Workspace* workspace, const char* workingDirectory,
                                        std::string fileArgument, Obj::ObjectVector& objects) {
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  if (!stash) {
    QX_SERVICES_ERROR(qx::invalidArgument, "Cannot pass a local path without also passing a valid workspace.");
    return qx::invalidArgument;
  }
  primitive::QXServerStringSPtr parsed = primitive::QXServerStringFactory::createServerString(fileArgument.c_str());
  if (!parsed) {
    QX_SERVICES_ERROR(qx::invalidArgument, "Could not understand file argument.");
    return qx::invalidArgument;
  }
  if (parsed->revisionSpecifiers().size() >= 2) {
    QX_SERVICES_ERROR(qx::invalidArgument, "Only know how to understand single revisions.");
    return qx::invalidArgument;
  }
  const bool local = parsed->pathType() == primitive::Path::LocalPathType;
  // A local path has meaning only through a client's mapping, so it is refused when the connection
  // has no client; depot paths pass.
  if (local && stash->configuration().clientUnset()) {
    QX_SERVICES_ERROR(qx::invalidArgument, "Cannot pass a local path without also passing a valid workspace.");
    return qx::invalidArgument;
  }
  QString path;
  // The file argument arrives in the locale's encoding, the working directory in UTF-8, hence the
  // different conversions.
  ConvertLocaleToQString(parsed->path().c_str(), path);
  std::string localeDirectory;
  ConvertUtf8ToLocale(workingDirectory, localeDirectory);
  QString directory;
  ConvertLocaleToQString(localeDirectory.c_str(), directory);

  if (local && primitive::LocalPath::couldBeRelative(parsed->path())) {
    // Only the companion's own directory says what a relative path means;
    // this program's directory is no stand-in for it.
    const QFileInfo info(QDir(directory), path);
    // A null or empty working directory is not absolute, so a relative argument is refused then
    // too. The existence check matters because canonicalFilePath() returns an empty string for a
    // missing file.
    if (!QDir::isAbsolutePath(directory) || !info.exists()) {
      QX_SERVICES_ERROR(qx::invalidArgument, "Relative path does not exist");
      return qx::invalidArgument;
    }
    // With directory /ws/src, the argument ../a.c#3 becomes /ws/a.c#3, with symbolic links
    // resolved. It is parsed again so that parsed and path both describe the absolute form in the
    // steps below.
    const QString rebuilt = info.canonicalFilePath() + QString::fromLatin1(parsed->revisionString().c_str());
    parsed = primitive::QXServerStringFactory::createServerString(ConvertQStringToCharStar(rebuilt).c_str());
    ConvertLocaleToQString(parsed->path().c_str(), path);
  }

  const bool revision = parsed->revisionSpecifiers().size() == 1;
  if (local && revision) {
    const QStringList depot = Op::Map::MapFileLocalToDepot(path, stash->context());
    if (depot.isEmpty()) {
      QX_SERVICES_ERROR(qx::invalidArgument,
                        "Cannot pass a local path with revisions without also passing a valid workspace");
      return qx::invalidArgument;
    }
    // If the mapping yields several depot paths, the first is used.
    path = depot.first();
  }
  if (!revision) {
    objects.append(stash->createFile(path));
  } else {
    // The revision string brings its own separator, so it is appended as it is.
    objects.append(stash->createFileRevision(path + QString::fromUtf8(parsed->revisionString().c_str())));
  }
  return qx::ok;
}

}  // namespace services
}  // namespace Shell

namespace qxv {
namespace services {

// Joins the same delegator that initilize subscribes server() to, so the listener is offered raw
// messages and must find any workspace itself.
qx::ECode subscribe(const std::shared_ptr<IHandshakeListener>& listener) {
  return Shell::services::qtserver()->subscribe(listener);
}

}  // namespace services
}  // namespace qxv
