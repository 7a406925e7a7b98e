// The connections of one operations context: lent to one task each, at
// most 8 at once (1 when the context asks for a single connection), kept
// open after their return for the next task and closed after 5 s of
// idleness. Holds the state every lent connection is set to, and counts the
// open links. Used on the GUI thread only; it touches only connections that
// are not lent. Owns every connection it makes (they are its children).

#ifndef QX_DESKTOP_OP_CONNECTIONPOOL_H
#define QX_DESKTOP_OP_CONNECTIONPOOL_H

#include <QList>
#include <QObject>
#include <QTimer>

#include "desktop/op/connection.h"

namespace Op {

class ConnectionPool : public QObject {
  Q_OBJECT
 public:
  static const int DefaultLimit = 8;
  // How long a returned connection keeps its link open, in milliseconds.
  static const int IdleTimeout = 5000;

  explicit ConnectionPool(QObject* parent = nullptr);
  ~ConnectionPool() override;

  Configuration configuration() const { return state.configuration(); }
  ServerProtocol protocol() const { return state.protocol(); }
  QString rootDirectory() const { return state.rootDirectory(); }
  void setRootDirectory(const QString& dir) { state.setRootDirectory(dir); }
  // True when connections must be reset; each lent one gets the new state
  // the next time it is lent.
  bool setConfiguration(const Configuration& c) { return state.setConfiguration(c); }

  // An idle connection (the most recently returned one first), a new one,
  // or null when the limit of lent connections is reached.
  Connection* connection();
  void recycleConnection(Connection* c);
  void flushConnections();

  // Both change the limit only before the first lending, or when forced.
  void setOnlyOneConnection(bool force);
  void resetMaxConnections(bool force);

  // Links opened by every pool of the process so far.
  static int LinksOpenedInProcess();

  int lentCount() const { return lent; }
  int openLinks() const { return links; }
  int limit() const { return maxLent; }
  int idleCount() const { return idle.size(); }

 signals:
  void connected(int openLinks);
  void disconnected(int openLinks);
  void unicodeEnabled(bool on);

 private slots:
  void onConnected();
  void onDisconnected();
  void idleTimeout() { flushConnections(); }

 private:
  ConnectionState state;
  QList<Connection*> idle;
  int links = 0;
  int lent = 0;
  QTimer idleTimer;
  int maxLent = DefaultLimit;
  bool used = false;
};

}  // namespace Op

#endif
