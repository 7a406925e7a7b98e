#include "desktop/obj/stash.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include "desktop/core/util/charsetmap.h"
#include "desktop/core/util/path.h"
#include "desktop/obj/branch.h"
#include "desktop/obj/change.h"
#include "desktop/obj/client.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/form.h"
#include "desktop/obj/formdesclist.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/group.h"
#include "desktop/obj/job.h"
#include "desktop/obj/label.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/pendingchangefilterlist.h"
#include "desktop/obj/protect.h"
#include "desktop/obj/sandboxexecutor.h"
#include "desktop/obj/server.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/streamlist.h"
#include "desktop/obj/user.h"
#include "desktop/op/connectionchecker.h"
#include "desktop/op/context.h"
#include "desktop/settings/prefs.h"

namespace Obj {

namespace {

[[maybe_unused]] const int kMetaTypes[] = {
    qRegisterMetaType<Obj::Stash::SignalStatus>("Obj::Stash::SignalStatus"),
    qRegisterMetaType<Obj::Stash::UpdateData>("Obj::Stash::UpdateData")};

const char kUseIpTickets[] = "ApplicationSettings.xml:Connection/UseIpSpecificTickets";
const char kServerTimeZone[] = "ApplicationSettings.xml:UseServerTimeZone";
const char kMaxSpecListFetchCount[] = "%:Connection/MaxSpecListFetchCount";
const char kMaxChangelistFileCount[] = "%:Connection/MaxChangelistFileCount";

QVariant Setting(const Prefs::Path& path, const QVariant& fallback) {
  const QVariant v = Prefs::Variant(path, fallback);
  return v.isValid() ? v : fallback;
}

}  // namespace

Stash::Stash(const QString& name, Op::Context* context)
    : mContext(context ? context : new Op::Context(this)),
      ownsContext(!context),
      mName(name),
      mFileManager(nullptr),
      ownDescriptors(new Op::FormDescList(this)) {
  connect(mContext, &Op::Context::configurationChanging, this, &Stash::onContextConfigurationChanged);
  connect(mContext, &Op::Context::statusChanged, this, &Stash::onContextStatusChanged);
  mFileManager = new FileManager(this);
  Prefs::AddListener(Prefs::FQ(kUseIpTickets), this, SLOT(onPrefsChanged()));
  for (const QString& scope : {mName, QString()}) {
    Prefs::AddListener(Prefs::WS(scope, kMaxSpecListFetchCount), this, SLOT(onPrefsChanged()));
    Prefs::AddListener(Prefs::WS(scope, kMaxChangelistFileCount), this, SLOT(onPrefsChanged()));
  }
  onPrefsChanged();
  ObjectCache::Instance()->registerStash(this);
  mDefaultChange = PendingChange::Create(this, PendingChange::DefaultName());
}

Stash::~Stash() {
  // Released while the cache still knows the store: the change's last
  // reference may go here, and it asks the cache on its way.
  mDefaultChange.reset();
  Prefs::RemoveListener(this);
  if (ObjectCache* cache = ObjectCache::Existing()) cache->unregisterStash(this);
  FileManager* fm = mFileManager;
  mFileManager = nullptr;
  delete fm;
  // Cleared first: agents released in the agency's cleanup may ask.
  if (ownsContext) {
    Op::Context* c = mContext;
    mContext = nullptr;
    delete c;
  }
}

StringCache* Stash::SstringCache() {
  static StringCache* cache = [] {
    static StringCache c;
    c.setNumberCacheSize(500);
    return &c;
  }();
  return cache;
}

void Stash::onPrefsChanged() {
  mContext->setUseAllHostTicket(!Setting(Prefs::FQ(kUseIpTickets), false).toBool());
  mContext->setServerTimeZone(Setting(Prefs::FQ(kServerTimeZone), true).toBool());
  setMaxChangelistFileCount(Setting(Prefs::WS(mName, kMaxChangelistFileCount), 1000).toInt());
  setMaxSpecListFetchCount(Setting(Prefs::WS(mName, kMaxSpecListFetchCount), 100).toInt());
}

Op::Configuration Stash::configuration() const { return mContext->configuration(); }

void Stash::setConfiguration(const Op::Configuration& c) {
  const QString port = configuration().port();
  mFileManager->configurationChanging(!port.isEmpty() && port != c.port());
  mContext->setConfiguration(c);
}

void Stash::onContextConfigurationChanged(const Op::Configuration& newConfiguration,
                                          const Op::Configuration& oldConfiguration) {
  if (mCheckAfterConfigChange) checkConnection();
  emit configurationChanged(newConfiguration, oldConfiguration);
}

Op::CheckConnectionStatus Stash::checkConnection() {
  if (mInCheck) return Op::CheckConnectionStatus(0);
  const bool suppress = mSuppressStatus;
  mSuppressStatus = true;
  mInCheck = true;
  Op::CheckConnectionStatus result;
  {
    Op::ConnectionChecker checker(mContext);
    const bool withClient = !configuration().client().isEmpty();
    result = checker.check(withClient ? Op::CheckAll : Op::CheckPortUserAndPassword);
    if (result == Op::CCS_Ok) {
      ObjectCache::Instance()->ensureServerObj(this);
      if (withClient) adoptCheckedClient(checker.clientData());
    }
  }
  mInCheck = false;
  mSuppressStatus = suppress;
  const Op::ConnectionStatus status = mContext->status();
  if (!mSuppressStatus && status != mLastStatus) {
    mLastStatus = status;
    emit connectionStatusChanged(status, Op::Message());
  }
  return result;
}

void Stash::onContextStatusChanged(Op::ConnectionStatus, Op::ConnectionStatus newStatus,
                                   const Op::Message& message) {
  if (!mCheckAfterStatusChange) return;
  if (!mInCheck && newStatus == Op::CS_Normal) checkConnection();
  if (mSuppressStatus) return;
  mLastStatus = mContext->status();
  emit connectionStatusChanged(mLastStatus, message);
}

void Stash::workConnected() {
  const bool inCheck = mInCheck;
  const bool suppress = mSuppressStatus;
  mInCheck = mSuppressStatus = true;
  mContext->workConnected();
  mInCheck = inCheck;
  mSuppressStatus = suppress;
}

void Stash::workDisconnected() { mContext->workDisconnected(); }

void Stash::resetClientView() { mContext->resetClientView(); }

bool Stash::isClientValid() const { return mContext && mContext->isClientValid(); }

bool Stash::isServerCaseSenstive() const { return mContext && mContext->isServerCaseSenstive(); }

Qt::CaseSensitivity Stash::serverCS() const {
  return isServerCaseSenstive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

int Stash::serverVersion() const { return mContext ? mContext->serverProtocol().serverVersion() : 0; }

void Stash::ensureQXSandbox(const QString& program) {
  static const QString kPrefix = QStringLiteral("localhost:");
  const QString port = configuration().port();
  if (!port.startsWith(kPrefix)) return;
  const QString digits = port.mid(kPrefix.size());
  static const QRegularExpression kDigits(QStringLiteral("^[0-9]{1,5}$"));
  if (!kDigits.match(digits).hasMatch()) return;
  const int number = digits.toInt();
  if (number < 1 || number > 65535) return;
  // The broker runs only from an existing file named by an absolute path.
  const QFileInfo info(program);
  if (!info.isAbsolute() || !info.isFile()) return;
  SandboxExecutor* executor = SandboxExecutor::Instance();
  SandboxRecord sandbox;
  if (!executor->sandboxByPort(program, number, &sandbox)) return;
  QString error;
  executor->start(program, sandbox, &error);
}

int Stash::listFetchCount() const {
  switch (mSpecListFetchMode) {
    case 0:
      return 0;
    case 1:
      return 1;
    default:
      return mMaxSpecListFetchCount;
  }
}

template <class T>
Ptr<T> Stash::handOut(const Ptr<T>& object) {
  if (object) object->setStash(this);
  return object;
}

Ptr<Directory> Stash::findDirectory(const QString& path) {
  return handOut(ObjectCache::Instance()->findDirectory(this, path));
}

Ptr<Directory> Stash::createDirectory(const QString& path) {
  return handOut(ObjectCache::Instance()->createDirectory(this, path));
}

Ptr<File> Stash::findFile(const QString& path) {
  return handOut(ObjectCache::Instance()->findFile(this, path));
}

Ptr<File> Stash::createFile(const QString& path) {
  return handOut(ObjectCache::Instance()->createFile(this, path));
}

Ptr<FileRevision> Stash::findFileRevision(const QString& revisionPath) {
  Ptr<Server> s = ObjectCache::Instance()->server(this);
  return s ? handOut(s->findFileRevision(revisionPath)) : Ptr<FileRevision>();
}

Ptr<FileRevision> Stash::createFileRevision(const QString& revisionPath) {
  Ptr<Server> s = ObjectCache::Instance()->server(this);
  return s ? handOut(s->createFileRevision(revisionPath)) : Ptr<FileRevision>();
}

Ptr<FileRevision> Stash::findFileRevision(const QString& path, const QString& revision) {
  return findFileRevision(path + QLatin1Char('#') + revision);
}

Ptr<FileRevision> Stash::createFileRevision(const QString& path, const QString& revision) {
  return createFileRevision(path + QLatin1Char('#') + revision);
}

Ptr<ShelvedFile> Stash::findShelveFile(const QString& depotPath, const QString& change) {
  Ptr<Server> s = ObjectCache::Instance()->server(this);
  return s ? handOut(s->findShelveFile(depotPath, change)) : Ptr<ShelvedFile>();
}

Ptr<ShelvedFile> Stash::createShelveFile(const QString& depotPath, const QString& change) {
  Ptr<Server> s = ObjectCache::Instance()->server(this);
  return s ? handOut(s->createShelveFile(depotPath, change)) : Ptr<ShelvedFile>();
}

Ptr<Object> Stash::refreshStreamDepot(const Ptr<Form>& depot) {
  Ptr<Server> s = ObjectCache::Instance()->server(this);
  return s ? s->refreshStreamDepot(depot) : Ptr<Object>();
}

Ptr<Directory> Stash::rootDirectory() { return createDirectory(rootDirectoryPath()); }

Ptr<FormList> Stash::formListForType(ObjectType type) {
  Ptr<Server> s = ObjectCache::Instance()->server(this);
  return s ? handOut(s->formList(type)) : Ptr<FormList>();
}

Ptr<Form> Stash::formForID(ObjectType type, const QString& name) {
  if (type == PROTECT) return protectionsForm();
  Ptr<FormList> list = formListForType(type);
  return list ? handOut(list->formForID(name)) : Ptr<Form>();
}

Ptr<FormList> Stash::filterFormListForType(ObjectType type) {
  switch (type) {
    case BRANCH: return Ptr<FormList>(new BranchFilterFormList(this));
    case CHANGE: return Ptr<FormList>(new ChangePathFormList(CHANGE, this));
    case CLIENT: return Ptr<FormList>(new ClientFilterFormList(this));
    case JOB: return Ptr<FormList>(new JobFilterFormList(this));
    case LABEL: return Ptr<FormList>(new LabelFilterFormList(this));
    case PENDING_CHANGE: return Ptr<FormList>(new PendingChangeFilterFormList(this, true));
    case STREAM: return Ptr<FormList>(new StreamFilterFormList(this));
    default: return Ptr<FormList>();
  }
}

Ptr<Client> Stash::client() {
  if (!isClientValid()) return Ptr<Client>();
  const Ptr<Form> f = formForID(CLIENT, configuration().client());
  return Ptr<Client>(qobject_cast<Client*>(f.get()));
}

void Stash::adoptCheckedClient(const QHash<QString, QString>& data) {
  const Ptr<Client> c = client();
  if (!c) return;
  if (!c->isValid()) {
    Op::TagDict row;
    for (auto it = data.cbegin(); it != data.cend(); ++it) row.insert(it.key(), it.value());
    c->updateData(row);
  }
  const Ptr<Stream> s = c->stream();
  if (s && !s->isValid()) s->dirty(this);
  if (mDefaultChange) mDefaultChange->checkDefaultState(this);
}

Ptr<User> Stash::user() {
  const Ptr<Form> f = formForID(USER, configuration().user());
  return Ptr<User>(qobject_cast<User*>(f.get()));
}

Ptr<Stream> Stash::stream() {
  const Ptr<Client> c = client();
  return c ? c->stream() : Ptr<Stream>();
}

Ptr<PendingChange> Stash::defaultChange() const { return mDefaultChange; }

Ptr<DepotFormList> Stash::depotList() {
  Ptr<Server> s = ObjectCache::Instance()->server(this);
  return s ? handOut(s->depotList()) : Ptr<DepotFormList>();
}

Ptr<Protect> Stash::protectionsForm() {
  Ptr<Server> s = ObjectCache::Instance()->server(this);
  return s ? handOut(s->protectionsForm()) : Ptr<Protect>();
}

Op::FormDescList* Stash::formDescList() {
  Ptr<Server> s = ObjectCache::Instance()->server(this);
  return s ? s->formDescList() : ownDescriptors;
}

Op::FormDesc Stash::formDesc(ObjectType type) {
  const int formType = ObjectToFormType(type);
  if (formType < 0 || !mContext) return Op::FormDesc();
  return formDescList()->formDesc(mContext, static_cast<Op::FormType>(formType));
}

void Stash::refreshFormDesc(ObjectType type, int maxAgeMs) {
  const int formType = ObjectToFormType(type);
  if (formType < 0 || !mContext) return;
  formDescList()->refreshFormDesc(mContext, static_cast<Op::FormType>(formType), maxAgeMs);
}

QString Stash::rootDirectoryPath() const { return mContext->clientView().rootDirectory(); }

QString Stash::clientRootPath() const {
  const QString client = configuration().client();
  if (client.isEmpty()) return QString();
  StringCache* cache = SstringCache();
  const QString known = cache->indexedString(client);
  if (!known.isEmpty()) return known;
  const QString root = Core::Path::ClientRootPath(client);
  cache->setIndexedString(client, root);
  return root;
}

bool Stash::isRootPath(const QString& path) const {
  if (Core::Path::IsDepotPath(path))
    return Core::Path::IsDepotRootPath(path) || Core::Path::IsClientRootPath(path, clientRootPath());
  const QString root = rootDirectoryPath();
  return !root.isEmpty() && QDir::cleanPath(path) == QDir::cleanPath(root);
}

Op::FileSystem Stash::FileForType(const QString& path, Op::VostrellFiletype::Type type,
                                  Op::FileSystem::FSLineType lineEnd, const QString& charset) {
  if (type == Op::VostrellFiletype::Utf16)
    return Op::FileSystem::CreateNewFile(path, Op::FileSystem::LineLocal, type, QStringLiteral("utf16"));
  return Op::FileSystem::CreateNewFile(path, lineEnd, type, charset);
}

Op::FileSystem::FSLineType Stash::lineEnd() const {
  const Ptr<Client> c = const_cast<Stash*>(this)->client();
  return c ? Op::FileSystem::StringToLineType(c->lineEnd()) : Op::FileSystem::LineLocal;
}

Op::FileSystem Stash::fileForType(const QString& path, Op::VostrellFiletype::Type type) const {
  return FileForType(path, type, lineEnd(), configuration().charset());
}

bool Stash::isTextFile(const QString& path) const {
  if (path.isEmpty()) return true;
  return Op::FileSystem::IsTextFile(path, CharSetMap::Lookup(configuration().charset()).id);
}

bool Stash::flushQueues(int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  bool waited = false;
  for (;;) {
    if (timeoutMs != -1 && timer.elapsed() >= timeoutMs) return false;
    const bool scheduled = mFileManager->doAllWork();
    if (!scheduled && waited) return true;
    const qint64 left = timeoutMs == -1 ? 0 : timeoutMs - timer.elapsed();
    if (timeoutMs != -1 && left <= 0) return false;
    mContext->wait(static_cast<int>(left));
    waited = true;
  }
}

void Stash::sendSignal(Object*, SignalStatus status, Object* object, const UpdateData& data) {
  if (!object) return;
  ObjectCache* cache = ObjectCache::Instance();
  const ObjectType type = object->objectType();
  if (ObjectCache::isTypeSupported(type))
    cache->emitObjectUpdated(this, object);
  else
    emit objectUpdated(object);
  switch (type) {
    case DIRECTORY:
      cache->emitDirectoryUpdated(this, status, static_cast<Directory*>(object), data);
      break;
    case FILE:
      cache->emitFileUpdated(this, status, static_cast<File*>(object));
      break;
    case FILE_REVISION:
      cache->emitRevisionUpdated(this, status, static_cast<FileRevision*>(object));
      break;
    default:
      break;
  }
}

void Stash::emitLabelUpdated(const QString& label) { ObjectCache::Instance()->emitLabelUpdated(this, label); }

void Stash::emitFormDeleted(Form* form) { ObjectCache::Instance()->emitFormDeleted(this, form); }

void Stash::emitFormUpdated(Form* form, bool success) {
  ObjectCache::Instance()->emitFormUpdated(this, form, success);
}

void Stash::emitFormSaved(Form* form, bool success, const QString& newName) {
  ObjectCache::Instance()->emitFormSaved(this, form, success, newName);
}

void Stash::emitChangeSubmitted(PendingChange* change, const QString& text, bool success) {
  ObjectCache::Instance()->emitChangeSubmitted(this, change, text, success);
}

}  // namespace Obj
