/*
 * Chooses the factory that makes the diff windows and implements the default one. Instance() falls
 * back to a single shared factory while none is set, and each create method there records its new
 * window before returning it.
 */
#include "desktop/windows/diff/diffstandins.h"

#include "desktop/windows/diff/folderdiff.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/reconcilediff.h"
#include "desktop/windows/diff/uidiffdialog.h"

namespace {

// Not owned, so a factory that was set must outlive its time in this slot.
DiffWindowFactory* windowFactory = nullptr;

}  // namespace

DiffWindowFactory::~DiffWindowFactory() = default;

DiffWindowFactory* DiffWindowFactory::Instance() { return windowFactory ? windowFactory : StandInWindows(); }

void DiffWindowFactory::SetInstance(DiffWindowFactory* factory) { windowFactory = factory; }

StandInDiffWindowFactory* StandInWindows() {
  // Built on the first call and shared from then on, so the recorded windows and folderInitFails
  // carry over between requests.
  static StandInDiffWindowFactory factory;
  return &factory;
}

DiffFolderWindow* StandInDiffWindowFactory::createFolderDiff(Shell::Workspace* workspace, QWidget* parent,
                                                             Qt::WindowFlags flags) {
  // FolderDiff::init returns false without a workspace, which is how the flag brings about a
  // refusal.
  auto* window = new FolderDiff(folderInitFails ? nullptr : workspace, parent, flags);
  made << QPointer<QWidget>(window);
  return window;
}

DiffReconcileWindow* StandInDiffWindowFactory::createReconcileDiff(FolderRow* root, QWidget* parent,
                                                                   Shell::Workspace* workspace, DiffContext* context,
                                                                   Qt::WindowFlags flags) {
  auto* window = new ReconcileDiff(root, parent, workspace, context, flags);
  made << QPointer<QWidget>(window);
  return window;
}

DiffChooserWindow* StandInDiffWindowFactory::createDiffDialog(QWidget* parent, Shell::Workspace* workspace,
                                                              Qt::WindowFlags flags) {
  auto* window = new UIDiffDialog(parent, workspace, flags);
  made << QPointer<QWidget>(window);
  return window;
}
