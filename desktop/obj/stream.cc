/*
 * Answers questions about one stream from the fields its form holds. Type, parent and options are
 * read anew through value() on each call, while the depot and directory names are cached.
 * Questions about ancestors go through parentStream(), which asks the stash, so without a stash a
 * stream has no parent. Logical paths are mapped by viewMap, which holds no lines until
 * markValid() fills it from "View"; markValid() also passes the refresh on to the bound client and
 * the parent, with the visited keys in refreshWalk.
 */
#include "desktop/obj/stream.h"

#include <QHash>

#include "desktop/core/util/path.h"
#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/map.h"

namespace Obj {

namespace {

// Made at program start, as the type constants are handed out by reference.
const QString kMainline = QStringLiteral("mainline");
const QString kDevelopment = QStringLiteral("development");
const QString kRelease = QStringLiteral("release");
const QString kVirtual = QStringLiteral("virtual");
const QString kTask = QStringLiteral("task");

QHash<QString, QString>& DisplayTable() {
  static QHash<QString, QString> table;
  return table;
}

QHash<QString, QString>& ReverseTable() {
  static QHash<QString, QString> table;
  return table;
}

void FillDisplayTables() {
  if (!DisplayTable().isEmpty()) return;
  for (const QString& t : StreamTypeList()) {
    // Each type's display word is the word itself.
    const QString display = t;
    DisplayTable().insert(t, display);
    ReverseTable().insert(display, t);
  }
}

bool UnicodeOf(Stash* stash) {
  Op::Context* c = stash ? stash->context() : nullptr;
  return c && c->serverProtocol().isUnicode();
}

}  // namespace

const QString& st_Mainline() { return kMainline; }
const QString& st_Development() { return kDevelopment; }
const QString& st_Release() { return kRelease; }
const QString& st_Virtual() { return kVirtual; }
const QString& st_Task() { return kTask; }

const QStringList& StreamTypeList() {
  static const QStringList list{kMainline, kDevelopment, kRelease, kVirtual, kTask};
  return list;
}

int StreamTypeToChildFirmness(const QString& type) {
  if (type == kMainline) return 1;
  if (type == kRelease) return 2;
  if (type == kDevelopment || type == kTask) return 3;
  return 0;
}

QString StreamTypeTR(const QString& type) {
  FillDisplayTables();
  return DisplayTable().value(type, type);
}

QString StreamTypeUNTR(const QString& display) {
  FillDisplayTables();
  return ReverseTable().value(display, display);
}

Stream::Stream(Stash* stash, const QString& path) : Stream(stash, UnicodeOf(stash), path) {}

Stream::Stream(Stash* stash, bool unicode, const QString& path)
    : Form(STREAM, stash), viewMap(new Op::Map(unicode)) {
  setName(path);
}

// Defined here, where Op::Map is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
Stream::~Stream() = default;

QString Stream::nickname() const { return value("Name").toString(); }
QString Stream::owner() const { return value("Owner").toString(); }
QString Stream::description() const { return value("Description").toString(); }
QString Stream::streamType() const { return value("Type").toString(); }
void Stream::setStreamType(const QString& type) { setValue("Type", type); }
QString Stream::parentName() const { return value("Parent").toString(); }
QString Stream::baseParentName() const { return value("baseParent").toString(); }
void Stream::setBaseParentName(const QString& name) { setValue("baseParent", name); }
QString Stream::options() const { return value("Options").toString(); }
QStringList Stream::paths() const { return value("Paths").toStringList(); }
QStringList Stream::remapped() const { return value("Remapped").toStringList(); }
QStringList Stream::ignored() const { return value("Ignored").toStringList(); }

bool Stream::isMainline() const { return parentName() == QLatin1String("none"); }
bool Stream::isVirtual() const { return streamType() == kVirtual; }
bool Stream::isTask() const { return streamType() == kTask; }
bool Stream::isFirmerThanParent() const { return streamType() == kRelease; }
// Looks for "unlocked" because "locked" is part of that word too: "allsubmit unlocked" gives
// false, "allsubmit locked" gives true. Options with neither word count as locked.
bool Stream::isLocked() const { return !options().contains(QLatin1String("unlocked")); }
bool Stream::canAllSubmit() const { return options().contains(QLatin1String("allsubmit")); }
// Tests the negative word, as "toparent" also occurs inside "notoparent"; with neither word
// present, changes flow.
bool Stream::changeFlowsToParent() const { return !options().contains(QLatin1String("notoparent")); }
bool Stream::changeFlowsFromParent() const { return !options().contains(QLatin1String("nofromparent")); }

bool Stream::hasSharePath() const {
  for (const QString& line : paths())
    if (line.startsWith(QLatin1String("share"))) return true;
  return false;
}

bool Stream::isSandboxMirror() const {
  Op::Context* c = context();
  return streamType() == kMainline && c && c->isSandbox() && owner() == QLatin1String("qxsandbox");
}

bool Stream::hasOption(const QString& option) const {
  return options().split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(option);
}

QList<Ptr<Stream>> Stream::HasOptions(const QString& option, const QList<Ptr<Stream>>& streams) {
  QList<Ptr<Stream>> out;
  for (const Ptr<Stream>& s : streams)
    if (s && s->hasOption(option)) out << s;
  return out;
}

QString Stream::depotName() const {
  if (depotNameCache.isNull()) depotNameCache = Core::Path::ToDepotName(name());
  return depotNameCache;
}

QString Stream::streamDirectoryName() const {
  if (directoryNameCache.isNull()) directoryNameCache = Core::Path::ToStreamName(name());
  return directoryNameCache;
}

QString Stream::displayName() const {
  return nickname() + QLatin1String(" (") + name() + QLatin1Char(')');
}

QString Stream::parentNickname() const {
  const Ptr<Stream> parent = parentStream();
  return parent ? parent->nickname() : QString(QLatin1String(""));
}

// Searches from the end, so a "//" inside the nickname is passed over, then drops the closing
// bracket: "main (//depot/main)" has its last "//" at 6, which gives "//depot/main)" and then
// "//depot/main".
QString Stream::StreamFromDisplayName(const QString& displayName) {
  const int at = displayName.lastIndexOf(QLatin1String("//"));
  if (at < 0) return QString();
  return displayName.mid(at).chopped(1);
}

QString Stream::NicknameFromDisplayName(const QString& displayName) {
  return displayName.section(QLatin1Char(' '), 1);
}

Ptr<Stream> Stream::parentStream() const {
  const QString parent = parentName();
  if (parent.isEmpty() || parent == QLatin1String("none")) return Ptr<Stream>();
  Stash* s = stash();
  if (!s) return Ptr<Stream>();
  const Ptr<Form> f = s->formForID(STREAM, parent);
  return Ptr<Stream>(qobject_cast<Stream*>(f.get()));
}

Ptr<Directory> Stream::streamDirectory() const {
  Stash* s = stash();
  return s ? s->createDirectory(name()) : Ptr<Directory>();
}

QString Stream::mappedDepotPathFromLogicalPath(const QString& logicalPath) const {
  QString out;
  if (!viewMap->translate(logicalPath, out, MapDirRightToLeft)) return QString(QLatin1String(""));
  return out;
}

// Walks up while the type is virtual, then ranks the type it stopped at. A virtual stream under a
// virtual one under a release stream reads virtual, virtual, release and gives 2. If the chain
// ends or repeats while the type is still virtual, the result is 0.
int Stream::firmness() const {
  QString type = streamType();
  Ptr<Stream> ancestor = parentStream();
  QSet<const Stream*> seen{this};
  while (type == kVirtual && ancestor && !seen.contains(ancestor.get())) {
    seen.insert(ancestor.get());
    type = ancestor->streamType();
    ancestor = ancestor->parentStream();
  }
  return StreamTypeToChildFirmness(type);
}

// The name added here is answered by readQueryProperty() from the stream's path, so the two must
// be changed together.
QList<QByteArray> Stream::propertyNames() const { return Form::propertyNames() << QByteArray("Depot"); }

QVariant Stream::readQueryProperty(const char* name) const {
  if (qstrcmp(name, "Depot") == 0) return QVariant(depotName());
  return Form::readQueryProperty(name);
}

void Stream::markValid(bool valid) {
  if (valid) {
    Stash* s = stash();
    if (s) {
      const Ptr<Client> client = s->client();
      if (client && client->stream().get() == this) client->validate(s, 0, true);
    }
    // Cleared first, or the lines of the former view would stay in the map beside the new ones.
    viewMap->clear();
    viewMap->insert(value("View").toStringList());
    // The walk is copied and refreshWalk emptied before the parent is asked, so a later refresh of
    // this stream starts afresh. For A with parent B and B with parent A, A passes {A} to B; B
    // makes it {A, B}, finds its parent A in it and stops.
    const QSet<QString> walk = QSet<QString>(refreshWalk) << hashKey();
    refreshWalk.clear();
    const Ptr<FormList> streams = s ? s->formListForType(STREAM) : Ptr<FormList>();
    if (streams && streams->inListCache(parentName())) {
      const Ptr<Stream> parent = parentStream();
      if (parent && !walk.contains(parent->hashKey())) {
        // Handed over before validate(), so that the parent's own markValid() finds it. If
        // validate() returns false and the parent is not updating, the set is taken back, or it
        // would cut short some later walk.
        parent->refreshWalk = walk;
        if (!parent->validate(s, 0, true) && !parent->isUpdating()) parent->refreshWalk.clear();
      }
    }
  }
  // Comes last, so the view map is already filled when the base class marks the form valid.
  Form::markValid(valid);
}

}  // namespace Obj
