// The hook through which the applets reach every shell workspace: the
// network access manager of the workspace's applet requests, its central
// settings object, and the start of that object's load once init has opened
// the connection. Without a hook (qxsandbox-config, which carries no web
// engine) a workspace has neither object. The hook is not owned and must
// outlive the workspaces made while it is installed; what it makes belongs
// to the workspace, as its QObject children. GUI thread only.

#ifndef QX_DESKTOP_SHELL_WORKSPACEAPPLETS_H
#define QX_DESKTOP_SHELL_WORKSPACEAPPLETS_H

class CentralSettingsFile;
class QNetworkAccessManager;

namespace Shell {

class Workspace;

class WorkspaceApplets {
 public:
  virtual ~WorkspaceApplets() = default;

  // Asked once, on the workspace's first networkAccessManager(); the
  // workspace becomes the manager's parent. Null by default.
  virtual QNetworkAccessManager* createNetworkAccessManager(Workspace* workspace);
  // Asked while the workspace is being constructed, so only the workspace's
  // QObject side may be used; the object returned must have the workspace as
  // its QObject parent. Null by default.
  virtual CentralSettingsFile* createCentralSettingsFile(Workspace* workspace);
  // Starts reading the file; init calls it for a non-empty configuration
  // with applets enabled. Does nothing by default.
  virtual void loadCentralSettings(Workspace* workspace, CentralSettingsFile* file);

  // Null uninstalls.
  static void Install(WorkspaceApplets* hook);
  static WorkspaceApplets* Installed();
};

}  // namespace Shell

#endif
