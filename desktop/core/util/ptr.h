// Intrusive reference counting of the desktop program: objects derive from
// PtrUtil::Countable and are held through Ptr, which deletes an object when
// its last Ptr lets go. The count changes atomically, so Ptrs to one object
// may live on several threads; one Ptr object is used by one thread.

#ifndef QX_DESKTOP_CORE_UTIL_PTR_H
#define QX_DESKTOP_CORE_UTIL_PTR_H

#include <QAtomicInt>
#include <utility>

template <class T>
class Ptr;

namespace PtrUtil {

class Countable {
 public:
  Countable() = default;
  // A copy is a new object: its count starts at 0 again.
  Countable(const Countable&) {}
  Countable& operator=(const Countable&) { return *this; }
  virtual ~Countable() = default;

  int refCount() const { return count.loadAcquire(); }

 private:
  template <class T>
  friend class ::Ptr;
  void ref() const { count.ref(); }
  // Whether that was the last reference.
  bool deref() const { return !count.deref(); }

  mutable QAtomicInt count{0};
};

}  // namespace PtrUtil

template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(T* object) : p(object) { if (p) p->ref(); }  // NOLINT: taking a raw object is the point
  Ptr(const Ptr& other) : p(other.p) { if (p) p->ref(); }
  Ptr(Ptr&& other) noexcept : p(other.p) { other.p = nullptr; }
  template <class U>
  Ptr(const Ptr<U>& other) : p(other.get()) { if (p) p->ref(); }
  ~Ptr() { release(); }

  Ptr& operator=(const Ptr& other) { reset(other.p); return *this; }
  Ptr& operator=(Ptr&& other) noexcept {
    if (this != &other) { release(); p = other.p; other.p = nullptr; }
    return *this;
  }

  // Takes object and lets go of the one held; nothing when they are the same.
  void reset(T* object = nullptr) {
    if (object == p) return;
    if (object) object->ref();
    release();
    p = object;
  }

  T* get() const { return p; }
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
  explicit operator bool() const { return p != nullptr; }
  bool operator==(const Ptr& other) const { return p == other.p; }
  bool operator!=(const Ptr& other) const { return p != other.p; }

 private:
  void release() {
    if (p && p->deref()) delete p;
    p = nullptr;
  }

  T* p = nullptr;
};

#endif
