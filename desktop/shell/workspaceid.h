// How an open connection is named and found again. WorkspaceScopeName is
// the settings scope of a server as the user reaches it ("0001Clients"),
// shared by every port string that leads there, built through the
// connection maps. WorkspaceId is the registry key of an open workspace:
// user, port and workspace name as one text. Both are values; building a
// scope name may run a blocking "info" on the GUI thread.

#ifndef QX_DESKTOP_SHELL_WORKSPACEID_H
#define QX_DESKTOP_SHELL_WORKSPACEID_H

#include <QByteArray>
#include <QString>

namespace Op {
class Configuration;
}

namespace Shell {

class WorkspaceScopeName {
 public:
  // The empty name.
  WorkspaceScopeName() = default;
  // Records the connection in the connection maps (and saves them); the
  // name is empty when no server address could be found. May block while
  // it asks the server for its address.
  explicit WorkspaceScopeName(const Op::Configuration& configuration);
  // A name known already, UTF-8.
  explicit WorkspaceScopeName(const QByteArray& name) : mName(name) {}

  explicit operator bool() const { return !mName.isEmpty(); }
  QByteArray name() const { return mName; }
  // Whether the maps knew no server address for this user and port before.
  bool isNewConnection() const { return mNewConnection; }

  // The info sniffer's record of the port, else (in the visual client) the
  // connection maps', else what one blocking check of the port leaves in
  // the sniffer, which may be empty.
  QString serverAddressFromConfiguration(const Op::Configuration& configuration) const;

 private:
  QByteArray mName;
  bool mNewConnection = false;
};

class WorkspaceId {
 public:
  WorkspaceId() = default;
  WorkspaceId(const char* id) : mId(id) {}  // NOLINT: ids are written as texts
  // user@port/client, or user@port without a client; empty when port, user
  // and client are all empty.
  explicit WorkspaceId(const Op::Configuration& configuration);

  // The id of the configuration that the companion services' references
  // open: an empty workspace is no client, blanks are normalised.
  static WorkspaceId FromReferenceParts(const QString& user, const QString& magic);
  static WorkspaceId FromReferenceParts(const QString& user, const QString& magic, const QString& workspace);

  QByteArray id() const { return mId; }
  explicit operator bool() const { return !mId.isEmpty(); }

  // Byte-wise and case-sensitive; a prefix sorts first.
  friend bool operator==(const WorkspaceId& a, const WorkspaceId& b) { return a.mId == b.mId; }
  friend bool operator!=(const WorkspaceId& a, const WorkspaceId& b) { return !(a == b); }
  friend bool operator<(const WorkspaceId& a, const WorkspaceId& b);

 private:
  QByteArray mId;
};

}  // namespace Shell

#endif
