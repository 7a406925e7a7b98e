/*
 * Forwards both slots to the box under the stored key; deleteLater lets the running slot return
 * before the object is destroyed.
 */
#include "desktop/applets/strongboxcallback.h"

#include "desktop/applets/strongbox.h"

StrongBoxCallback::StrongBoxCallback(StrongBox* box, const QString& key) : QObject(box), mBox(box), mKey(key) {}

void StrongBoxCallback::status(const QString& message) {
  if (mBox->rcfCallback(mKey, message)) deleteLater();
}

void StrongBoxCallback::done() {
  mBox->rcfRemove(mKey);
  deleteLater();
}
