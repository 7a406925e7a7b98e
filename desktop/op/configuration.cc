#include "desktop/op/configuration.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegExp>
#include <QTextStream>
#include <cstdlib>

#include "client/clientapi.h"
#include "support/enviro.h"
#include "support/error.h"

namespace Op {

const QString UNSET_CLIENT = QStringLiteral("_____CLIENT_UNSET_____");

int Configuration::MetaTypeID = qRegisterMetaType<Configuration>("Op::Configuration");

namespace {

QString orNull(const QString& s) { return s.isEmpty() ? QString() : s; }

QString local(const StrPtr& s) { return QString::fromLocal8Bit(s.Text(), s.Length()); }

QString local(const char* s) { return s ? QString::fromLocal8Bit(s) : QString(); }

// Port, user, charset and client as the client library finds them for its
// current directory.
Configuration fromLibrary(ClientApi& api, Enviro& enviro) {
  enviro.Config(api.GetCwd());
  Configuration c;
  const QString port = local(api.GetPort());
  if (!port.isEmpty()) c.setPort(port);
  const QString user = local(api.GetUser());
  if (!user.isEmpty()) c.setUser(user);
  const QString charset = local(api.GetCharset());
  if (!charset.isEmpty()) c.setCharset(charset);
  // Not the library's default client name, which comes from the host.
  if (const char* client = enviro.Get("QXCLIENT")) c.setClient(local(client));
  return c;
}

QString program(const char* qxVariable, const char* variable) {
  Enviro enviro;
  if (const char* value = enviro.Get(qxVariable)) return local(value);
  return local(std::getenv(variable));
}

}  // namespace

Configuration::Configuration() : d(new ConfigurationData) {}

Configuration::Configuration(const QString& serialized) : d(new ConfigurationData) {
  QRegExp three(QStringLiteral("(\\S+),\\s*(\\S+),\\s*(\\S+)$"));
  QRegExp two(QStringLiteral("(\\S+),\\s*(\\S+)$"));
  if (three.indexIn(serialized, 0) != -1) {
    d->port = DeEscapeName(three.cap(1));
    d->user = DeEscapeName(three.cap(2));
    d->client = DeEscapeName(three.cap(3));
  } else if (two.indexIn(serialized, 0) != -1) {
    d->port = DeEscapeName(two.cap(1));
    d->user = DeEscapeName(two.cap(2));
  } else {
    qDebug() << "Cannot parse configuration, corrupt prefs/settings: " << serialized;
  }
}

void Configuration::setPort(const QString& port) { d->port = orNull(port.trimmed()); }

void Configuration::setUser(const QString& user) {
  QString s = user;
  d->user = orNull(s.replace(QLatin1Char(' '), QLatin1Char('_')));
}

void Configuration::setClient(const QString& client) {
  QString s = client;
  d->client = orNull(s.replace(QLatin1Char(' '), QLatin1Char('_')));
}

void Configuration::setCharset(const QString& charset) { d->charset = orNull(charset); }

void Configuration::clear() {
  if (!d->port.isNull()) d->port = QString();
  if (!d->user.isNull()) d->user = QString();
  if (!d->client.isNull()) d->client = QString();
  if (!d->charset.isNull()) d->charset = QString();
}

bool Configuration::isEmpty() const {
  return d->port.isEmpty() && d->user.isEmpty() && d->client.isEmpty() && d->charset.isEmpty();
}

bool Configuration::isEqual(const Configuration& other, bool ignoreCharset) const {
  return d->port == other.d->port && d->user == other.d->user && d->client == other.d->client &&
         (ignoreCharset || d->charset == other.d->charset);
}

bool Configuration::operator<(const Configuration& other) const {
  if (d->port != other.d->port) return d->port < other.d->port;
  if (d->user != other.d->user) return d->user < other.d->user;
  if (d->client != other.d->client) return d->client < other.d->client;
  return d->charset < other.d->charset;
}

QString Configuration::EscapeName(const QString& name) {
  QString s = name;
  return s.replace(QLatin1String("%"), QLatin1String("%25"))
      .replace(QLatin1String(","), QLatin1String("%2C"))
      .replace(QLatin1String(" "), QLatin1String("%20"));
}

QString Configuration::DeEscapeName(const QString& name) {
  QString s = name;
  return s.replace(QLatin1String("%20"), QLatin1String(" "))
      .replace(QLatin1String("%2C"), QLatin1String(","))
      .replace(QLatin1String("%25"), QLatin1String("%"));
}

QString Configuration::serializedString() const {
  if (d->port.isEmpty() && d->user.isEmpty()) return QString();
  QString s = EscapeName(d->port) + QLatin1String(", ") + EscapeName(d->user);
  if (!d->client.isEmpty()) s += QLatin1String(", ") + EscapeName(d->client);
  return s;
}

QString Configuration::adminString() const {
  if (d->port.isEmpty() && d->user.isEmpty()) return QString();
  QString s = EscapeName(d->port) + QLatin1String(", ") + EscapeName(d->user);
  if (!d->charset.isEmpty()) s += QLatin1String(", ") + EscapeName(d->charset);
  return s;
}

QString Configuration::portUserString() const {
  if (d->port.isEmpty() && d->user.isEmpty()) return QString();
  return d->port + QLatin1String(",  ") + d->user;
}

QString Configuration::clientPortUserString() const {
  if (d->client.isEmpty()) return portUserString();
  return d->client + QLatin1String(",  ") + portUserString();
}

Configuration Configuration::CreateFromSerializedString(const QString& text) {
  if (text.isEmpty() || text.startsWith(QLatin1Char(','))) return DefaultConfiguration();
  return Configuration(text);
}

Configuration Configuration::CreateFromAdminString(const QString& text) {
  if (text.isEmpty() || text.startsWith(QLatin1Char(','))) return DefaultConfiguration();
  Configuration c(text);
  c.setCharset(c.client());
  c.d->client = QString();
  return c;
}

Configuration Configuration::CreateFromArgumentList(const QStringList& args) {
  typedef void (Configuration::*Setter)(const QString&);
  static const struct {
    const char* flag;
    Setter set;
  } kOptions[] = {{"-p", &Configuration::setPort},
                  {"-u", &Configuration::setUser},
                  {"-c", &Configuration::setClient},
                  {"-C", &Configuration::setCharset}};
  Configuration c;
  for (int i = 0; i < args.size(); ++i) {
    const QString arg = args[i];
    for (const auto& option : kOptions) {
      if (!arg.startsWith(QLatin1String(option.flag))) continue;
      QString value = arg.mid(2);
      if (value.isEmpty() && i + 1 < args.size() && !args[i + 1].startsWith(QLatin1Char('-')))
        value = args[++i];
      (c.*option.set)(value);
    }
  }
  return c;
}

Configuration Configuration::DefaultConfiguration() {
  ClientApi api;
  Enviro enviro;
  return fromLibrary(api, enviro);
}

Configuration Configuration::DefaultConfiguration(const QString& path, bool mustBeInDirectory) {
  Enviro enviro;
  const QString configName = local(enviro.Get("QXCONFIG"));
  if (configName.isEmpty()) return Configuration();
  const QFileInfo place(path);
  QString cwd;
  if (place.isDir()) {
    if (mustBeInDirectory) {
      const QString file =
          path + (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + configName;
      if (!QFileInfo(file).isFile()) return Configuration();
    }
    cwd = path;
  } else {
    if (!place.isFile() || place.fileName() != configName) return Configuration();
    cwd = place.absolutePath();
  }
  ClientApi api;
  api.SetCwd(cwd.toLocal8Bit().constData());
  return fromLibrary(api, enviro);
}

QString Configuration::GetMergePath() { return program("QXMERGE", "MERGE"); }
QString Configuration::GetDiffPath() { return program("QXDIFF", "DIFF"); }

void Configuration::copyToWindowsRegistry() const {
  // Out of the environment, the variables no longer hide what is defined
  // (an empty value there would hide it as well as any other).
  for (const char* var : {"QXPORT", "QXCLIENT", "QXUSER", "QXCHARSET"}) ::unsetenv(var);
  ClientApi api;
  Error e;
  api.DefinePort(d->port.toLocal8Bit().constData(), &e);
  api.DefineUser(d->user.toLocal8Bit().constData(), &e);
  api.DefineClient(d->client.toLocal8Bit().constData(), &e);
  api.DefineCharset(d->charset.toLocal8Bit().constData(), &e);
}

QTextStream& operator<<(QTextStream& stream, const Configuration& c) {
  stream.setFieldAlignment(QTextStream::AlignLeft);
  stream.setFieldWidth(4);
  stream << c.user();
  stream.setFieldWidth(16);
  stream << c.client();
  stream.setFieldWidth(14);
  stream << c.port();
  stream.setFieldWidth(0);
  stream << c.charset();
  return stream;
}

}  // namespace Op
