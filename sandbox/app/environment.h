// Launch::RunningEnvironment: one running sandbox as the init or start work
// leaves it for the broker loop: the launch directory and its environment
// lookup, the local server's command line, the ports, users and clients of
// both servers, the character sets, what the central server said, and the
// local stream. A value; the shared members share ownership.

#ifndef QX_SANDBOX_APP_ENVIRONMENT_H
#define QX_SANDBOX_APP_ENVIRONMENT_H

#include <memory>
#include <ostream>
#include <string>

#include "sandbox/launch/localserver.h"
#include "sandbox/pdict.h"
#include "sandbox/specinfo.h"

class Enviro;

namespace Launch {

struct RunningEnvironment {
  std::string m_launchCWD;
  std::shared_ptr<Enviro> m_enviro;
  QXDLaunchArgs m_qxdLaunchArgs;
  std::string m_brokerQXPort;
  std::string m_clientRootDirPath;
  std::string m_listPath;
  API::PUC m_central;
  API::PUC m_local;
  int m_qxcharset = -2;
  int m_qxcmdcharset = -2;
  API::PDict m_centralInfo;
  API::PDict m_centralUser;
  API::PDict m_centralClient;
  std::string m_localStreamDPath;
  int m_branchType = 2;
};

std::ostream& operator<<(std::ostream& out, const RunningEnvironment& re);

}  // namespace Launch

#endif
