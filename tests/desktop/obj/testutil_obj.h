// Helpers of the object model's tests: a clock the test moves, a model
// object that counts its refreshes, a receiver of validity callbacks, and
// agents and an agency that count what happens to them.

#ifndef QX_TESTS_DESKTOP_OBJ_TESTUTIL_OBJ_H
#define QX_TESTS_DESKTOP_OBJ_TESTUTIL_OBJ_H

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

#include "desktop/obj/agency.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/clock.h"
#include "desktop/obj/object.h"
#include "desktop/op/message.h"
#include "desktop/op/stringtranslator.h"
#include "support/error.h"

// Writes bytes as the whole file at path; whether that worked.
inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Obj::Clock reads this while it lives.
class ManualClock {
 public:
  explicit ManualClock(qint64 start = 1000000) : now(start) {
    Obj::Clock::SetSource([this] { return now; });
  }
  ~ManualClock() { Obj::Clock::SetSource(nullptr); }
  void advance(qint64 ms) { now += ms; }

  qint64 now;
};

namespace Obj {
namespace Testing {

// A server message of the given id with its arguments, as a command's
// output would carry it.
template <class... Args>
Op::Message Msg(const ErrorId& id, Args... args) {
  Error e;
  (e.Set(id) << ... << args);
  return Op::Message(&e, StringTranslator());
}

class CountingObject : public Obj::Object {
  Q_OBJECT
 public:
  explicit CountingObject(ObjectType type = CLIENT, Stash* stash = nullptr, bool* destroyed = nullptr)
      : Obj::Object(type, stash), destroyed(destroyed) {}
  ~CountingObject() override {
    if (destroyed) *destroyed = true;
  }

  QString name() const override { return QStringLiteral("counted"); }
  void performUpdate(Stash*) override { ++updates; }

  int updates = 0;

 signals:
  // A signal of the subclass's own counts as a connection too.
  void changed();

 private:
  bool* destroyed;
};

// Labels a key as a form class does; its "%2" is text, not a place.
class LabelledObject : public CountingObject {
  Q_OBJECT
  Q_CLASSINFO("Branch_p", "Branch %2")
};

// Properties of its own, one with a label.
class PropertyObject : public CountingObject {
  Q_OBJECT
  Q_PROPERTY(int size READ size)
  Q_PROPERTY(QString owner READ owner)
  Q_CLASSINFO("owner_p", "Owned by")

 public:
  int size() const { return 1; }
  QString owner() const { return QString(); }
};

// Notes each callback as "<name>:<slot>" in a shared list.
class Receiver : public QObject {
  Q_OBJECT
 public:
  Receiver(const QString& name, QStringList* calls) : name(name), calls(calls) {}

  std::function<void()> onReady;

 public slots:
  void ready(Obj::Object* object) {
    *calls << name + ":ready" + (object ? "" : "(null)");
    if (onReady) onReady();
  }
  void plain() { *calls << name + ":plain"; }

 private:
  QString name;
  QStringList* calls;
};

class TestAgency : public Obj::Agency {
  Q_OBJECT
 public:
  Stash* stash() const override { return nullptr; }
  Op::Context* context() const override { return nullptr; }
};

class TestAgent : public Obj::Agent {
  Q_OBJECT
 public:
  explicit TestAgent(Agency* agency, int* deletions = nullptr) : Obj::Agent(agency), deletions(deletions) {}
  ~TestAgent() override {
    if (deletions) ++*deletions;
  }
  using Obj::Agent::terminate;

 private:
  int* deletions;
};

class TestSingleShot : public Obj::AgentSingleShot {
  Q_OBJECT
 public:
  explicit TestSingleShot(Agency* agency) : Obj::AgentSingleShot(agency) {}
  using Obj::Agent::terminate;
};

}  // namespace Testing
}  // namespace Obj

#endif
