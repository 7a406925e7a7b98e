// Tables that forget an object when it is destroyed. Whoever inserts an
// object connects its destroyed(QObject*) signal to the table's
// objectDestroyed slot (watch() does it); the table then drops the object's
// entries by itself, so it never hands out a dangling pointer. The tables
// own nothing they point to. GUI thread only (they are QObjects of the
// thread that uses them).

#ifndef QX_DESKTOP_CORE_UTIL_OBJECTDELETIONOBSERVER_H
#define QX_DESKTOP_CORE_UTIL_OBJECTDELETIONOBSERVER_H

#include <QHash>
#include <QList>
#include <QObject>

class ObjectDeletionObserver : public QObject {
  Q_OBJECT

 public:
  explicit ObjectDeletionObserver(QObject* parent = nullptr) : QObject(parent) {}

 protected:
  // Connects object's destruction to objectDestroyed.
  void watch(const QObject* object);
  void unwatch(const QObject* object);

 protected slots:
  virtual void objectDestroyed(QObject* object) = 0;
};

// A list of object pointers; every occurrence of a destroyed object goes.
template <typename T>
class SafeObjectPointerList : public ObjectDeletionObserver {
 public:
  void append(T object) {
    watch(object);
    items.append(object);
  }
  // Every occurrence.
  void removeAll(T object) {
    unwatch(object);
    items.removeAll(object);
  }
  bool contains(T object) const { return items.contains(object); }
  bool isEmpty() const { return items.isEmpty(); }
  int size() const { return items.size(); }
  const QList<T>& list() const { return items; }

 protected:
  void objectDestroyed(QObject* object) override { items.removeAll(static_cast<T>(object)); }

 private:
  QList<T> items;
};

// Values are the objects watched; every entry whose value is a destroyed
// object goes, whatever its key.
template <typename K, typename V>
class SafeObjectPointerHash : public ObjectDeletionObserver {
 public:
  void insert(const K& key, V object) {
    watch(object);
    items.insert(key, object);
  }
  V value(const K& key) const { return items.value(key, nullptr); }
  bool contains(const K& key) const { return items.contains(key); }
  int size() const { return items.size(); }
  void clear() {
    for (V object : qAsConst(items)) unwatch(object);
    items.clear();
  }
  const QHash<K, V>& hash() const { return items; }

 protected:
  void objectDestroyed(QObject* object) override {
    for (auto it = items.begin(); it != items.end();) {
      if (static_cast<const QObject*>(it.value()) == object)
        it = items.erase(it);
      else
        ++it;
    }
  }

 private:
  QHash<K, V> items;
};

// Keys are the objects watched; a destroyed object's entries go.
template <typename K, typename V>
class SafeObjectPointerKeyHash : public ObjectDeletionObserver {
 public:
  void insert(K object, const V& value) {
    watch(object);
    items.insert(object, value);
  }
  V value(K object) const { return items.value(object); }
  bool contains(K object) const { return items.contains(object); }
  void remove(K object) {
    unwatch(object);
    items.remove(object);
  }
  int size() const { return items.size(); }
  void clear() {
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) unwatch(it.key());
    items.clear();
  }
  const QHash<K, V>& hash() const { return items; }

 protected:
  void objectDestroyed(QObject* object) override { items.remove(static_cast<K>(object)); }

 private:
  QHash<K, V> items;
};

#endif
