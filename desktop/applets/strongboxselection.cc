// The selection between the program and an applet page: the addresses the
// page reads and hears of, and the objects a page selects by address once
// the depot has confirmed them.

#include <QTimer>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>

#include "desktop/agents/pathvalidateagent.h"
#include "desktop/applets/qxnetwork.h"
#include "desktop/applets/selection.h"
#include "desktop/applets/strongbox.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/form.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"

namespace {

const char kAddressPrefix[] = "qx:///files/";

}  // namespace

QString ObjectToURI(const Ptr<Obj::Object>& object, Shell::Workspace* workspace, bool quote) {
  if (!object) return QString();
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  QString depotPath;
  if (object->objectType() == Obj::DIRECTORY) {
    if (auto* folder = qobject_cast<Obj::Directory*>(object.get())) depotPath = folder->depotPath(stash);
  } else if (object->objectType() == Obj::FILE) {
    if (auto* file = qobject_cast<Obj::File*>(object.get())) depotPath = file->depotPath(stash);
  }
  if (depotPath.isEmpty()) return QString();
  const QString address = QLatin1String(kAddressPrefix) + depotPath.mid(2);
  return quote ? QLatin1Char('"') + address + QLatin1Char('"') : address;
}

QStringList ObjectsToURI(const QVector<Ptr<Obj::Object>>& objects, Shell::Workspace* workspace, bool quote) {
  QStringList addresses;
  addresses.reserve(objects.size());
  for (const Ptr<Obj::Object>& object : objects) addresses << ObjectToURI(object, workspace, quote);
  return addresses;
}

QStringList StrongBox::getSelection() const { return ObjectsToURI(selection, workspace(), false); }

void StrongBox::setSelectedItems(const QVector<Ptr<Obj::Object>>& items) {
  selection = items;
  if (!mPage) return;
  // Each address a string literal: a name is data, never script, and an
  // object without an address keeps its place as "".
  QStringList literals;
  literals.reserve(selection.size());
  for (const QString& address : ObjectsToURI(selection, workspace(), false))
    literals << QLatin1Char('"') + encodeForJavaScript(address) + QLatin1Char('"');
  mPage->mainFrame()->evaluateJavaScript(QStringLiteral("QXJsApi.selectionEvent([%1]);").arg(literals.join(',')));
}

void StrongBox::setSelectedItem(const Ptr<Obj::Object>& item) {
  QVector<Ptr<Obj::Object>> items;
  if (item) items << item;
  setSelectedItems(items);
}

void StrongBox::setForm(const Ptr<Obj::Form>& form) {
  displayObject = Ptr<Obj::Object>(form);
  setSelectedItems(QVector<Ptr<Obj::Object>>(selection));
}

void StrongBox::setDisplayItem(const Ptr<Obj::Object>& item) {
  displayObject = item;
  setSelectedItems(QVector<Ptr<Obj::Object>>(selection));
}

QVariant StrongBox::internalSetSel(const QStringList& addresses, const QString& key) {
  Shell::Workspace* w = workspace();
  const Op::Configuration base = w ? w->configuration() : Op::Configuration();
  QStringList paths;
  for (const QString& address : addresses) {
    Op::Configuration configuration;
    QString depotPath;
    QUrl canonical;
    if (!QXNetworkReply::parseUrl(QUrl(address), base, configuration, depotPath, canonical))
      return jsonError(tr("Could not parse the URI '%1'").arg(address));
    if (configuration != base) return jsonError(tr("Cannot select objects on different servers"));
    paths << depotPath;
  }
  Obj::Stash* stash = w ? w->stash() : nullptr;
  if (paths.isEmpty() || !stash) {
    // Nothing to look for: found nothing, at once.
    if (!key.isEmpty()) runCallbackProxy(key, false);
    return true;
  }
  auto* validator = new Obj::MultiPathValidateAgent(stash);
  // Each request answers its own key.
  pendingSelections.insert(validator, key);
  connect(validator, &Obj::MultiPathValidateAgent::done, this, &StrongBox::onPathValidateDone);
  validator->run(paths, false);
  return true;
}

void StrongBox::onPathValidateDone() {
  auto* validator = qobject_cast<Obj::MultiPathValidateAgent*>(sender());
  if (!validator) return;
  const QString key = pendingSelections.take(validator);
  const QVector<Ptr<Obj::Object>> objects = validator->objects();
  // The manager ignores a change made while it delivers one, which is when
  // a page's synchronous command lets a validation end: the next turn.
  QPointer<StrongBox> self(this);
  QTimer::singleShot(0, this, [self, key, objects] {
    Shell::Workspace* w = self ? self->workspace() : nullptr;
    if (Gui::SelectionManager* manager = w ? w->selectionManager() : nullptr)
      manager->itemChanged(objects.isEmpty() ? Ptr<Obj::Object>() : objects.first(), nullptr, nullptr, objects);
    if (self && !key.isEmpty()) self->runCallbackProxy(key, !objects.isEmpty());
  });
}
