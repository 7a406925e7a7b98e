// What the wizard learns about sandboxes: one sandbox as the broker lists
// it, the class and text of a failed listing, and a sandbox's link to its
// central server as its remote specs tell it. Plain values, copied freely;
// SandboxInfo also travels in a QVariant.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SANDBOXINFO_H
#define QX_DESKTOP_SANDBOXCONFIG_SANDBOXINFO_H

#include <QMetaType>
#include <QString>
#include <QStringList>

struct SandboxInfo {
  QString root;  // native separators, no trailing separator
  QString unused;
  int brokerPort = 0;
  int qxdPort = 0;

  bool operator==(const SandboxInfo& o) const {
    return root == o.root && unused == o.unused && brokerPort == o.brokerPort &&
           qxdPort == o.qxdPort;
  }
};

struct SBError {
  // The request failed (the wizard may go on and create a sandbox).
  static constexpr int RequestFailed = 3;
  // The broker is unusable (the wizard gives up).
  static constexpr int BrokerUnusable = 4;

  int code = 0;
  QString message;
};

// One remote spec of a sandbox.
struct RemoteInfo {
  QString address = DefaultAddress();
  QString user = QStringLiteral("user");
  QString client = QStringLiteral("client");
  QString depot = QStringLiteral("depot");
  QString branch = QStringLiteral("mirror");

  static QString DefaultAddress() { return QStringLiteral("central:1666"); }
};

// The central server a sandbox is linked to. Until a first copy makes the
// mirror, the remote depot names no central workspace (client empty) and
// no branch (mirrored false). The client is the broker's own on the
// central server; the user's workspace it replicates is another, known
// only where the wizard that linked the sandbox recorded it.
struct RemoteServer {
  QString address = RemoteInfo::DefaultAddress();
  QString user = QStringLiteral("user");
  QString client = QStringLiteral("client");
  QString depot = QStringLiteral("remote");
  bool mirrored = true;
  QString workspace;  // the user's, empty when not known
};

// A file a workspace maps: where it lies and the digest of its head
// revision.
struct MappedFile {
  QString localPath;
  QString digest;
};

// How far a sandbox the wizard set up got with its copies. A mirror
// stream ahead of the local stream is what a pull leaves until the next
// merge, and a workspace may hold less than its stream by the user's
// choice: cut short is only a local stream never made or never filled, or
// a workspace never synced.
struct CopyState {
  int mirrorFiles = 0;
  bool localExists = false;
  int localRevisions = 0;  // deleted ones too
  int localFiles = 0;      // at head, not deleted
  int workspaceFiles = 0;  // on the workspace's have list
  bool localUnmade() const { return mirrorFiles > 0 && (!localExists || localRevisions == 0); }
  bool workspaceUnsynced() const { return localFiles > 0 && workspaceFiles == 0; }
  bool halfMade() const { return localUnmade() || workspaceUnsynced(); }
};

Q_DECLARE_METATYPE(SandboxInfo)

#endif
