// A workspace of the server: its spec values (from a list row or whole from
// "client -o"), the typed answers derived from them, and, for a stream
// workspace, the watch on its stream, whose updates it reports as its own.
// Also the list of all workspaces ("clients"), the list filtered by owner,
// name and stream, and StreamFetcher, which brings a workspace and then its
// stream to the valid state without blocking. GUI thread only.

#ifndef QX_DESKTOP_OBJ_CLIENT_H
#define QX_DESKTOP_OBJ_CLIENT_H

#include <QObject>
#include <QPointer>
#include <QString>

#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"

namespace Obj {

class Stream;

class Client : public Form {
  Q_OBJECT
  Q_PROPERTY(QString streamTitle READ streamTitle)

 public:
  Client(Stash* stash, const QString& name);
  ~Client() override;

  // Null on a server whose workspace spec has no stream field; empty for a
  // classic workspace.
  QString streamName() const;
  Ptr<Stream> stream() const;
  QString streamTitle() const;
  // The view lines joined with "\n".
  QString view() const;
  QString lineEnd() const;
  // 0 submit unchanged, 1 leave unchanged, 2 revert unchanged.
  int submitBehavior() const;
  bool reOpenFiles() const;

  void markValid(bool valid) override;
  void markPartiallyValid() override;
  void observeStreamObject();

 private slots:
  void streamUpdated(Obj::Object* stream);

 private:
  QString observedStreamName;
  Ptr<Stream> observedStream;
};

class ClientFormList : public FormList {
  Q_OBJECT
 public:
  explicit ClientFormList(Stash* stash);

  Op::Operation* buildOperation() const override;
  Ptr<Form> buildForm(const QString& name) const override;
  // Made when the list does not hold it; null for an empty name.
  Ptr<Client> clientForID(const QString& name) const;
};

// Its entries are the workspaces of the main list.
class ClientFilterFormList : public FormListSelfDirtying {
  Q_OBJECT
 public:
  explicit ClientFilterFormList(Stash* stash);

  Op::Operation* buildOperation() const override;
  virtual Ptr<Client> clientForID(const QString& name) const;
};

// Reports exactly once per fetch: the stream, or null when there is no
// workspace, no stream, or the workspace's or the stream's refresh failed.
class StreamFetcher : public QObject {
  Q_OBJECT
 public:
  StreamFetcher(Ptr<Client> client, Stash* stash, QObject* parent = nullptr);
  ~StreamFetcher() override;

  // Waits for the workspace to be valid first.
  void fetch();
  // Takes the workspace's stream name as it is now.
  void fetchStream();

  bool deleteWhenDone = false;

 signals:
  void streamFetched(Obj::Stream* stream, Obj::Client* client);

 private slots:
  void gotClient(Obj::Object* object);
  void gotStream(Obj::Object* object);
  void onFormUpdated(Obj::Form* form, bool success);

 private:
  void waitFor(Form* form, const char* slot);
  void finishWithStream(Stream* stream);

  Ptr<Client> client;
  QPointer<Stash> stash;
  // The form being waited for, so that its failed refresh ends the wait.
  Ptr<Form> awaited;
};

}  // namespace Obj

#endif
