#include "desktop/shell/workspacemanager.h"

#include <memory>

#include "desktop/obj/stash.h"

namespace Shell {

WorkspaceManager::~WorkspaceManager() {
  // A workspace may unregister itself as it goes.
  std::map<WorkspaceId, Workspace*> left;
  left.swap(entries);
  for (auto& entry : left) delete entry.second;
}

WorkspaceManager* WorkspaceManager::Instance() {
  static std::unique_ptr<WorkspaceManager> instance(new WorkspaceManager);
  return instance.get();
}

Workspace* WorkspaceManager::findWorkspace(const WorkspaceId& id) const {
  const auto it = entries.find(id);
  return it == entries.end() ? nullptr : it->second;
}

QList<Workspace*> WorkspaceManager::workspaces() const {
  QList<Workspace*> out;
  for (const auto& entry : entries) out << entry.second;
  return out;
}

void WorkspaceManager::insertWorkspace(const WorkspaceId& id, Workspace* workspace) { entries[id] = workspace; }

bool WorkspaceManager::removeWorkspace(const WorkspaceId& id) { return entries.erase(id) > 0; }

Workspace* WorkspaceManager::newWorkspace(const Op::Configuration& configuration) {
  // An empty scope name does not stop the workspace.
  return new Workspace(WorkspaceScopeName(configuration), nullptr);
}

Workspace* WorkspaceManager::createInvisibleWorkspace(const Op::Configuration& configuration) {
  Workspace* workspace = newWorkspace(configuration);
  if (workspace->init(configuration, false) == Op::CCS_NoSuchClient) {
    delete workspace;
    return nullptr;
  }
  return workspace;
}

DummyWorkspace::DummyWorkspace(Obj::Stash* stash) : Workspace(WorkspaceScopeName(), nullptr) { setStash(stash); }

}  // namespace Shell
