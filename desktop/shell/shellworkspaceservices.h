// The companion services as the program sees them. Server is the GUI-side
// end of the chain transport -> message server -> GUI-thread delegator:
// it answers help and shutdown itself and runs every other request in the
// workspace its references name (found, or opened invisibly), offering it
// to the workspace listeners. Nothing starts the port unless a host calls
// initilize. GUI thread, except where noted.

#ifndef QX_DESKTOP_SHELL_SHELLWORKSPACESERVICES_H
#define QX_DESKTOP_SHELL_SHELLWORKSPACESERVICES_H

#include <QString>
#include <QVector>
#include <memory>
#include <string>

#include "desktop/core/error/qxerror.h"
#include "desktop/core/notifier/notifier.h"
#include "desktop/core/util/ptr.h"
#include "desktop/services/messaging/i_messaging.h"

class HandshakeListenerQtDelegator;

namespace qxv {
namespace services {
class MessageServer;
// Subscribes a GUI-side listener to the delegator, beside the server.
qx::ECode subscribe(const std::shared_ptr<IHandshakeListener>& listener);
}  // namespace services
}  // namespace qxv

namespace services {
namespace protocol {
namespace objects {
class ConnectionRef;
class WorkspaceRef;
}  // namespace objects
}  // namespace protocol
}  // namespace services

namespace Op {
class Configuration;
}

namespace Obj {
class Object;
typedef QVector<Ptr<Object>> ObjectVector;
}  // namespace Obj

namespace Shell {

class Workspace;

namespace services {

class IHandshakeListener {
 public:
  virtual ~IHandshakeListener();
  // A listener answers ok (and may set response) or its own code with a
  // current error of that code. The default declines with discontinue, so
  // that it is not asked again.
  virtual qx::ECode received(Shell::Workspace* workspace, const PBMessagePtr& request,
                             const qxv::services::IMessageChannelPtr& channel, PBMessagePtr& response);
};

using IHandshakeListenerPtr = std::shared_ptr<IHandshakeListener>;

class Server : public qxv::services::IHandshakeListener, public Notifier<Shell::services::IHandshakeListener> {
 public:
  Server();
  ~Server() override;

  // Starts a transport on 127.0.0.1:port (low 16 bits) on a thread of its
  // own and chains the message server, the delegator and this server behind
  // it. Any thread; the transports stop at the application's aboutToQuit.
  static qx::ECode initilize(unsigned int port);
  // ok, or alreadyExists.
  static qx::ECode subscribeListener(const IHandshakeListenerPtr& listener);
  // Stops every transport initilize started, ends the calls that wait with
  // disconnected and joins the transport threads. Idempotent.
  static void stopTransports();

  qx::ECode received(const PBMessagePtr& request, const qxv::services::IMessageChannelPtr& channel,
                     PBMessagePtr& response) override;
  // ok for help and shutdown, notInterested (no record) for anything else.
  qx::ECode handleSystemCommand(const PBMessagePtr& request, const qxv::services::IMessageChannelPtr& channel,
                                PBMessagePtr& response);

  // Opens and registers a workspace without windows for the references; an
  // identity registered already is used, never replaced. notInitialized,
  // "workspace doesn't exist", when the server knows no such client.
  qx::ECode createInvisibleWorkspace(const ::services::protocol::objects::ConnectionRef& connection,
                                     ::services::protocol::objects::WorkspaceRef& workspaceRef,
                                     Shell::Workspace*& workspace);
  qx::ECode createInvisibleWorkspace(const ::services::protocol::objects::ConnectionRef& connection,
                                     Shell::Workspace*& workspace);
  // The configuration the references open; its WorkspaceId is the key the
  // workspace is found and registered under. workspaceRef may be null.
  static Op::Configuration ConfigurationFor(const ::services::protocol::objects::ConnectionRef& connection,
                                            const ::services::protocol::objects::WorkspaceRef* workspaceRef);

  // Appends the file or file-revision object of one file argument (locale
  // bytes, at most one revision); a relative local path is resolved against
  // workingDirectory (UTF-8), which must be absolute. invalidArgument with a
  // message, and nothing appended, when it cannot.
  static qx::ECode ConvertPathsToObjects(Shell::Workspace* workspace, const char* workingDirectory,
                                         std::string fileArgument, Obj::ObjectVector& objects);

  // Through the locale's codec; text up to its first NUL.
  static void ConvertUtf8ToLocale(const char* utf8, std::string& out);
  static void ConvertLocaleToQString(const char* locale, QString& out);
  static std::string ConvertQStringToCharStar(const QString& text);
};

// The process-wide objects, made on first use (any thread).
std::shared_ptr<Server>& server();
std::shared_ptr<qxv::services::MessageServer> messageServer();
std::shared_ptr<HandshakeListenerQtDelegator> qtserver();

}  // namespace services
}  // namespace Shell

#endif
