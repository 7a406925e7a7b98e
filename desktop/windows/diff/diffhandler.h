// The command handler of the nine diff commands ("diff", "diffdialog",
// "diffAgainstFile", "diffAgainstHead", "diffAgainstWorkspace",
// "diffBranch", "diffStream", "reconcile", "reconcileFD"): it enables and
// titles their actions for a selection and turns a triggered command into
// diff contexts, whose two sides the set-ups choose; whole changelists go
// to the changelist agent. It is also the companion services' listener of
// the difference handshake, which opens the diff chooser. One handler
// lives from the program's initialisers to their end (Instance); it keeps
// no state between calls. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFHANDLER_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFHANDLER_H

#include <QVariant>
#include <QVector>
#include <memory>

// The stash comes first: the object headers hold guarded pointers to one.
#include "desktop/obj/stash.h"
// clang-format off
#include "desktop/agents/diffquery.h"
#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringid.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/obj/filespec.h"
#include "desktop/shell/shellworkspaceservices.h"
// clang-format on

class DiffContext;

namespace Shell {
class Workspace;
}

class DiffHandler : public Gui::CommandHandler, public Shell::services::IHandshakeListener {
  Q_OBJECT
 public:
  DiffHandler() = default;

  bool customizeAction(const Gui::Command& command, Gui::Workspace* workspace, QAction* action) override;
  bool handle(const Gui::Command& command, Gui::Workspace* workspace, const QVariant& data) override;
  qx::ECode received(Shell::Workspace* workspace, const PBMessagePtr& request,
                     const qxv::services::IMessageChannelPtr& channel, PBMessagePtr& response) override;

  // The arguments of handle that keep the sides' order, and that open the
  // folder diff under the advanced reconcile window's key.
  static const QVariant& ForceAdvanced();
  static const QVariant& PreserveOrder();

  // Whether the selection suits "diff", "diffBranch" or "diffStream".
  static bool IsPermitted(const StringID& command, const QVector<Ptr<Obj::Object>>& selection);
  // A context with its sides, or null when the command has nothing to
  // compare for the object at index.
  static DiffContext* CreateDiffContext(const Gui::Command& command, int index, Shell::Workspace* workspace,
                                        bool preserveOrder, bool forceAdvanced);
  void startGetChangelist(const Ptr<Obj::Object>& changelist, Shell::Workspace* workspace, const QVariant& data);

  // The set-ups: each replaces the context's objects with the pair to
  // compare, or leaves them empty.
  static void SetupReconcile(DiffContext* context, const Gui::Command& command);
  static void SetupDiffDialog(DiffContext* context, const QVector<Ptr<Obj::Object>>& selection);
  static void SetupDiffAgainstFile(DiffContext* context, Obj::Stash* stash, const Gui::Command& command, int index);
  static void SetupDiffAgainstSourceRevision(DiffContext* context, Obj::Stash* stash, const Ptr<Obj::Object>& object);
  static void SetupDiffAgainstPreviousRevision(DiffContext* context, Obj::Stash* stash,
                                               const Ptr<Obj::Object>& object);
  static void SetupDiffAgainstHeadRevision(DiffContext* context, Obj::Stash* stash, const Ptr<Obj::Object>& object);
  static void SetupDiffAgainstHaveRevision(DiffContext* context, Obj::Stash* stash, const Ptr<Obj::Object>& object);
  static void SetupDiffAgainstWorkspace(DiffContext* context, Obj::Stash* stash, const Ptr<Obj::Object>& object);

  // The program's handler, from its initialiser on; null before and after.
  static DiffHandler* Instance();
  // The handler as the workspace services' listener, sharing its ownership.
  static std::shared_ptr<Shell::services::IHandshakeListener> HandshakeListener();
  // What the program's initialiser and its counterpart do; a test may run
  // them itself.
  static qx::ECode Initialize();
  static qx::ECode Uninitialize();
};

// The sides of a file, as diff queries of the stash.
Ptr<Obj::DiffQuery> CalcMALocal(const Ptr<Obj::File>& file, Obj::Stash* stash);
Ptr<Obj::DiffQuery> CalcMDHead(const Ptr<Obj::File>& file, Obj::Stash* stash);
Ptr<Obj::DiffQuery> CalcMDHave(const Ptr<Obj::File>& file, Obj::Stash* stash);

#endif
