/*
 * Shows one object or one form in an applet page and follows it through a single refresh. A pane
 * hands its item to the StrongBox of its view, connects to the item's update signal and asks it to
 * validate; the first update hands the item over again and ends the connection. mUpdate holds that
 * one connection, so a new item must cut it first. Run init() before setting an item, since the
 * view makes its StrongBox there.
 */
#include "desktop/applets/vscriptpanes.h"

#include <QVBoxLayout>

#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"

namespace {

const auto kUpdated = QOverload<>::of(&Obj::Object::updated);

// The view as the one child filling the pane.
VScriptWidget* MakeView(QWidget* pane, Shell::Workspace* workspace, const QString& entryPoint) {
  auto* view = new VScriptWidget(pane, workspace, StrongBox::APPLET_PANE);
  view->setEntryPoint(entryPoint);
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  return view;
}

Obj::Stash* StashOf(Shell::Workspace* workspace) { return workspace ? workspace->stash() : nullptr; }

}  // namespace

VScriptObjectWidget::VScriptObjectWidget(QWidget* parent, Shell::Workspace* workspace, const QString& entryPoint,
                                         Obj::ObjectType type)
    : Gui::PaneObjectApplet(parent),
      mView(MakeView(this, workspace, entryPoint)),
      mWorkspace(workspace),
      mType(type) {}

VScriptObjectWidget::~VScriptObjectWidget() { disconnectUpdate(); }

void VScriptObjectWidget::init() {
  // The view must be built first: without its web view, setHtmlFile() notes the address and loads
  // nothing.
  mView->init();
  mView->setHtmlFile(mView->entryPoint());
}

// An emptied mUpdate is what lets the next validation connect again; with no connection this does
// nothing.
void VScriptObjectWidget::disconnectUpdate() {
  if (mUpdate) QObject::disconnect(mUpdate);
  mUpdate = QMetaObject::Connection();
}

// The old connection goes before mObject changes, so a late answer for the former object cannot
// reach handleUpdate(). A null object skips validation even when it is asked for: the page is told
// of the empty item and nothing stays connected.
void VScriptObjectWidget::setObject(Ptr<Obj::Object> object, bool validate) {
  disconnectUpdate();
  mObject = object;
  if (StrongBox* box = mView->jsApi()) box->setDisplayItem(mObject);
  if (mObject && validate)
    validateObject();
  else
    handleUpdate();
}

void VScriptObjectWidget::validateObject() {
  if (!mObject) return;
  if (!mUpdate) mUpdate = connect(mObject.get(), kUpdated, this, &VScriptObjectWidget::handleUpdate);
  if (mObject->isValid())
    if (StrongBox* box = mView->jsApi()) box->setDisplayItem(mObject);
  // The object may answer at once and drop its last other reference.
  const Ptr<Obj::Object> keep = mObject;
  keep->validate(StashOf(mWorkspace), 0, true);
}

void VScriptObjectWidget::handleUpdate() {
  if (StrongBox* box = mView->jsApi()) box->setDisplayItem(mObject);
  disconnectUpdate();
}

VScriptFormWidget::VScriptFormWidget(QWidget* parent, Shell::Workspace* workspace, const QString& entryPoint)
    : Gui::PaneFormApplet(parent), mView(MakeView(this, workspace, entryPoint)), mWorkspace(workspace) {}

VScriptFormWidget::~VScriptFormWidget() { disconnectUpdate(); }

StrongBox* VScriptFormWidget::jsApi() const { return mBuilt ? mView->jsApi() : nullptr; }

void VScriptFormWidget::init(Obj::Stash* stash, Obj::ObjectType type) {
  // A refused call leaves mBuilt false, so a later call can still build; once built, further calls
  // do nothing.
  if (mBuilt || !stash || stash->formDesc(type).isNull()) return;
  mBuilt = true;
  mView->init();
  // The box gets the type and description before the page starts to load, so they are in place
  // when its scripts run.
  if (StrongBox* box = mView->jsApi()) {
    box->setFormType(type);
    box->setFormDesc(stash->formDesc(type));
  }
  mView->setHtmlFile(mView->entryPoint());
}

void VScriptFormWidget::disconnectUpdate() {
  if (mUpdate) QObject::disconnect(mUpdate);
  mUpdate = QMetaObject::Connection();
}

void VScriptFormWidget::setForm(Ptr<Obj::Form> form, bool validate) {
  disconnectUpdate();
  mForm = form;
  if (StrongBox* box = jsApi()) box->setForm(mForm);
  if (!mForm) return;
  if (validate)
    validateForm();
  else
    handleUpdate();
}

void VScriptFormWidget::validateForm() {
  if (!mForm) return;
  if (!mUpdate) mUpdate = connect(mForm.get(), kUpdated, this, &VScriptFormWidget::handleUpdate);
  Obj::Stash* stash = StashOf(mWorkspace);
  // A form that is already valid is shown while its refresh is under way, provided the stash
  // describes its type.
  if (mForm->isValid() && stash && !stash->formDesc(mForm->objectType()).isNull())
    if (StrongBox* box = jsApi()) box->setDisplayItem(Ptr<Obj::Object>(mForm.get()));
  const Ptr<Obj::Form> keep = mForm;
  keep->validate(stash, 0, true);
}

void VScriptFormWidget::handleUpdate() {
  if (StrongBox* box = jsApi()) box->setDisplayItem(Ptr<Obj::Object>(mForm.get()));
  disconnectUpdate();
}

// A null object clears the page's selection; before init() the call has no effect.
void VScriptFormWidget::setSelectedItem(Ptr<Obj::Object> object) {
  if (StrongBox* box = jsApi()) box->setSelectedItem(object);
}

namespace Applets {

Gui::PaneObjectApplet* PaneFactory::createObjectApplet(QWidget* parent, Shell::Workspace* workspace,
                                                       const QString& entryPoint, Obj::ObjectType type) {
  return new VScriptObjectWidget(parent, workspace, entryPoint, type);
}

Gui::PaneFormApplet* PaneFactory::createFormApplet(QWidget* parent, Shell::Workspace* workspace,
                                                   const QString& entryPoint) {
  return new VScriptFormWidget(parent, workspace, entryPoint);
}

}  // namespace Applets
