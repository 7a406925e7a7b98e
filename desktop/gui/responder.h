// The responder chain: any QObject answers a command by declaring a public
// slot named after the command id that takes one QVariant (copy(QVariant)).
// Responder is mixed into such an object and given it as owner; it does not
// own it. NextInChain orders a window's objects from the focus widget up to
// the window and on to the process-wide last-responder delegate.
// Threads: GUI thread only; the slot table and the last responder are
// unsynchronised process-wide state.

#ifndef QX_DESKTOP_GUI_RESPONDER_H
#define QX_DESKTOP_GUI_RESPONDER_H

#include <QList>
#include <QPointer>
#include <QVariant>

#include "desktop/core/util/stringid.h"

class QAction;
class QMainWindow;
class QMetaObject;
class QObject;

// Holds the QObject an object is mixed into, for the command mix-ins.
class QObjectInheritance {
 public:
  explicit QObjectInheritance(QObject* owner) : owner(owner) {}
  QObject* qobject_ptr() const { return owner; }

 private:
  QObject* owner;
};

class Responder : public QObjectInheritance {
 public:
  explicit Responder(QObject* owner) : QObjectInheritance(owner) {}
  virtual ~Responder() = default;

  // May enable, check, relabel or hide the action; the base leaves it.
  virtual void customizeAction(const StringID& command, QAction* action);
  // Whether the owner's class has a command slot for the id.
  virtual bool recognizesCommand(const StringID& command);
  // Posts a queued call of the owner's method named after the command;
  // whether it was posted. The slot runs after the caller returns.
  virtual bool handleCommand(const StringID& command, const QVariant& data);

  static QObject* NextInChain(const QObject* object);
  static Responder* LastResponder();
  static void SetLastResponder(Responder* responder);
  static void PrintResponderChain(const QObject* object);

  // The commands every object of that exact class recognises; null for a
  // null object. Built once per class and kept to the end of the process.
  static const QList<StringID>* SlotTable(const QObject* object);

 protected:
  bool ownerRecognizes(const StringID& command) const;
  bool ownerHandles(const StringID& command, const QVariant& data) const;
};

// Answers with its owner's slots first, then with its delegate's.
class ResponderDelegator : public Responder {
 public:
  explicit ResponderDelegator(QObject* owner) : Responder(owner) {}

  // The set delegate while its object lives, else defaultDelegate().
  Responder* delegate() const;
  // A responder that is no QObject is stored but never used.
  void setDelegate(Responder* responder);
  virtual Responder* defaultDelegate() const { return nullptr; }

  void customizeAction(const StringID& command, QAction* action) override;
  bool recognizesCommand(const StringID& command) override;
  bool handleCommand(const StringID& command, const QVariant& data) override;

 private:
  QPointer<QObject> delegateObject;
  Responder* delegateResponder = nullptr;
};

// A main window that delegates to its central widget unless told otherwise.
class ResponderMainWindow : public ResponderDelegator {
 public:
  explicit ResponderMainWindow(QMainWindow* window);
  Responder* defaultDelegate() const override;

 private:
  QMainWindow* window;
};

#endif
