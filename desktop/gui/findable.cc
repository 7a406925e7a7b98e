#include "desktop/gui/findable.h"

#include <QMetaObject>

Findable::Findable() : receivers(new SafeObjectPointerKeyHash<QObject*, QByteArray>) {}

Findable::~Findable() { delete receivers; }

void Findable::connectToBlockRectSignal(QObject* receiver, const char* slot) {
  if (!receiver || !slot) return;
  receivers->insert(receiver, QByteArray(slot));
}

void Findable::disconnectFromBlockRectSignal(QObject* receiver) {
  if (receivers->contains(receiver)) receivers->remove(receiver);
}

void Findable::emitBlockRectSlot(const QRect& rect) {
  // A copy: a slot may unregister its receiver.
  const QHash<QObject*, QByteArray> entries = receivers->hash();
  for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
    QObject* receiver = it.key();
    if (!receivers->contains(receiver)) continue;
    if (!QMetaObject::invokeMethod(receiver, it.value().constData(), Qt::AutoConnection, Q_ARG(QRect, rect))) {
      qDebug("could not invoke '%s' on the %s named '%s'\n", it.value().constData(),
             receiver->metaObject()->className(), receiver->objectName().toLocal8Bit().constData());
    }
  }
}

void MultiFindController::addFindable(Findable* findable) {
  if (findable) findables.append(findable);
}

void MultiFindController::setFindables(const QList<Findable*>& list) { findables = list; }

void MultiFindController::reset() {
  findables.clear();
  current = nullptr;
}

bool MultiFindController::find(const QString& text, const Options& options) {
  if (findables.isEmpty()) return false;
  const int start = current ? findables.indexOf(current) : -1;
  if (options.flags & QTextDocument::FindBackward) {
    for (int i = start == -1 ? findables.size() - 1 : start; i >= 0; --i) {
      if (findables.at(i)->find(text, options)) {
        current = findables.at(i);
        return true;
      }
    }
  } else {
    for (int i = start == -1 ? 0 : start; i < findables.size(); ++i) {
      if (findables.at(i)->find(text, options)) {
        current = findables.at(i);
        return true;
      }
    }
  }
  current = nullptr;
  return false;
}
