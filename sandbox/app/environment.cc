#include "sandbox/app/environment.h"

#include "sandbox/strops.h"

namespace Launch {

std::ostream& operator<<(std::ostream& out, const RunningEnvironment& re) {
  using API::StrOps::QuoteIfBlank;
  out << "re.m_launchCWD        : " << QuoteIfBlank(re.m_launchCWD) << "\n"
      << "re.m_brokerQXPort     : " << QuoteIfBlank(re.m_brokerQXPort) << "\n"
      << "re.m_clientRootDirPath: " << QuoteIfBlank(re.m_clientRootDirPath) << "\n"
      << "re.m_listPath         : " << QuoteIfBlank(re.m_listPath) << "\n"
      << "re.m_central          : " << re.m_central << "\n"
      << "re.m_local            : " << re.m_local << "\n"
      << "re.m_qxcharset        : " << re.m_qxcharset << "\n"
      << "re.m_qxcmdcharset     : " << re.m_qxcmdcharset << "\n"
      << "re.m_localStreamDPath : " << re.m_localStreamDPath << "\n"
      << "re.m_branchType       : " << re.m_branchType << "\n"
      << "re.m_qxdLaunchArgs    : \n"
      << re.m_qxdLaunchArgs
      << "re.m_centralInfo      : " << static_cast<const void*>(re.m_centralInfo.get()) << "\n"
      << "re.m_centralUser      : " << static_cast<const void*>(re.m_centralUser.get()) << "\n"
      << "re.m_centralClient    : " << static_cast<const void*>(re.m_centralClient.get()) << "\n";
  return out;
}

}  // namespace Launch
