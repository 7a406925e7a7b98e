#include "desktop/shell/workspaceapplets.h"

namespace Shell {

namespace {

WorkspaceApplets* gHook = nullptr;

}  // namespace

QNetworkAccessManager* WorkspaceApplets::createNetworkAccessManager(Workspace*) { return nullptr; }

CentralSettingsFile* WorkspaceApplets::createCentralSettingsFile(Workspace*) { return nullptr; }

void WorkspaceApplets::loadCentralSettings(Workspace*, CentralSettingsFile*) {}

void WorkspaceApplets::Install(WorkspaceApplets* hook) { gHook = hook; }

WorkspaceApplets* WorkspaceApplets::Installed() { return gHook; }

}  // namespace Shell
