#include "desktop/core/util/stringid.h"

#include <QHash>
#include <QMutex>

namespace {

struct Registry {
  QMutex lock;
  QHash<QByteArray, int> numbers;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// So StringIDs can travel in a QVariant.
[[maybe_unused]] const int kMetaTypeId = qRegisterMetaType<StringID>("StringID");

}  // namespace

int StringID::id() const {
  if (cachedId != -1) return cachedId;
  Registry& r = TheRegistry();
  QMutexLocker locker(&r.lock);
  auto it = r.numbers.constFind(name);
  if (it != r.numbers.constEnd()) {
    name = it.key();  // share the registry's bytes
    cachedId = it.value();
  } else {
    cachedId = r.numbers.size();
    r.numbers.insert(name, cachedId);
  }
  return cachedId;
}
