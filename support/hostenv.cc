#include "support/hostenv.h"

#include <cerrno>
#include <climits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "support/enviro.h"

namespace {

// The Enviro to consult: the caller's, or a temporary one for the call.
class EnvFor {
 public:
  explicit EnvFor(Enviro* given) : env(given) {
    if (!env) {
      own.reset(new Enviro);
      env = own.get();
    }
  }
  Enviro* operator->() const { return env; }

 private:
  std::unique_ptr<Enviro> own;
  Enviro* env;
};

// Size of the first area getcwd is given; longer paths get a larger one.
const size_t kCwdArea = 256;

bool PasswdEntry(struct passwd& pw, std::vector<char>& buf) {
  struct passwd* res = nullptr;
  buf.resize(4096);
  for (;;) {
    int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    return rc == 0 && res;
  }
}

}  // namespace

bool HostEnv::GetHost(StrBuf& buf) {
  char area[HOST_NAME_MAX + 1] = {};
  if (gethostname(area, sizeof area - 1) != 0) {
    buf.Set("");
    return false;
  }
  buf.Set(area);
  return true;
}

bool HostEnv::GetUid(int& uid) {
  struct passwd pw;
  std::vector<char> area;
  if (!PasswdEntry(pw, area)) return false;
  uid = static_cast<int>(pw.pw_uid);
  return true;
}

bool HostEnv::GetUser(StrBuf& buf, Enviro* env) {
  EnvFor e(env);
  if (const char* user = e->Get("USER")) {
    buf.Set(user);
    return true;
  }
  struct passwd pw;
  std::vector<char> area;
  if (!PasswdEntry(pw, area)) return false;
  buf.Set(pw.pw_name);
  return true;
}

bool HostEnv::GetCwd(StrBuf& buf, Enviro* env) {
  EnvFor e(env);
  // PWD keeps a shell's links in the name, but it is only the shell's word:
  // a program may have moved since (a chdir, a child started elsewhere) and
  // left it behind. It stands in only for the folder the process is in.
  const char* pwd = e->Get("PWD");
  struct stat named, here;
  if (pwd && pwd[0] == '/' && stat(pwd, &named) == 0 && stat(".", &here) == 0 &&
      named.st_dev == here.st_dev && named.st_ino == here.st_ino) {
    buf.Set(pwd);
    return true;
  }
  std::vector<char> area(kCwdArea);
  while (!getcwd(area.data(), area.size())) {
    if (errno != ERANGE || area.size() >= (1u << 20)) {
      buf.Set("");
      return false;
    }
    area.resize(area.size() * 2);
  }
  buf.Set(area.data());
  return true;
}

bool HostEnv::GetHomeName(const StrPtr& fileName, StrBuf& buf, Enviro* env, const char* varName) {
  EnvFor e(env);
  if (const char* v = e->Get(varName)) {
    buf.Set(v);
  } else if (const char* home = e->Get("HOME")) {
    buf.Set(home);
    buf << "/." << fileName;
  }
  return buf.Length() > 0;
}

bool HostEnv::GetTicketFile(StrBuf& buf, Enviro* env) {
  return GetHomeName(StrRef("qxtickets"), buf, env, "QXTICKETS");
}

bool HostEnv::GetTrustFile(StrBuf& buf, Enviro* env) {
  return GetHomeName(StrRef("qxtrust"), buf, env, "QXTRUST");
}
