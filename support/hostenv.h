// HostEnv: the host name, the user, the current directory and the default
// ticket and trust files, each from the configuration variables of an
// Enviro first and the operating system second. Stateless; a null Enviro
// means a temporary one made for the call (environment and preferences).

#ifndef QX_SUPPORT_HOSTENV_H
#define QX_SUPPORT_HOSTENV_H

#include "support/strbuf.h"

class Enviro;

class HostEnv {
 public:
  // The machine's host name; false (buffer empty) when it cannot be had.
  static bool GetHost(StrBuf& buf);
  // The user id of the user database entry for the real user id.
  static bool GetUid(int& uid);
  // USER, else the login name of the real user id; false (buffer
  // unchanged) when neither exists.
  static bool GetUser(StrBuf& buf, Enviro* env = nullptr);
  // PWD (a shell's logical directory) when it names the folder the
  // process is in, else the process's working directory; false (buffer
  // empty) only when neither can be had.
  static bool GetCwd(StrBuf& buf, Enviro* env = nullptr);
  // The variable's value, else HOME + "/." + fileName, else the buffer as
  // it was; whether the buffer is then non-empty.
  static bool GetHomeName(const StrPtr& fileName, StrBuf& buf, Enviro* env, const char* varName);
  static bool GetTicketFile(StrBuf& buf, Enviro* env = nullptr);
  static bool GetTrustFile(StrBuf& buf, Enviro* env = nullptr);
};

#endif
