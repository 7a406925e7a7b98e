#include "desktop/core/util/connectslot.h"

#include <QtGlobal>

ConnectSlot::ConnectSlot(const QObject* sender, const char* signal, const QObject* receiver,
                         const char* slot)
    : sender(sender), receiver(receiver), signal(signal), slot(slot) {
  connection = QObject::connect(sender, signal, receiver, slot);
}

ConnectSlot::~ConnectSlot() {
  if (!sender) return;
  try {
    disconnect();
  } catch (...) {
    // A destructor must not throw.
  }
}

void ConnectSlot::disconnect() {
  if (!sender) return;
  QObject::disconnect(connection);
  sender = nullptr;
  receiver = nullptr;
  signal = nullptr;
  slot = nullptr;
}

QByteArray SignatureForMetaMethod(const QMetaMethod& method, const char* file, int line) {
  if (!method.isValid()) return QByteArray();
  char code;
  switch (method.methodType()) {
    case QMetaMethod::Signal: code = '2'; break;
    case QMetaMethod::Slot: code = '1'; break;
    case QMetaMethod::Method: code = '0'; break;
    case QMetaMethod::Constructor:
      qWarning("QMetaMethod %s is a constructor and cannot be passed to QObject::connect()",
               method.methodSignature().constData());
      return QByteArray();
    default:
      return QByteArray();
  }
  QByteArray text(1, code);
  text += method.methodSignature();
  if (file) {
    text += '\0';
    text += file;
    text += ':';
    text += QByteArray::number(line);
  }
  return text;
}
