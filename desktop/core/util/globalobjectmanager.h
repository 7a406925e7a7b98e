// Process-wide objects of the desktop program are created in a fixed order,
// whatever order the linker gives static initialisers. Owners register an
// initialiser and an optional uninitialiser under an int key during static
// initialisation; main's first local GlobalObjectManager runs the
// initialisers in ascending key order (equal keys in registration order),
// and its destruction runs the uninitialisers in the reverse order. A failed
// initialiser stops the rest; main asks succeeded() and, when it is false,
// reports failureMessage() and exits non-zero.
// Threads: registration and both runs happen on the main thread, with no
// other thread started yet; nothing is locked.

#ifndef QX_DESKTOP_CORE_UTIL_GLOBALOBJECTMANAGER_H
#define QX_DESKTOP_CORE_UTIL_GLOBALOBJECTMANAGER_H

#include <functional>
#include <map>
#include <new>
#include <string>

#include "desktop/core/error/qxerror.h"

class GlobalObjectManager {
 public:
  typedef std::function<qx::ECode()> Function;
  typedef std::multimap<int, Function> Registry;

  // Always null: a raw-pointer registration initialises the singleton's
  // pointer with it. Requires: initializer is not empty.
  static void* genericRegister(int key, Function initializer, Function uninitializer);

  GlobalObjectManager();
  ~GlobalObjectManager();
  GlobalObjectManager(const GlobalObjectManager&) = delete;
  GlobalObjectManager& operator=(const GlobalObjectManager&) = delete;

  // Whether every initialiser returned ok; when not, the failing one's code
  // and key.
  bool succeeded() const { return failure == qx::ok; }
  qx::ECode result() const { return failure; }
  int failedKey() const { return failureKey; }
  // One line for the user naming the failed key and code, with the location
  // the initialiser recorded; empty after success. Takes the thread's
  // current error record.
  std::string failureMessage();

  template <typename T>
  static qx::ECode initializeRawPointer(T** slot);
  template <typename T>
  static qx::ECode uninitializeRawPointer(T** slot);

  static Registry& _initilizers();
  static Registry& _uninitilizers();

 private:
  qx::ECode failure = qx::ok;
  int failureKey = 0;
};

template <typename T>
qx::ECode GlobalObjectManager::initializeRawPointer(T** slot) {
  if (*slot) return qx::ok;
  *slot = new (std::nothrow) T;
  if (!*slot) {
    QX_SET_ERROR(qx::allocationFailed, nullptr);
    return qx::allocationFailed;
  }
  return qx::ok;
}

template <typename T>
qx::ECode GlobalObjectManager::uninitializeRawPointer(T** slot) {
  delete *slot;
  *slot = nullptr;
  return qx::ok;
}

#endif
