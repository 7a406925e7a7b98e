/*
 * Finds, records and stores the names under which servers keep their settings. The file's entries
 * pass through ConnectionMapListXML, which splits a map into one element for each port when
 * writing and merges elements of the same name when reading. QXVConnectionMaps copies that list
 * into its own hash, keyed by map name; finders and updateConnection work on the copy, and nothing
 * reaches the file before save. The static helpers load a fresh store for each question. An empty
 * name means "not found" throughout.
 */
#include "desktop/shell/connectionmap.h"

#include "desktop/core/util/debuglog.h"
#include "desktop/op/configuration.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/settings/xmlutil.h"

namespace Shell {

const char* const CONNECTIONMAPMODULE = "ConnectionMapModule";
const char* const CONNECTIONMAPFILENAME = "connectionmap.xml";
const char* const WORKSPACE_CHARSET = "%:Connection/Charset";

namespace {

const char kLogCategory[] = "Shell.ConnectionMap";

DebugLog::Category* MapLog() {
  static DebugLog::Category* const category = DebugLog::GetCategory(kLogCategory);
  return category;
}

// The tag names here and below are the file's format. With another address tag, for example, each
// stored entry would read as having no address and be dropped.
const QString& NameTag() {
  static const QString tag = QStringLiteral("Name");
  return tag;
}
const QString& ServerAddressTag() {
  static const QString tag = QStringLiteral("ServerAddress");
  return tag;
}
const QString& PortTag() {
  static const QString tag = QStringLiteral("QXPort");
  return tag;
}
const QString& UserTag() {
  static const QString tag = QStringLiteral("User");
  return tag;
}

bool sModuleLoaded = false;

// The report of one entry: the headline, then its values.
void Report(const char* headline, const QString& name, const QString& address, const QString& port,
            const QString& user) {
  if (!MapLog()->passes(0)) return;
  // "ServerAdress" is the line stored logs have always shown.
  for (const QString& line :
       {QString::fromLatin1(headline), QStringLiteral("    Name: ") + name, QStringLiteral("    ServerAdress: ") + address,
        QStringLiteral("    QXPort: ") + port, QStringLiteral("    User: ") + user})
    DebugLog::Write(0, kLogCategory, line);
}

// An empty value writes no element, and ReadValue answers a missing element with an empty string,
// so the value survives the round trip.
void AppendValue(QDomDocument& document, QDomElement& parent, const QString& tag, const QString& value) {
  if (!value.isEmpty()) parent.appendChild(XMLUtil::createElement(document, tag, value));
}

QString ReadValue(const QDomElement& element, const QString& tag) {
  QString out;
  XMLUtil::readValue(element, tag, out, QString());
  return out;
}

// Registered with the settings layer before any module is read.
struct Registration {
  Registration() { XMLManager::registerFactory<ConnectionMapListXML>(); }
};

// The local static registers the factory once, at the first Init and so ahead of loadModule.
void EnsureRegistered() { static const Registration registration; }

}  // namespace

// The port list gets one item even if the port is empty, whereas a default map has no ports and so
// matches no port at all.
ConnectionMap::ConnectionMap(const QString& name, const QString& user, const QString& serverAddress,
                             const QString& qxPort)
    : mName(name), mUser(user), mServerAddress(serverAddress), mPorts{qxPort} {}

void ConnectionMap::addQXPort(const QString& port) {
  if (!mPorts.contains(port)) mPorts << port;
}

// "0001" gives "0001Clients". The empty map gives an empty scope instead of a bare "Clients",
// which callers can test for.
QString ConnectionMap::scopeName() const { return mName.isEmpty() ? QString() : mName + QStringLiteral("Clients"); }

bool ConnectionMap::matchesServerAddress(const QString& user, const QString& serverAddress) const {
  return mUser == user && mServerAddress == serverAddress;
}

bool ConnectionMap::matchesQXPort(const QString& user, const QString& port) const {
  return mUser == user && mPorts.contains(port);
}

QString ConnectionMap::charset() const {
  const QString scope = scopeName();
  if (scope.isEmpty()) return QString();
  const QString value = Prefs::Value<QString>(Prefs::WS(scope, WORKSPACE_CHARSET), QString());
  return value == QLatin1String("none") ? QString() : value;
}

// Writes only the first port; the list's createXMLNode passes in a map with a single port each
// time.
QDomElement ConnectionMapXML::createXMLNode(QDomDocument& document) const {
  QDomElement element = document.createElement(TAG());
  AppendValue(document, element, NameTag(), map.name());
  AppendValue(document, element, UserTag(), map.user());
  AppendValue(document, element, ServerAddressTag(), map.serverAddress());
  const QStringList ports = map.qxPorts();
  AppendValue(document, element, PortTag(), ports.isEmpty() ? QString() : ports.first());
  return element;
}

void ConnectionMapXML::initFromXMLNode(const QDomElement& element) {
  const QString name = ReadValue(element, NameTag());
  const QString user = ReadValue(element, UserTag());
  const QString address = ReadValue(element, ServerAddressTag());
  const QString port = ReadValue(element, PortTag());
  // The emptied map has no name, which is how the list recognizes the entry and skips it.
  if (address.isEmpty()) {
    map = ConnectionMap();
    Report("Invalid entry in connectionmap.xml will be ignored:", name, address, port, user);
    return;
  }
  map = ConnectionMap(name, user, address, port);
}

// A map 0001 with ports A and B becomes two elements named 0001 that differ only in their port.
QDomElement ConnectionMapListXML::createXMLNode(QDomDocument& document) const {
  QDomElement element = document.createElement(TAG());
  element.setAttribute(QStringLiteral("varName"), varName());
  for (auto it = mMaps.cbegin(); it != mMaps.cend(); ++it) {
    const ConnectionMap& m = it.value();
    for (const QString& port : m.qxPorts())
      element.appendChild(
          ConnectionMapXML(ConnectionMap(m.name(), m.user(), m.serverAddress(), port)).createXMLNode(document));
  }
  return element;
}

// The first entry of a name fixes its user and address. A later one with the same pair only adds
// its port; one that differs is reported and dropped. Entries without a name are skipped, and a
// wrong root tag leaves the list empty.
void ConnectionMapListXML::initFromXMLNode(const QDomElement& element) {
  mMaps.clear();
  if (element.tagName() != TAG()) return;
  for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
    if (!node.isElement()) continue;
    ConnectionMapXML entry;
    entry.initFromXMLNode(node.toElement());
    const ConnectionMap read = entry.connectionMap();
    if (read.name().isEmpty()) continue;
    auto it = mMaps.find(read.name());
    if (it == mMaps.end()) {
      mMaps.insert(read.name(), read);
      continue;
    }
    const QString port = read.qxPorts().value(0);
    if (it->serverAddress() == read.serverAddress() && it->user() == read.user()) {
      it->addQXPort(port);
    } else {
      Report("Entry in connectionmap.xml conflicts with prior entry and will be discarded:", read.name(),
             read.serverAddress(), port, read.user());
    }
  }
}

