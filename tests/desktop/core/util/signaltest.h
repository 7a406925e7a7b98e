// QObjects with a signal, a slot and an invokable constructor for the tests
// of the signal helpers.

#ifndef QX_TESTS_DESKTOP_CORE_UTIL_SIGNALTEST_H
#define QX_TESTS_DESKTOP_CORE_UTIL_SIGNALTEST_H

#include <QObject>

class SignalTestObject : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE explicit SignalTestObject(QObject* parent = nullptr) : QObject(parent) {}
  int calls = 0;

 signals:
  void changed(int value);

 public slots:
  void onChanged() { ++calls; }
};

#endif
