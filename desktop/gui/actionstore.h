// A registry of command actions and action groups keyed by command id: it
// creates them, owns them (they are its QObject children) and hands them
// out by id, so one action object, with its shortcut and state, is shown
// wherever its command is offered. Entries go by themselves when their
// object is destroyed. Global() is the application's store; any code may
// keep others, which are independent. GUI thread only.

#ifndef QX_DESKTOP_GUI_ACTIONSTORE_H
#define QX_DESKTOP_GUI_ACTIONSTORE_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "desktop/core/util/objectdeletionobserver.h"
#include "desktop/core/util/stringid.h"
#include "desktop/gui/targetable.h"

class CmdAction;
class CmdActionGroup;
class ActionStoreIterator;

class ActionStore : public QObject {
  Q_OBJECT

 public:
  class ActionStoreController;

  explicit ActionStore(QObject* parent = nullptr);
  ~ActionStore() override;

  // Made on first use, and again once deleted, as a child of the
  // application object.
  static ActionStore* Global();

  Targetable* find(const StringID& command) const;
  // A group's member carrying data; a plain action whatever data is.
  CmdAction* findAction(const StringID& command, const QVariant& data = QVariant()) const;
  // With the user's stored shortcut for the command, or none.
  CmdAction* createAction(const StringID& command);
  CmdAction* createAction(const StringID& command, const CmdTargetDesc& description, const QString& text);
  CmdActionGroup* createActionGroup(const StringID& command);
  // Takes ownership; a later registration of the same id wins the lookup.
  void addTargetable(Targetable* targetable);

 private:
  friend class ActionStoreIterator;
  std::unique_ptr<ActionStoreController> controller;
};

class ActionStore::ActionStoreController {
 public:
  void put(const StringID& command, Targetable* targetable);
  Targetable* find(const StringID& command) const;
  void clear();
  // The registered ids in the table's order.
  QList<StringID> ids() const { return idTable.hash().keys(); }
  bool holds(QObject* object) const { return objectTable.contains(object); }

 private:
  SafeObjectPointerHash<StringID, QObject*> idTable;
  SafeObjectPointerKeyHash<QObject*, Targetable*> objectTable;
};

// Walks a store's actions with each group replaced by its members, in
// either direction; a group without members yields nothing. The sequence is
// taken when the iterator is made; an action deleted since reads null.
class ActionStoreIterator {
 public:
  explicit ActionStoreIterator(const ActionStore& store);
  virtual ~ActionStoreIterator() = default;

  bool hasNext() const { return position < items.size(); }
  bool hasPrevious() const { return position > 0; }
  CmdAction* next() { return hasNext() ? items[position++].data() : nullptr; }
  CmdAction* previous() { return hasPrevious() ? items[--position].data() : nullptr; }
  CmdAction* peekNext() const { return hasNext() ? items[position].data() : nullptr; }
  CmdAction* peekPrevious() const { return hasPrevious() ? items[position - 1].data() : nullptr; }

 private:
  QList<QPointer<CmdAction>> items;
  int position = 0;  // between items[position - 1] and items[position]
};

#endif
