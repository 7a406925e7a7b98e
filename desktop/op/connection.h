// One link to one server through the client library, lent by the
// connection pool to one task at a time. The task runs its command with
// run() on a worker thread; the link opens on the first command, stays open
// between commands, and closes when it is dropped, reset to another server
// or user, or destroyed. cancel() may come from the GUI thread while run()
// is under way; everything else is called while no command runs. The
// connection owns its ClientApi; the ClientUser of a command is borrowed.
// ConnectionState is the value a connection is set from.

#ifndef QX_DESKTOP_OP_CONNECTION_H
#define QX_DESKTOP_OP_CONNECTION_H

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include "desktop/core/primitives/path.h"
#include "desktop/op/configuration.h"
#include "desktop/op/serverprotocol.h"
#include "desktop/op/stringtranslator.h"
#include "net/keepalive.h"

class ClientApi;
class ClientUser;
class Error;

namespace Op {

class ConnectionState {
 public:
  ConnectionState() = default;

  Configuration configuration() const { return config; }
  QString rootDirectory() const { return root; }
  void setRootDirectory(const QString& dir) { root = dir; }
  ServerProtocol protocol() const { return proto; }
  void setProtocol(const ServerProtocol& p) { proto = p; }

  // The library's number of the configured charset; -1 unless the server
  // is in Unicode mode and the charset is known.
  int charsetIndex() const { return proto.isUnicode() ? charset : -1; }

  // True when open links no longer fit: another port, user or charset. A
  // new client alone only forgets the root directory.
  bool setConfiguration(const Configuration& c);
  // Copies everything; true when port, user, charset or protocol differ.
  bool setFrom(const ConnectionState& other);

 private:
  int charset = -1;
  ServerProtocol proto;
  Configuration config;
  QString root;
};

// Answers the library's polls during network waits; false once cancelled.
class KeepAlive : public ::KeepAlive {
 public:
  int IsAlive() override;

 private:
  friend class Connection;
  QMutex mutex;
  bool alive = true;
  bool breakSeen = false;         // the library polled after the cancel
  bool cancelledByUser = false;   // the cancel came from the user
};

class Connection : public QObject, public StringTranslator {
  Q_OBJECT
 public:
  explicit Connection(QObject* parent = nullptr);
  ~Connection() override;

  ConnectionState state() const { return current; }
  // A different port, user, charset or protocol drops the link.
  void setState(const ConnectionState& state);

  // Runs one command with the client library, the output going to user.
  // Limits of -1 are none. keepProtocol: read the server's protocol values
  // only while none is known. False when the command could not run or
  // ended badly (the link failed, the server is too old, the user
  // cancelled), with the reason in e; the command's own errors go to user.
  // pinnedRoots: the roots its files must lie under (none: the server's).
  bool run(const QString& command, const QStringList& args, const primitive::LocalPath& cwd,
           bool tagged, bool streams, int maxLockTime, int maxResults, int maxScanRows,
           ClientUser* user, const QString& program, bool keepProtocol, Error* e,
           const QStringList& pinnedRoots = QStringList());

  // Breaks off the running command at the library's next poll; byUser
  // makes run() report the cancellation. Any thread.
  void cancel(bool byUser);
  // The user cancelled and the library noticed it.
  bool wasCancelledByUser();

  void dropConnection();
  // A link the library reports dropped is finalised (e gets what that
  // reports, a plain break cleared) and closed; true when e is then bad.
  bool checkIfDropped(Error* e);

  bool isConnected() const { return api != nullptr; }
  bool isInUse() const { return inUse; }

 signals:
  void connected();
  void disconnected();
  void unicodeEnabled(bool on);

 private:
  void createConnection(Error* e);
  bool lock(const QString& program, const QString& command, const primitive::LocalPath& cwd,
            Error* e);
  bool unlock(bool keepProtocol, Error* e);

  ConnectionState current;
  ClientApi* api = nullptr;
  KeepAlive keepAlive;
  bool inUse = false;
};

// A sync waits up to five minutes for the server (it may be scanning a
// large workspace). The tunable is process-wide: it is set by the first
// sync to start and unset by the last to end.
class SyncMaxWait {
 public:
  static void begin();
  static void end();
  static int running();
};

}  // namespace Op

#endif
