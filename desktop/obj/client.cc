/*
 * Answers questions about a workspace from its spec values, follows the stream it names, and
 * builds the two workspace lists and the operations that fill them. When a Client turns valid or
 * partially valid, it looks up the stream its spec now names and, if the stream list already holds
 * it, passes that stream's updates on as its own. StreamFetcher works in steps: the workspace is
 * awaited, then its stream, and finishWithStream() is the one exit that emits the result. The
 * field awaited ties the steps together, since a callback or failure for another form is ignored.
 */
#include "desktop/obj/client.h"

#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/op/context.h"

namespace Obj {

namespace {

// The fetcher's report may be queued or watched by name.
[[maybe_unused]] const int kMetaTypes[] = {qRegisterMetaType<Obj::Stream*>("Obj::Stream*"),
                                           qRegisterMetaType<Obj::Client*>("Obj::Client*")};

}  // namespace

Client::Client(Stash* stash, const QString& name) : Form(CLIENT, stash) {
  setName(Stash::SstringCache()->getCachedString(name));
}

Client::~Client() = default;

QString Client::streamName() const {
  if (formDesc().element(QStringLiteral("Stream")).name().isEmpty()) return QString();
  const QString name = value("Stream").toString();
  // A missing value converts to a null QString, which would read as a server without the field, so
  // it becomes an empty string that is not null.
  return name.isNull() ? QString(QLatin1String("")) : name;
}

Ptr<Stream> Client::stream() const {
  const QString name = streamName();
  Stash* s = stash();
  if (name.isEmpty() || !s) return Ptr<Stream>();
  const Ptr<Form> f = s->formForID(STREAM, name);
  return Ptr<Stream>(qobject_cast<Stream*>(f.get()));
}

QString Client::streamTitle() const {
  const Ptr<Stream> s = stream();
  return s ? s->nickname() : QString();
}

QString Client::view() const { return value("View").toStringList().join(QLatin1Char('\n')); }

QString Client::lineEnd() const {
  const QStringList entries = value("LineEnd").toStringList();
  if (!entries.isEmpty() && !entries.first().isEmpty()) return entries.first();
  // "Options" is one line of words.
  const QStringList options = value("Options").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Whole words are compared: "allwrite nocrlf" gives "unix", while a line without that word, an
  // empty one included, gives "local".
  return options.contains(QLatin1String("nocrlf")) ? QStringLiteral("unix") : QStringLiteral("local");
}

// Only the start of the value is compared, so a "+reopen" at its end does not matter:
// "leaveunchanged+reopen" gives 1 here and true in reOpenFiles(). An empty or unknown value counts
// as 0.
int Client::submitBehavior() const {
  const QString options = value("SubmitOptions").toString();
  if (options.startsWith(QLatin1String("submitunchanged"))) return 0;
  if (options.startsWith(QLatin1String("leaveunchanged"))) return 1;
  if (options.startsWith(QLatin1String("revertunchanged"))) return 2;
  return 0;
}

bool Client::reOpenFiles() const { return value("SubmitOptions").toString().endsWith(QLatin1String("+reopen")); }

// Losing validity leaves the present watch in place; the stream name is read again when the form
// is next valid.
void Client::markValid(bool valid) {
  Form::markValid(valid);
  if (valid) observeStreamObject();
}

void Client::markPartiallyValid() {
  Form::markPartiallyValid();
  observeStreamObject();
}

// An unchanged name returns early, so repeated validation neither connects twice nor marks the
// stream dirty again. A changed name first drops the old stream's connection, so updates of the
// former stream are no longer passed on.
void Client::observeStreamObject() {
  const QString name = streamName();
  if (name == observedStreamName) return;
  if (observedStream)
    disconnect(observedStream.get(), qOverload<Obj::Object*>(&Object::updated), this, &Client::streamUpdated);
  observedStream.reset();
  observedStreamName = name;
  Stash* s = stash();
  const Ptr<FormList> streams = s && !name.isEmpty() ? s->formListForType(STREAM) : Ptr<FormList>();
  if (!streams || !streams->inListCache(name)) return;
  observedStream = stream();
  if (!observedStream) return;
  // Connected before dirty() is called, so that an update following from it is already passed on.
  connect(observedStream.get(), qOverload<Obj::Object*>(&Object::updated), this, &Client::streamUpdated);
  if (!observedStream->isValid()) observedStream->dirty(s);
}

// streamTitle() is read from the stream, so a change there changes what this workspace answers.
void Client::streamUpdated(Obj::Object*) { emitUpdatedSignals(); }

// ---- lists

ClientFormList::ClientFormList(Stash* stash)
    : FormList(CLIENT, new FormListMgr(nullptr, QStringLiteral("Client")), stash) {}

Op::Operation* ClientFormList::buildOperation() const {
  Op::Operation* op = Op::Operation::Create(Op::OP_CLIENTS);
  manager()->addLimit(op);
  return op;
}

Ptr<Form> ClientFormList::buildForm(const QString& name) const { return Ptr<Form>(new Client(stash(), name)); }

Ptr<Client> ClientFormList::clientForID(const QString& name) const {
  if (name.isEmpty()) return Ptr<Client>();
  const Ptr<Form> f = formForID(name);
  return Ptr<Client>(qobject_cast<Client*>(f.get()));
}

ClientFilterFormList::ClientFilterFormList(Stash* stash)
    : FormListSelfDirtying(CLIENT, new FormListMgr(nullptr, QStringLiteral("Client")), stash) {}

// The same operation as the main list's, narrowed by the manager's user, name and stream filters.
Op::Operation* ClientFilterFormList::buildOperation() const {
  Op::Operation* op = Op::Operation::Create(Op::OP_CLIENTS);
  FormListMgr* m = manager();
  m->addLimit(op);
  m->addUserFilter(op);
  m->addNameFilter(op);
  m->addStreamFilter(op);
  return op;
}

Ptr<Client> ClientFilterFormList::clientForID(const QString& name) const {
  if (name.isEmpty()) return Ptr<Client>();
  const Ptr<Form> f = formForID(name);
  return Ptr<Client>(qobject_cast<Client*>(f.get()));
}

// ---- stream fetcher

StreamFetcher::StreamFetcher(Ptr<Client> client, Stash* stash, QObject* parent)
    : QObject(parent), client(client), stash(stash) {}

StreamFetcher::~StreamFetcher() = default;

// Without a workspace the report goes out within this call, so a receiver must be connected to
// streamFetched before calling.
void StreamFetcher::fetch() {
  if (!client) {
    finishWithStream(nullptr);
    return;
  }
  waitFor(client.get(), "gotClient");
}

// Enters at the second step without waiting for validity. awaited has to be set by hand, because
// gotClient() drops an object that is not the awaited one.
void StreamFetcher::fetchStream() {
  if (!client) {
    finishWithStream(nullptr);
    return;
  }
  awaited = client;
  gotClient(client.get());
}

// Runs once for the workspace and once for the stream; the unique connection keeps onFormUpdated()
// from being connected twice. awaited is set before invokeWhenValid(), so a callback made within
// that call already matches.
void StreamFetcher::waitFor(Form* form, const char* slot) {
  awaited.reset(form);
  if (stash) connect(stash.data(), &Stash::formUpdated, this, &StreamFetcher::onFormUpdated, Qt::UniqueConnection);
  form->invokeWhenValid(this, slot, stash);
}

void StreamFetcher::gotClient(Obj::Object* object) {
  // A callback left queued on a form whose refresh already failed.
  if (!awaited || object != awaited.get()) return;
  const Ptr<Stream> s = client->stream();
  if (!s) {
    finishWithStream(nullptr);
    return;
  }
  // From here the stream is the awaited form, so a later failed refresh of the workspace no longer
  // ends the fetch.
  waitFor(s.get(), "gotStream");
}

void StreamFetcher::gotStream(Obj::Object* object) {
  if (!awaited || object != awaited.get()) return;
  finishWithStream(qobject_cast<Stream*>(object));
}

// Success is left to the invokeWhenValid() callback; this handles only the failure of the awaited
// form. Finishing clears awaited, so a callback that still arrives afterwards is dropped and no
// second report goes out.
void StreamFetcher::onFormUpdated(Obj::Form* form, bool success) {
  if (success || !awaited || form != awaited.get()) return;
  finishWithStream(nullptr);
}

void StreamFetcher::finishWithStream(Stream* stream) {
  // Held until the report is out, so the stream outlives the signal.
  const Ptr<Form> keep = awaited;
  // Cleared and disconnected before the signal, so a receiver that starts another fetch from its
  // slot does not have the new wait wiped out here.
  awaited.reset();
  if (stash) disconnect(stash.data(), &Stash::formUpdated, this, &StreamFetcher::onFormUpdated);
  emit streamFetched(stream, client.get());
  // Deferred, because this can run inside a slot called by a form or the stash, and the code up
  // the stack still uses this object.
  if (deleteWhenDone) deleteLater();
}

}  // namespace Obj
