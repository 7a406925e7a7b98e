// What an application that opens a component for an applet page reports
// through: status passes a report (a JavaScript expression) to the page's
// callback of the key and the object goes once that callback is finished;
// done forgets the callback and the object goes. A child of its API object,
// so it goes with it at the latest. GUI thread only: others reach it through
// queued invocations.

#ifndef QX_DESKTOP_APPLETS_STRONGBOXCALLBACK_H
#define QX_DESKTOP_APPLETS_STRONGBOXCALLBACK_H

#include <QObject>
#include <QString>

class StrongBox;

class StrongBoxCallback : public QObject {
  Q_OBJECT
 public:
  StrongBoxCallback(StrongBox* box, const QString& key);

  QString key() const { return mKey; }

 public slots:
  void status(const QString& message);
  void done();

 private:
  StrongBox* const mBox;
  const QString mKey;
};

#endif
