// The lists of streams: all streams of the connection ("streams" with the
// row limit), and the filtered list, which sends its filter as a "-F"
// expression (an empty parent condition meaning "no parent") and its depot
// as a path, and reports a depot filter the server refused. Both keep the
// stream objects of the connection's list, keyed by "Stream". GUI thread
// only; display names of long lists let pending events run.

#ifndef QX_DESKTOP_OBJ_STREAMLIST_H
#define QX_DESKTOP_OBJ_STREAMLIST_H

#include <QList>
#include <QSet>
#include <QString>

#include "desktop/obj/formlist.h"
#include "support/error.h"

namespace Obj {

class Stream;

class StreamFormListMgr : public FormListMgr {
  Q_OBJECT
 public:
  explicit StreamFormListMgr(FormList* list) : FormListMgr(list, QStringLiteral("Stream")) {}
  QSet<QString> displayNames() const;
  // The server's stream spec of any well-formed path carries dates, so a
  // spec read cannot tell a stream that exists: the stream list answers.
  void inList(const QString& name, Stash* stash, QObject* receiver, const char* member) override;
};

// Answers whether one stream exists with a tagged "streams -m 1 <path>",
// and fills the stream's form from the row it finds.
class StreamInListCallbackMgr : public AbstractInListCallbackMgr {
  Q_OBJECT
 public:
  using AbstractInListCallbackMgr::AbstractInListCallbackMgr;
  // A path that the server would read as a pattern names no one stream.
  static bool IsPossibleStreamPath(const QString& path);

 protected:
  void startAsync() override;

 private slots:
  void streamsTaggedData(const Op::Operation& operation, const Op::TagDict& row);
  void streamsDone(const Op::Operation& operation);

 private:
  bool found = false;
};

class StreamFormList : public FormList {
  Q_OBJECT
 public:
  explicit StreamFormList(Stash* stash);

  Op::Operation* buildOperation() const override;
  Ptr<Form> buildForm(const QString& name) const override;
  // Never null for a non-empty path, even before any fetch.
  Ptr<Stream> streamForID(const QString& path) const;
  QSet<QString> displayNames() const;
  // The stream-spec refusals the lists show no dialog for.
  static QList<ErrorId> InvalidStreamErrorIDList();
};

class StreamFilterFormList : public FormListSelfDirtying {
  Q_OBJECT
 public:
  explicit StreamFilterFormList(Stash* stash);

  Op::Operation* buildOperation() const override;
  Ptr<Stream> streamForID(const QString& path) const;
  QSet<QString> displayNames() const;

 private slots:
  void processMessage(const Op::Operation& operation, const Op::Message& message);
};

}  // namespace Obj

#endif
