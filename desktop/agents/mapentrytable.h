// Ordered view-mapping lines (left side, right side, include, exclude or
// plus) for comparing two folder trees, and three builders that fill a
// table from a branch spec, from "where" over a workspace, or from the
// branch view a stream implies. The caller owns the table, connects to its
// done and error, hands it to a builder and starts the builder; a builder
// always ends with done on the table and then deletes itself (only a start
// without a table leaves it alive). GUI thread only; MapEntry's count is
// atomic.

#ifndef QX_DESKTOP_AGENTS_MAPENTRYTABLE_H
#define QX_DESKTOP_AGENTS_MAPENTRYTABLE_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/branch.h"
#include "desktop/obj/client.h"
#include "desktop/obj/stream.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"

namespace Op {
class Context;
}

namespace Obj {
class Form;
class Stash;
class StreamBranchViewAgent;
}  // namespace Obj

class MapEntry : public PtrUtil::Countable {
 public:
  enum State { Include = 1, Exclude = 2, Plus = 3 };

  MapEntry(const QString& left, const QString& right, State state) : mLeft(left), mRight(right), mState(state) {}

  const QString& leftSide() const { return mLeft; }
  const QString& rightSide() const { return mRight; }
  State state() const { return mState; }
  bool isStateEqual(State state) const { return mState == state; }
  bool isIncluded() const { return mState == Include || mState == Plus; }
  bool isExcluded() const { return mState == Exclude; }
  bool isEqual(const QString& left, bool compareRight, const QString& right, bool compareState, State state) const;
  // A wildcard of the left side with more path after it.
  bool hasEmbeddedWild() const;

  // Takes a leading "-" or "+" off the text.
  static State ExtractState(QString& text);

 private:
  QString mLeft;
  QString mRight;
  State mState;
};

class MapEntryTable : public QObject {
  Q_OBJECT
 public:
  MapEntryTable() = default;

  int count() const { return mEntries.size(); }
  // Requires: 0 <= index < count().
  Ptr<MapEntry> mapEntryAtPosition(int index) const { return mEntries.at(index); }
  QString leftSideAtPosition(int index) const { return mEntries.at(index)->leftSide(); }
  QString rightSideAtPosition(int index) const { return mEntries.at(index)->rightSide(); }
  bool isExcluded(int index) const { return mEntries.at(index)->isExcluded(); }

  bool hasEmbeddedWilds() const { return mEmbeddedWilds; }
  void setEmbeddedWilds(bool on) { mEmbeddedWilds = on; }
  bool hasPlusMappings() const { return mPlusMappings; }

  // Plus lines become include lines; the plus flag tells there were some.
  void set(const QList<Ptr<MapEntry>>& entries);
  // Character by character, not by path element.
  QString commonLHS() const;
  QString commonRHS() const;

  void emitDone(MapEntryTable* table) { emit done(table); }
  void emitError(const QString& message) { emit error(message); }

 signals:
  void done(MapEntryTable* table);
  void error(const QString& error);

 private:
  QString commonPrefix(bool left) const;

  bool mEmbeddedWilds = false;
  bool mPlusMappings = false;
  QList<Ptr<MapEntry>> mEntries;
};

// What the three builders share: the table, the store, the end.
class MapEntryTableBuilder : public QObject {
  Q_OBJECT
 public:
  Obj::Stash* stash() const { return mStash; }
  Op::Context* context() const;

 protected:
  MapEntryTableBuilder() = default;
  virtual QList<Ptr<MapEntry>> buildTable() = 0;
  // Sets the table, announces it and lets the builder go.
  void buildAndEmitDone();
  // The error, then done with an empty table.
  void fail(const QString& message);
  // Fetches form, building on its update or failing on a failed refresh.
  void refreshThenBuild(const Ptr<Obj::Form>& form, const QString& failure);

  QPointer<MapEntryTable> mTable;
  QPointer<Obj::Stash> mStash;

 private slots:
  void onFormUpdated(Obj::Form* form, bool success);

 private:
  virtual void formReady() = 0;
  void disconnectWaiting();

  Ptr<Obj::Form> mWaiting;
  Obj::Form* mWaitingFor = nullptr;
  QString mFailure;
  bool mEnded = false;
};

class MapEntryTableFromBranch : public MapEntryTableBuilder {
  Q_OBJECT
 public:
  MapEntryTableFromBranch() = default;

  void start(Obj::Stash* stash, Ptr<Obj::Branch> branch, MapEntryTable* table);
  QList<Ptr<MapEntry>> buildTable() override;

 public slots:
  void gotBranch() { buildAndEmitDone(); }

 private:
  void formReady() override { gotBranch(); }

  Ptr<Obj::Branch> mBranch;
};

class MapEntryTableFromClient : public MapEntryTableBuilder {
  Q_OBJECT
 public:
  MapEntryTableFromClient() = default;

  void start(Obj::Stash* stash, Ptr<Obj::Client> client, MapEntryTable* table);
  void clear();
  QString localRoot() const;
  void runWhere();
  QList<Ptr<MapEntry>> buildTable() override;

 public slots:
  void whereDone(const Op::Operation& operation);
  void whereTaggedData(const Op::Operation& operation, const Op::TagDict& row);
  // Only the workspace asked for: another one's table would be wrong.
  void gotClient();
  bool hasEmbeddedWilds() const { return mTable && mTable->hasEmbeddedWilds(); }

 private:
  void formReady() override { gotClient(); }

  Ptr<Obj::Client> mClient;
  QString mLastLocalPath;
  QStringList mPairs;  // left, right, left, right ... in output order
};

class MapEntryTableFromStream : public MapEntryTableBuilder {
  Q_OBJECT
 public:
  MapEntryTableFromStream(Obj::Stash* stash, Ptr<Obj::Stream> stream, MapEntryTable* table);
  ~MapEntryTableFromStream() override;

  void start();
  QList<Ptr<MapEntry>> buildTable() override;

 public slots:
  void onAgentDone(bool success);

 private:
  void formReady() override {}

  Ptr<Obj::Stream> mStream;
  Obj::StreamBranchViewAgent* mAgent = nullptr;
};

#endif
