#include "desktop/core/util/globalobjectmanager.h"

#include "desktop/core/error/qxassert.h"

GlobalObjectManager::Registry& GlobalObjectManager::_initilizers() {
  static Registry registry;
  return registry;
}

GlobalObjectManager::Registry& GlobalObjectManager::_uninitilizers() {
  static Registry registry;
  return registry;
}

void* GlobalObjectManager::genericRegister(int key, Function initializer,
                                           Function uninitializer) {
  QX_ASSERT(initializer != NULL);
  // A multimap inserts after the entries with an equal key.
  _initilizers().insert(std::make_pair(key, std::move(initializer)));
  if (uninitializer) _uninitilizers().insert(std::make_pair(key, std::move(uninitializer)));
  return nullptr;
}

GlobalObjectManager::GlobalObjectManager() {
  Registry& registry = _initilizers();
  for (auto& entry : registry) {
    const qx::ECode code = entry.second();
    if (code != qx::ok) {
      failure = code;
      failureKey = entry.first;
      break;
    }
  }
  registry.clear();
}

GlobalObjectManager::~GlobalObjectManager() {
  Registry& registry = _uninitilizers();
  for (auto it = registry.rbegin(); it != registry.rend(); ++it)
    if (it->second() != qx::ok) break;
}

std::string GlobalObjectManager::failureMessage() {
  if (succeeded()) return std::string();
  std::string text = "start-up failed: initialiser " + std::to_string(failureKey) +
                     " returned code " + std::to_string(failure);
  // The initialiser may have left no record, or one with another code.
  qx::ErrorPtr error;
  try {
    error = qx::handleError(failure);
  } catch (const qx::AssertionFailure&) {
  }
  if (error && error->has_location_stack()) text += " at " + error->location_stack();
  if (error && error->has_message_stack()) text += ": " + error->message_stack();
  return text;
}