void QXVConnectionMaps::Init() {
  EnsureRegistered();
  // A module unloaded since would be saved nowhere.
  if (sModuleLoaded && XMLManager::isModuleLoaded(QLatin1String(CONNECTIONMAPMODULE))) return;
  XMLManager::loadModule(XMLManager::configDir(), QLatin1String(CONNECTIONMAPFILENAME),
                         QLatin1String(CONNECTIONMAPMODULE), true);
  sModuleLoaded = true;
}

// Replaces the whole snapshot, so changes not yet saved are lost.
void QXVConnectionMaps::load() {
  mMaps.clear();
  Init();
  // The lower-case tag is the same text that varName() returns and createXMLNode writes as the
  // varName attribute; the two must stay equal. The created object is this function's to delete.
  XMLSerializable* object =
      XMLManager::createObject(QLatin1String(CONNECTIONMAPMODULE), ConnectionMapListXML::TAG().toLower());
  if (auto* list = dynamic_cast<ConnectionMapListXML*>(object)) mMaps = list->maps();
  delete object;
}

// Hands over the complete snapshot, not just what changed, so a load should come shortly before.
// The module is updated first and then saved.
void QXVConnectionMaps::save() const {
  Init();
  const ConnectionMapListXML list(mMaps);
  XMLManager::serializeObject(&list, QLatin1String(CONNECTIONMAPMODULE));
  XMLManager::saveModule(QLatin1String(CONNECTIONMAPMODULE));
}

