// What names one server connection of the desktop program: port, user,
// client workspace and character set, with the text forms stored in the
// settings and shown to users, and the defaults of the client library's
// environment and configuration files. Contexts and connections are keyed
// by it (operator< is the key order). A value whose shared block is copied
// on write; copies may go to other threads, one instance is written by one
// thread at a time.

#ifndef QX_DESKTOP_OP_CONFIGURATION_H
#define QX_DESKTOP_OP_CONFIGURATION_H

#include <QMetaType>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

class QTextStream;

namespace Op {

// The client name a connection sends when its configuration has none.
extern const QString UNSET_CLIENT;

class ConfigurationData : public QSharedData {
 public:
  QString port;
  QString user;
  QString charset;
  QString client;
};

class Configuration {
 public:
  Configuration();
  // Parses a serialized form ("port, user[, client]"); see
  // CreateFromSerializedString for the checked form.
  explicit Configuration(const QString& serialized);

  QString port() const { return d->port; }
  QString user() const { return d->user; }
  QString client() const { return d->client; }
  QString charset() const { return d->charset; }
  // Setters store a null string for an empty one.
  void setPort(const QString& port);     // trimmed
  void setUser(const QString& user);     // blanks become "_"
  void setClient(const QString& client); // blanks become "_"
  void setCharset(const QString& charset);
  void clear();

  bool isEmpty() const;
  bool clientUnset() const { return d->client.isEmpty(); }
  static QString UnsetClient() { return UNSET_CLIENT; }

  bool isEqual(const Configuration& other, bool ignoreCharset) const;
  bool operator==(const Configuration& other) const { return isEqual(other, false); }
  bool operator!=(const Configuration& other) const { return !isEqual(other, false); }
  bool operator<(const Configuration& other) const;

  // "%" "," and " " of a name as %25, %2C and %20, and back.
  static QString EscapeName(const QString& name);
  static QString DeEscapeName(const QString& name);
  // "port, user[, client]", escaped; empty without port and user.
  QString serializedString() const;
  // "port, user[, charset]", escaped.
  QString adminString() const;
  // For display: "port,  user" and "client,  port,  user".
  QString portUserString() const;
  QString clientPortUserString() const;

  static Configuration CreateFromSerializedString(const QString& text);
  static Configuration CreateFromAdminString(const QString& text);
  // -p, -u, -c and -C, glued to their value or followed by it.
  static Configuration CreateFromArgumentList(const QStringList& args);
  // What the client library's environment and configuration files give.
  static Configuration DefaultConfiguration();
  // The same for the configuration file of a place: a folder (whose own
  // file is required when mustBeInDirectory) or the file itself. Empty when
  // no configuration file applies.
  static Configuration DefaultConfiguration(const QString& path, bool mustBeInDirectory);
  static QString GetMergePath();
  static QString GetDiffPath();

  // Makes this the client library's stored default connection.
  void copyToWindowsRegistry() const;

  static int MetaTypeID;

 private:
  QSharedDataPointer<ConfigurationData> d;
};

// user, client, port and charset in columns of 4, 16 and 14, left-aligned.
QTextStream& operator<<(QTextStream& stream, const Configuration& configuration);

}  // namespace Op

Q_DECLARE_METATYPE(Op::Configuration)

#endif
