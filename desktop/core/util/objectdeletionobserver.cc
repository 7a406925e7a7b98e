#include "desktop/core/util/objectdeletionobserver.h"

void ObjectDeletionObserver::watch(const QObject* object) {
  // One connection however often the object is inserted; the tables drop
  // every entry of it at once.
  if (object) connect(object, &QObject::destroyed, this, &ObjectDeletionObserver::objectDestroyed, Qt::UniqueConnection);
}

void ObjectDeletionObserver::unwatch(const QObject* object) {
  if (object) disconnect(object, &QObject::destroyed, this, &ObjectDeletionObserver::objectDestroyed);
}