namespace {

// Four digits are the minimum width: 1 gives 0001 and 10000 gives 10000. With 0001 and 0003 in one
// hash and 0002 in the other, the answer is 0004. Gaps are filled first, and the loop ends when
// the unsigned counter wraps to 0.
QString FirstFreeName(const QHash<QString, ConnectionMap>& a, const QHash<QString, ConnectionMap>& b) {
  for (unsigned n = 1; n != 0; ++n) {
    const QString name = QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
    if (!a.contains(name) && !b.contains(name)) return name;
  }
  return QString();
}

}  // namespace

QString QXVConnectionMaps::CreateName() {
  QXVConnectionMaps store;
  store.load();
  return FirstFreeName(store.maps(), {});
}

// QHash has no fixed order, so if several maps match, which one is returned is not defined. The
// result is a copy; changing it leaves the store as it was.
ConnectionMap QXVConnectionMaps::findByServerAddress(const QString& user, const QString& serverAddress) const {
  for (const ConnectionMap& m : mMaps)
    if (m.matchesServerAddress(user, serverAddress)) return m;
  return ConnectionMap();
}

ConnectionMap QXVConnectionMaps::findByQXPort(const QString& user, const QString& port) const {
  for (const ConnectionMap& m : mMaps)
    if (m.matchesQXPort(user, port)) return m;
  return ConnectionMap();
}

// A known port wins over a known address. If the port is known at this address nothing changes; if
// the address is known, its map gains the port; otherwise a new map is made. The caller must save.
ConnectionMap QXVConnectionMaps::updateConnection(const QString& user, const QString& serverAddress,
                                                  const QString& port) {
  ConnectionMap r = findByQXPort(user, port);
  if (!r.name().isEmpty()) {
    if (r.serverAddress() == serverAddress) return r;
    // The port now leads to another server. The map keeps its name, and with it the settings
    // scope, but the other ports are dropped, as they were recorded for the old address. The
    // returned r still holds the old address.
    mMaps.insert(r.name(), ConnectionMap(r.name(), user, serverAddress, port));
    return r;
  }
  r = findByServerAddress(user, serverAddress);
  if (r.name().isEmpty()) {
    // Free in the file and in this store too: a map made here but not yet
    // saved would otherwise be overwritten by the next new server.
    QXVConnectionMaps stored;
    stored.load();
    const ConnectionMap made(FirstFreeName(stored.maps(), mMaps), user, serverAddress, port);
    mMaps.insert(made.name(), made);
    return made;
  }
  // r is a copy, so the port is added through the hash; the returned r lacks it.
  mMaps[r.name()].addQXPort(port);
  return r;
}

namespace {

// Matches by user and port text alone, so no server is asked for its address.
ConnectionMap FoundFor(const Op::Configuration& configuration) {
  QXVConnectionMaps store;
  store.load();
  return store.findByQXPort(configuration.user(), configuration.port());
}

}  // namespace

// Without a map, or with no stored set, the configuration keeps the character set it has.
void QXVConnectionMaps::SetCharset(Op::Configuration* configuration) {
  if (!configuration) return;
  const QString charset = FoundFor(*configuration).charset();
  if (!charset.isEmpty()) configuration->setCharset(charset);
}

QString QXVConnectionMaps::ScopeName(const Op::Configuration& configuration) {
  return FoundFor(configuration).scopeName();
}

bool QXVConnectionMaps::IsConfigurationMapped(const Op::Configuration& configuration) {
  return !FoundFor(configuration).name().isEmpty();
}

}  // namespace Shell
