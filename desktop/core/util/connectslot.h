// Signal helpers on Qt's object model: a scoped string-based connection that
// is undone when it goes away, and the connect text of a method found at run
// time. Objects of these classes belong to one thread.

#ifndef QX_DESKTOP_CORE_UTIL_CONNECTSLOT_H
#define QX_DESKTOP_CORE_UTIL_CONNECTSLOT_H

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

class ConnectSlot {
 public:
  // signal and slot are in Qt's string form (SIGNAL(...), SLOT(...)) and are
  // not copied: the texts must outlive the object.
  ConnectSlot(const QObject* sender, const char* signal, const QObject* receiver, const char* slot);
  ~ConnectSlot();
  ConnectSlot(const ConnectSlot&) = delete;
  ConnectSlot& operator=(const ConnectSlot&) = delete;

  // Undoes the connection once; later calls do nothing.
  void disconnect();
  bool isConnected() const { return sender != nullptr; }

 private:
  const QObject* sender;
  const QObject* receiver;
  const char* signal;
  const char* slot;
  // Undoing through the handle is safe when the sender or the receiver has
  // been destroyed first.
  QMetaObject::Connection connection;
};

// The text QObject::connect takes for method: the code digit of its kind
// ("2" signal, "1" slot, "0" other) and its signature, then, when file is
// given, a NUL byte and "file:line". Null for constructors (with a warning)
// and anything else that cannot be connected.
QByteArray SignatureForMetaMethod(const QMetaMethod& method, const char* file, int line);

#endif
