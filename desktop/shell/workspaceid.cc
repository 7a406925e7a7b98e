#include "desktop/shell/workspaceid.h"

#include <cstring>

#include "desktop/gui/connectionchecker.h"
#include "desktop/op/configuration.h"
#include "desktop/op/infosniffer.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/connectionmap.h"

namespace Shell {

QString WorkspaceScopeName::serverAddressFromConfiguration(const Op::Configuration& configuration) const {
  QString address = Op::InfoSniffer::PortStringToServerAddress(configuration.port());
  if (!address.isEmpty()) return address;
  if (Platform::RunningInQXV()) {
    QXVConnectionMaps maps;
    maps.load();
    address = maps.findByQXPort(configuration.user(), configuration.port()).serverAddress();
    if (!address.isEmpty()) return address;
  }
  Op::Configuration portOnly;
  portOnly.setPort(configuration.port());
  Gui::ConnectionChecker checker(portOnly);
  checker.check();
  return Op::InfoSniffer::PortStringToServerAddress(configuration.port());
}

WorkspaceScopeName::WorkspaceScopeName(const Op::Configuration& configuration) {
  const QString address = serverAddressFromConfiguration(configuration);
  if (address.isEmpty()) return;
  QXVConnectionMaps maps;
  maps.load();
  if (maps.findByQXPort(configuration.user(), configuration.port()).serverAddress().isEmpty())
    mNewConnection = true;
  const ConnectionMap map = maps.updateConnection(configuration.user(), address, configuration.port());
  maps.save();
  mName = map.scopeName().toUtf8();
}

WorkspaceId::WorkspaceId(const Op::Configuration& configuration) {
  if (configuration.port().isEmpty() && configuration.user().isEmpty() && configuration.client().isEmpty()) return;
  QString text = configuration.user() + QLatin1Char('@') + configuration.port();
  if (!configuration.client().isEmpty()) text += QLatin1Char('/') + configuration.client();
  mId = text.toUtf8();
}

// Through the configuration the references open, so a request finds the
// workspace registered for it (blanks and an empty client as there).
WorkspaceId WorkspaceId::FromReferenceParts(const QString& user, const QString& magic) {
  Op::Configuration configuration;
  configuration.setPort(magic);
  configuration.setUser(user);
  return WorkspaceId(configuration);
}

WorkspaceId WorkspaceId::FromReferenceParts(const QString& user, const QString& magic, const QString& workspace) {
  Op::Configuration configuration;
  configuration.setPort(magic);
  configuration.setUser(user);
  configuration.setClient(workspace);
  return WorkspaceId(configuration);
}

bool operator<(const WorkspaceId& a, const WorkspaceId& b) {
  const int common = qMin(a.mId.size(), b.mId.size());
  const int c = std::memcmp(a.mId.constData(), b.mId.constData(), static_cast<size_t>(common));
  if (c != 0) return c < 0;
  return a.mId.size() < b.mId.size();
}

}  // namespace Shell
