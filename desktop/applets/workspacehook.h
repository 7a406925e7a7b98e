// The applets' side of Shell::WorkspaceApplets: what every shell workspace
// gets from the applets (the manager of its applet requests, its central
// settings object and that object's load). Applets::Install installs one for
// the process; it holds no state. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_WORKSPACEHOOK_H
#define QX_DESKTOP_APPLETS_WORKSPACEHOOK_H

#include "desktop/shell/workspaceapplets.h"

namespace Applets {

class WorkspaceHook : public Shell::WorkspaceApplets {
 public:
  // A QXNetworkAccessManager of the workspace.
  QNetworkAccessManager* createNetworkAccessManager(Shell::Workspace* workspace) override;
  // A QXCentralSettingsFile (qxcentralsettingsfile.cc).
  CentralSettingsFile* createCentralSettingsFile(Shell::Workspace* workspace) override;
  // Its init.
  void loadCentralSettings(Shell::Workspace* workspace, CentralSettingsFile* file) override;
};

}  // namespace Applets

#endif
