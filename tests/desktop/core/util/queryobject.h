// An object with one Qt property of each kind the query tests compare.

#ifndef QX_TESTS_DESKTOP_CORE_UTIL_QUERYOBJECT_H
#define QX_TESTS_DESKTOP_CORE_UTIL_QUERYOBJECT_H

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QStringList>

class QueryTestObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(int count MEMBER count)
  Q_PROPERTY(QStringList tags MEMBER tags)
  Q_PROPERTY(QDate day MEMBER day)
  Q_PROPERTY(QDateTime when MEMBER when)
  Q_PROPERTY(bool flag MEMBER flag)

 public:
  QString name;
  int count = 0;
  QStringList tags;
  QDate day;
  QDateTime when;
  bool flag = false;
};

#endif
