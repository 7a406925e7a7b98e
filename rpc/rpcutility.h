// RpcUtility: the SSL credential utilities of the server's command line:
// generate the key and certificate of the SSL directory, or print the
// fingerprint of its key. Stateless; one call at a time.

#ifndef QX_RPC_RPCUTILITY_H
#define QX_RPC_RPCUTILITY_H

class Error;

enum RpcUtilityType {
  RpcUtilityGenerate = 1,     // new key and certificate in QXSSLDIR
  RpcUtilityFingerprint = 2,  // "Fingerprint: ..." on standard output
};

class RpcUtility {
 public:
  static void Generate(RpcUtilityType type, Error* e);
};

#endif
