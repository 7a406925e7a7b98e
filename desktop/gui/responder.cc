/*
 * Finds the commands an object answers by reading its slots from the meta-object, and runs them by
 * a queued call built from the command's name. Responder's virtual calls work on the owner;
 * ResponderDelegator asks the owner first and passes what it declines to its delegate, which may
 * pass it on again. The last responder hangs on a delegator owned by the application and created
 * on first registration; NextInChain ends at that delegator once it exists.
 */
#include "desktop/gui/responder.h"

#include <QApplication>
#include <QDockWidget>
#include <QHash>
#include <QMainWindow>
#include <QMetaMethod>
#include <QMetaObject>
#include <QWidget>

namespace {

const QByteArray kCommandSlotSuffix("(QVariant)");

// One list per meta-object, kept until exit.
class SlotTableCache {
 public:
  ~SlotTableCache() {
    qDeleteAll(lists);
    lists.clear();
  }
  // Builds the list on the first request for a class and returns the same pointer from then on;
  // the lists are allocated one by one, so the pointer stays valid while the hash grows.
  const QList<StringID>* lookup(const QMetaObject* meta) {
    auto it = lists.constFind(meta);
    if (it != lists.constEnd()) return it.value();
    auto* list = new QList<StringID>;
    // methodCount() covers inherited methods, so a subclass also recognises its bases' command
    // slots. copy(QVariant) is 14 characters; less the 10 of the suffix that leaves "copy".
    for (int i = 0; i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Slot) continue;
      const QByteArray signature = method.methodSignature();
      if (signature.endsWith(kCommandSlotSuffix))
        list->append(StringID(signature.left(signature.size() - kCommandSlotSuffix.size()).constData()));
    }
    lists.insert(meta, list);
    return list;
  }

 private:
  QHash<const QMetaObject*, QList<StringID>*> lists;
};

SlotTableCache cache;

SlotTableCache& Cache() { return cache; }

// Ends every chain; its owner is the application, asked before the
// registered last responder.
class LastResponderDelegate : public QObject, public ResponderDelegator {
 public:
  explicit LastResponderDelegate(QObject* app) : QObject(app), ResponderDelegator(app) {}
};

QPointer<QObject> lastDelegate;

QPointer<QObject>& LastDelegateObject() { return lastDelegate; }

LastResponderDelegate* LastDelegate() {
  return static_cast<LastResponderDelegate*>(LastDelegateObject().data());
}

}  // namespace

void Responder::customizeAction(const StringID&, QAction*) {}

bool Responder::recognizesCommand(const StringID& command) { return ownerRecognizes(command); }

bool Responder::handleCommand(const StringID& command, const QVariant& data) {
  return ownerHandles(command, data);
}

bool Responder::ownerRecognizes(const StringID& command) const {
  const QList<StringID>* list = SlotTable(qobject_ptr());
  return list && list->contains(command);
}

bool Responder::ownerHandles(const StringID& command, const QVariant& data) const {
  QObject* owner = qobject_ptr();
  if (!owner) return false;
  const QByteArray signature = command.bytes() + kCommandSlotSuffix;
  // Testing first turns a missing method into a plain false, without the run-time warning
  // invokeMethod prints.
  if (owner->metaObject()->indexOfMethod(signature.constData()) < 0) return false;
  // Command names are only known at run time, hence the call by name.
  return QMetaObject::invokeMethod(owner, command.bytes().constData(), Qt::QueuedConnection,
                                   Q_ARG(QVariant, data));
}

const QList<StringID>* Responder::SlotTable(const QObject* object) {
  if (!object) return nullptr;
  return Cache().lookup(object->metaObject());
}

QObject* Responder::NextInChain(const QObject* object) {
  if (!object) return nullptr;
  QObject* last = LastDelegateObject().data();
  // Needed to end the walk: the delegate's parent is the application, which has no parent and
  // would lead back to the delegate.
  if (object == last) return nullptr;
  if (!object->isWidgetType()) return object->parent() ? object->parent() : last;
  const auto* widget = static_cast<const QWidget*>(object);
  if (!widget->isWindow()) return widget->parentWidget() ? widget->parentWidget() : last;
  // A floating dock is a window of its own, yet the chain continues at its main window's focus
  // widget; other windows go straight to the last delegate, past their parent window.
  if (qobject_cast<const QDockWidget*>(widget)) {
    if (auto* main = qobject_cast<QMainWindow*>(widget->parent())) {
      QWidget* focus = main->focusWidget();
      return focus ? focus : main;
    }
  }
  return last;
}

Responder* Responder::LastResponder() {
  LastResponderDelegate* delegate = LastDelegate();
  return delegate ? delegate->delegate() : nullptr;
}

void Responder::SetLastResponder(Responder* responder) {
  if (!LastDelegateObject()) {
    QObject* app = QCoreApplication::instance();
    if (!app) return;
    LastDelegateObject() = new LastResponderDelegate(app);
  }
  LastDelegate()->setDelegate(responder);
}

void Responder::PrintResponderChain(const QObject* object) {
  qDebug("Responder Chain ---------");
  for (const QObject* o = object; o; o = NextInChain(o)) qDebug("%s", o->metaObject()->className());
  qDebug("--------- end of Chain");
}

Responder* ResponderDelegator::delegate() const {
  // delegateResponder is a plain pointer and may outlive its object; delegateObject turns null
  // with the object and so decides whether the pointer is used.
  return delegateObject ? delegateResponder : defaultDelegate();
}

void ResponderDelegator::setDelegate(Responder* responder) {
  if (responder == delegate()) return;
  delegateObject = responder ? dynamic_cast<QObject*>(responder) : nullptr;
  delegateResponder = responder;
}

void ResponderDelegator::customizeAction(const StringID& command, QAction* action) {
  if (Responder* d = delegate()) d->customizeAction(command, action);
}

bool ResponderDelegator::recognizesCommand(const StringID& command) {
  if (ownerRecognizes(command)) return true;
  Responder* d = delegate();
  return d && d->recognizesCommand(command);
}

bool ResponderDelegator::handleCommand(const StringID& command, const QVariant& data) {
  if (ownerHandles(command, data)) return true;
  Responder* d = delegate();
  return d && d->handleCommand(command, data);
}

ResponderMainWindow::ResponderMainWindow(QMainWindow* window) : ResponderDelegator(window), window(window) {}

// Looked up at each call, so a replaced central widget is followed; null when there is none or it
// is no Responder.
Responder* ResponderMainWindow::defaultDelegate() const {
  return dynamic_cast<Responder*>(window->centralWidget());
}
