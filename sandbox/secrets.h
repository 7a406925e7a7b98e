// The sandbox's own credentials: the password of the local server's service
// user and the secret that trigger callbacks present to the broker. Kept in
// "<sandbox root>/qxsandbox.secrets", owner-only, never holding anything of
// the user's; written whole or not at all.

#ifndef QX_SANDBOX_SECRETS_H
#define QX_SANDBOX_SECRETS_H

#include <string>

namespace Sand {

struct Secrets {
  std::string servicePassword;
  std::string triggerSecret;
};

std::string SecretsPath(const std::string& root);

// Fresh unguessable values; throws PError when the kernel gives no
// randomness.
Secrets MakeSecrets();
// So many fresh random bytes in hex; throws PError (naming what they were
// for) when the kernel gives no randomness.
std::string RandomHex(int bytes, const char* what);

// Both throw PError. Neither follows a link at the file's name.
void WriteSecrets(const std::string& root, const Secrets& secrets);
Secrets ReadSecrets(const std::string& root);

// Takes as long whatever prefix the two share.
bool SecretEquals(const std::string& a, const std::string& b);

}  // namespace Sand

#endif
