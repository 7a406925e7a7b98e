/*
 * Generates or reads SSL credentials, with a new credentials object for each call.
 */
#include "rpc/rpcutility.h"

#include <cstdio>

#include "net/netsslcredentials.h"
#include "support/error.h"

void RpcUtility::Generate(RpcUtilityType type, Error* e) {
  NetSslCredentials creds;
  if (type == RpcUtilityGenerate) {
    creds.GenerateCredentials(e);
  } else if (type == RpcUtilityFingerprint) {
    creds.ReadCredentials(e);
    // A failed read or an empty fingerprint prints nothing.
    if (!e->Test() && creds.GetFingerprint()->Length()) {
      std::printf("Fingerprint: %s\n", creds.GetFingerprint()->Text());
      std::fflush(stdout);
    }
  }
}
