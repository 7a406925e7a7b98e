#include "desktop/applets/strongbox.h"

#include <QWebPage>
#include <algorithm>
#include <QWebSettings>

#include "desktop/applets/applets.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/shell/shellworkspace.h"

StrongBoxBase::StrongBoxBase(Shell::Workspace* workspace, QObject* parent) : QObject(parent), mWorkspace(workspace) {}

StrongBox::StrongBox(Shell::Workspace* workspace, flavorsOfSandBoxes flavor, QWebPage* page)
    : StrongBoxBase(workspace, page), mFlavor(flavor), mPage(page) {
  initCharToEntityMap();
  initCommandMaps();
}

StrongBox::~StrongBox() {
  // They may be the page's children too; deleting takes them off its list.
  const QList<Op::Context*> made = contexts.values();
  contexts.clear();
  contextOrder.clear();
  qDeleteAll(made);
  // Unfinished runs: their later output finds no slot of this object.
  qDeleteAll(runs);
  runs.clear();
}

QString StrongBox::getApiVersion() const { return Applets::ApiVersion(); }

bool StrongBox::setWebKitDeveloperExtrasEnabled(bool b) {
  if (!mPage) return false;
  mPage->settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, b);
  return true;
}

bool StrongBox::setQXVErrorDialogEnabled(bool b) {
  mErrorDialogEnabled = b;
  return b;
}

bool StrongBox::refreshAll() {
  if (Shell::Workspace* w = workspace()) w->refreshData();
  return true;
}

Op::Context* StrongBox::getContext(const Op::Configuration& configuration) const {
  Shell::Workspace* w = workspace();
  Obj::Stash* stash = w ? w->stash() : nullptr;
  Op::Context* own = stash ? stash->context() : nullptr;
  if (own && own->configuration() == configuration) return own;
  if (Op::Context* kept = contexts.value(configuration)) {
    if (!kept->isShutdown()) {
      contextOrder.removeOne(configuration);
      contextOrder.append(configuration);
      return kept;
    }
    // It refuses work for good.
    delete kept;
  }
  // Each context holds a connection: a page naming ever new clients or
  // character sets would open them without end.
  if (contexts.size() >= kMaxContexts) {
    const auto idle = std::find_if(contextOrder.begin(), contextOrder.end(),
                                   [this](const Op::Configuration& c) { return !contexts.value(c)->isBusy(); });
    if (idle == contextOrder.end()) return nullptr;
    delete contexts.value(*idle);
  }
  auto* context = new Op::Context(parent());
  context->enqueueConfiguration(configuration);
  contexts.insert(configuration, context);
  contextOrder.append(configuration);
  // Whoever deletes it, its entry goes with it.
  connect(context, &QObject::destroyed, this, [this, configuration](QObject* gone) {
    if (contexts.value(configuration) != gone) return;
    contexts.remove(configuration);
    contextOrder.removeOne(configuration);
  });
  return context;
}
