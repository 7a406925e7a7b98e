// How the replication page shows what is replicated; the central server
// page chooses it and hands it through the wizard. The page class derives
// from this holder, so the values read SandboxReplicationPage::vm_Stream.

#ifndef QX_DESKTOP_SANDBOXCONFIG_REPLICATIONVIEWMODE_H
#define QX_DESKTOP_SANDBOXCONFIG_REPLICATIONVIEWMODE_H

struct ReplicationViewModes {
  enum EViewMode {
    // The depot folder tree; every row can be checked or unchecked.
    vm_NewReplication = 0,
    // Rows already replicated stay checked; only new rows are added.
    vm_ExistingReplication = 1,
    // No tree: the stream's paths are taken as they are.
    vm_Stream = 2
  };
};

#endif
