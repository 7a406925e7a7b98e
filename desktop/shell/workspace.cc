#include "desktop/shell/workspace.h"

#include <QWidget>

#include "desktop/gui/connectionchecker.h"
#include "desktop/gui/errorprompter.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/gui/thumbnailprovider.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/streamsniffer.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspaceviewoptions.h"

namespace Gui {

namespace {

// Servers up to this level have no depot list worth refreshing.
const int kDepotRefreshLevel = 30;
const int kDepotListAgeMs = 2000;

}  // namespace

Workspace::Workspace(const QString& scopeName, QWidget* parent)
    : QObject(parent),
      mScopeName(scopeName),
      mWindowManager(new WindowManager(this, scopeName, parent)),
      mSelectionManager(new SelectionManager(this)),
      mViewOptions(new WorkspaceViewOptions(this)),
      mThumbnailProvider(new ThumbnailProvider(this)) {
  FeaturesLoader loader;
  mFeatures = loader.features();
}

Workspace::~Workspace() {
  delete mStash;
  mStash = nullptr;
}

void Workspace::setStash(Obj::Stash* stash) {
  if (stash == mStash) return;
  delete mStash;
  mStash = stash;
}

Op::Context* Workspace::context() const { return mStash ? mStash->context() : nullptr; }

Obj::Stash* Workspace::createStash() { return new Obj::Stash(mScopeName); }

Op::CheckConnectionStatus Workspace::checkConnection() { return mStash->checkConnection(); }

bool Workspace::showError(Op::CheckConnectionStatus status) {
  return ConnectionChecker::ShowError(status, context());
}

Op::CheckConnectionStatus Workspace::init(const Op::Configuration& configuration, bool offline) {
  mViewOptions->restore();
  if (mStash && mStash->context()->isShutdown()) setStash(nullptr);
  if (!mStash) {
    mStash = createStash();
    Op::Context* c = mStash->context();
    connect(c, &Op::Context::logItem, this, &Workspace::logItem);
    // The context deletes it with itself.
    Op::ErrorPrompter* prompter = MakeErrorPrompter(this, nullptr);
    prompter->setParent(c);
    c->setErrorPrompter(prompter);
    new Obj::StreamSniffer(mStash);
  }
  mStash->setCheckConnectionAfterConfigChange(false);
  mStash->setConfiguration(configuration);
  mStash->ensureQXSandbox(Platform::QXSandboxPath());
  mStash->setCheckConnectionAfterConfigChange(true);
  if (offline) mStash->workDisconnected();
  if (configuration.isEmpty()) return Op::CCS_GeneralError;

  Op::CheckConnectionStatus status = checkConnection();
  while (showError(status)) status = checkConnection();

  if (!Op::Context::StreamsFeatureEnabled() || offline) return status;
  Op::Context* c = mStash->context();
  if (!c->serverProtocol().isStreamCapable()) {
    c->setStreamsEnabled(false);
    mFeatures.setFeatureEnabled(Features::STREAMS, false);
    return status;
  }
  const Ptr<Obj::FormList> depots = mStash->formListForType(Obj::DEPOT);
  if (auto* list = qobject_cast<Obj::DepotFormList*>(depots.get())) {
    // Listening must not start a fetch.
    list->setValidateOnConnection(false);
    connect(list, QOverload<>::of(&Obj::Object::updated), this, &Workspace::onDepotsUpdated, Qt::UniqueConnection);
    list->setValidateOnConnection(true);
  }
  return status;
}

void Workspace::onDepotsUpdated() {
  if (Op::Context* c = context()) mFeatures.setFeatureEnabled(Features::STREAMS, c->streamsEnabled());
}

void Workspace::refresh() {
  emit refreshAll();
  Op::Context* c = context();
  if (!c || c->serverProtocol().serverVersion() <= kDepotRefreshLevel) return;
  const Ptr<Obj::FormList> depots = mStash->formListForType(Obj::DEPOT);
  if (depots) depots->validate(mStash, kDepotListAgeMs, true);
}

}  // namespace Gui
