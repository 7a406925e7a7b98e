// Connection maps: a short stable name (0001, 0002, ...) for each server
// and user, shared by every port string that reaches that server as that
// user; the name followed by "Clients" is the server's settings scope. The
// maps live in "connectionmap.xml", one "ConnectionMap" element for each
// port of a map. A store is a snapshot: load, change, save. GUI thread only.

#ifndef QX_DESKTOP_SHELL_CONNECTIONMAP_H
#define QX_DESKTOP_SHELL_CONNECTIONMAP_H

#include <QHash>
#include <QString>
#include <QStringList>

#include "desktop/settings/xmlserializable.h"

namespace Op {
class Configuration;
}

namespace Shell {

extern const char* const CONNECTIONMAPMODULE;
extern const char* const CONNECTIONMAPFILENAME;
// The character set of a server, in its scope's settings.
extern const char* const WORKSPACE_CHARSET;

class ConnectionMap {
 public:
  // The empty map stands for none found.
  ConnectionMap() = default;
  ConnectionMap(const QString& name, const QString& user, const QString& serverAddress, const QString& qxPort);

  QString name() const { return mName; }
  QString user() const { return mUser; }
  QString serverAddress() const { return mServerAddress; }
  QStringList qxPorts() const { return mPorts; }
  void addQXPort(const QString& port);
  QString scopeName() const;
  // Exact comparisons.
  bool matchesServerAddress(const QString& user, const QString& serverAddress) const;
  bool matchesQXPort(const QString& user, const QString& port) const;
  // Empty for none, and for "none".
  QString charset() const;

 private:
  QString mName;
  QString mUser;
  QString mServerAddress;
  QStringList mPorts;
};

class ConnectionMapXML : public XMLSerializable {
 public:
  ConnectionMapXML() = default;
  explicit ConnectionMapXML(const ConnectionMap& map) : map(map) {}
  ~ConnectionMapXML() override = default;

  QDomElement createXMLNode(QDomDocument& document) const override;
  // An entry without a server address leaves the map empty, reported.
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return TAG(); }
  QString varName() const override { return TAG().toLower(); }
  static QString TAG() { return QStringLiteral("ConnectionMap"); }
  static QString Tag() { return TAG(); }

  ConnectionMap connectionMap() const { return map; }

 private:
  ConnectionMap map;
};

class ConnectionMapListXML : public XMLSerializable {
 public:
  ConnectionMapListXML() = default;
  explicit ConnectionMapListXML(const QHash<QString, ConnectionMap>& maps) : mMaps(maps) {}
  ~ConnectionMapListXML() override = default;

  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return TAG(); }
  QString varName() const override { return TAG().toLower(); }
  static QString TAG() { return QStringLiteral("ConnectionMapList"); }
  static QString Tag() { return TAG(); }

  QHash<QString, ConnectionMap> maps() const { return mMaps; }

 private:
  QHash<QString, ConnectionMap> mMaps;
};

class QXVConnectionMaps {
 public:
  // Reads the file once a process.
  static void Init();
  void load();
  void save() const;
  QHash<QString, ConnectionMap> maps() const { return mMaps; }

  // The first name free in the stored maps; empty when none is left.
  static QString CreateName();
  ConnectionMap findByServerAddress(const QString& user, const QString& serverAddress) const;
  ConnectionMap findByQXPort(const QString& user, const QString& port) const;
  // Records the connection; the answer's name is the connection's map.
  ConnectionMap updateConnection(const QString& user, const QString& serverAddress, const QString& port);

  static void SetCharset(Op::Configuration* configuration);
  static QString ScopeName(const Op::Configuration& configuration);
  static bool IsConfigurationMapped(const Op::Configuration& configuration);

 private:
  QHash<QString, ConnectionMap> mMaps;
};

}  // namespace Shell

#endif
