// The TLS credentials of a test program's scripted peers. The server side's
// TLS context is made once per process from the first credentials it
// meets, so every test shares one set, made on first use in a scratch
// folder and removed at exit; fingerprint stays empty when making it
// failed.

#ifndef QX_TESTS_CLIENT_TESTUTIL_SSL_H
#define QX_TESTS_CLIENT_TESTUTIL_SSL_H

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "net/netsslcredentials.h"
#include "support/error.h"
#include "tests/support/scratch_dir.h"

struct SharedSslCredentials {
  static const SharedSslCredentials& Get() {
    static SharedSslCredentials shared;
    return shared;
  }

  ScratchDir home;
  std::string dir, fingerprint;

 private:
  SharedSslCredentials() : dir(home / "ssl") {
    EnvGuard keep({"QXSSLDIR"});
    if (mkdir(dir.c_str(), 0700) != 0) return;
    setenv("QXSSLDIR", dir.c_str(), 1);
    NetSslCredentials creds;
    Error e;
    creds.GenerateCredentials(&e);
    creds.ReadCredentials(&e);
    if (!e.Test()) fingerprint = creds.GetFingerprint()->Text();
  }
};

#endif
