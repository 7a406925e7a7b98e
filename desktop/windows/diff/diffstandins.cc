#include "desktop/windows/diff/diffstandins.h"

#include "desktop/windows/diff/folderrow.h"

namespace {

DiffWindowFactory* windowFactory = nullptr;
DiffChangelistAgentFactory* changelistFactory = nullptr;

}  // namespace

DiffWindowFactory::~DiffWindowFactory() = default;

DiffWindowFactory* DiffWindowFactory::Instance() { return windowFactory ? windowFactory : StandInWindows(); }

void DiffWindowFactory::SetInstance(DiffWindowFactory* factory) { windowFactory = factory; }

DiffChangelistAgentFactory::~DiffChangelistAgentFactory() = default;

DiffChangelistAgentFactory* DiffChangelistAgentFactory::Instance() {
  return changelistFactory ? changelistFactory : StandInChangelistAgents();
}

void DiffChangelistAgentFactory::SetInstance(DiffChangelistAgentFactory* factory) { changelistFactory = factory; }

StandInDiffWindowFactory* StandInWindows() {
  static StandInDiffWindowFactory factory;
  return &factory;
}

StandInChangelistAgentFactory* StandInChangelistAgents() {
  static StandInChangelistAgentFactory factory;
  return &factory;
}

StandInFolderDiff::StandInFolderDiff(Shell::Workspace* workspace, QWidget* parent, Qt::WindowFlags flags,
                                     bool initFails)
    : DiffFolderWindow(parent, flags), workspace(workspace), initFails(initFails) {
  setObjectName(QStringLiteral("StandInFolderDiff"));
}

StandInFolderDiff::~StandInFolderDiff() {
  delete rows;
  if (context) context->contextDone();
}

bool StandInFolderDiff::init(DiffContext* given) {
  if (initFails) return false;
  context = given;
  return true;
}

void StandInFolderDiff::startLoading(SwooshRow* root) {
  if (root == rows) return;
  delete rows;
  rows = root;
}

StandInReconcileDiff::StandInReconcileDiff(FolderRow* root, QWidget* parent, Shell::Workspace* workspace,
                                           DiffContext* context, Qt::WindowFlags flags)
    : DiffReconcileWindow(parent, flags), rows(root), workspace(workspace), context(context) {
  setObjectName(QStringLiteral("StandInReconcileDiff"));
}

StandInReconcileDiff::~StandInReconcileDiff() {
  delete rows;
  if (context) context->contextDone();
}

StandInDiffDialog::StandInDiffDialog(QWidget* parent, Shell::Workspace* workspace, Qt::WindowFlags flags)
    : DiffChooserWindow(parent, flags), workspace(workspace) {
  setObjectName(QStringLiteral("StandInDiffDialog"));
}

StandInDiffDialog::~StandInDiffDialog() {
  if (context && !closedByContext) context->contextDone();
}

DiffFolderWindow* StandInDiffWindowFactory::createFolderDiff(Shell::Workspace* workspace, QWidget* parent,
                                                             Qt::WindowFlags flags) {
  auto* window = new StandInFolderDiff(workspace, parent, flags, folderInitFails);
  made << QPointer<QWidget>(window);
  return window;
}

DiffReconcileWindow* StandInDiffWindowFactory::createReconcileDiff(FolderRow* root, QWidget* parent,
                                                                   Shell::Workspace* workspace, DiffContext* context,
                                                                   Qt::WindowFlags flags) {
  auto* window = new StandInReconcileDiff(root, parent, workspace, context, flags);
  made << QPointer<QWidget>(window);
  return window;
}

DiffChooserWindow* StandInDiffWindowFactory::createDiffDialog(QWidget* parent, Shell::Workspace* workspace,
                                                              Qt::WindowFlags flags) {
  auto* window = new StandInDiffDialog(parent, workspace, flags);
  made << QPointer<QWidget>(window);
  return window;
}

void StandInChangelistAgentFactory::start(const Ptr<Obj::Object>& changelist, const QVariant& data,
                                          Shell::Workspace* workspace, Obj::Stash* agency, DiffHandler* handler) {
  started << Started{changelist, data, workspace, agency, handler};
}
