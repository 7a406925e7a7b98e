// The program-wide registry of open workspaces by id, and the maker of
// workspaces without windows for the companion services. The registry
// holds its workspaces without owning them while they are registered; the
// process-wide one deletes what is still registered when the program ends.
// DummyWorkspace wraps a store that exists already and owns it. GUI thread
// only; no lock.

#ifndef QX_DESKTOP_SHELL_WORKSPACEMANAGER_H
#define QX_DESKTOP_SHELL_WORKSPACEMANAGER_H

#include <QList>
#include <map>

#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"

namespace Obj {
class Stash;
}

namespace Shell {

class WorkspaceManager {
 public:
  WorkspaceManager() = default;
  virtual ~WorkspaceManager();
  WorkspaceManager(const WorkspaceManager&) = delete;
  WorkspaceManager& operator=(const WorkspaceManager&) = delete;

  // Made on first use, deleted at program exit.
  static WorkspaceManager* Instance();

  Workspace* findWorkspace(const WorkspaceId& id) const;
  // In id order.
  QList<Workspace*> workspaces() const;
  // Replaces an entry of the same id, leaving its workspace alone.
  void insertWorkspace(const WorkspaceId& id, Workspace* workspace);
  // False when there was no entry; the workspace is not deleted.
  bool removeWorkspace(const WorkspaceId& id);

  // A workspace without windows, initialised online, not registered; null
  // only when the server knows no such client.
  Workspace* createInvisibleWorkspace(const Op::Configuration& configuration);

 protected:
  // Builds the scope name (recording the connection) and the workspace.
  virtual Workspace* newWorkspace(const Op::Configuration& configuration);

 private:
  std::map<WorkspaceId, Workspace*> entries;
};

class DummyWorkspace : public Workspace {
  Q_OBJECT
 public:
  // Takes ownership of the store.
  explicit DummyWorkspace(Obj::Stash* stash);
};

}  // namespace Shell

#endif
