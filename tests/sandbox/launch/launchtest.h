// Helpers of the launcher's tests: small programs written as shell scripts,
// a folder holding the built qxd under the name the launcher looks for, and
// errors and files as text.

#ifndef QX_TESTS_SANDBOX_LAUNCH_LAUNCHTEST_H
#define QX_TESTS_SANDBOX_LAUNCH_LAUNCHTEST_H

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "sandbox/err.h"
#include "sandbox/print.h"
#include "support/error.h"
#include "support/strdict.h"
#include "tests/client/testutil_peer.h"

// An executable shell script at path.
inline std::string WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
  return path;
}

// The built qxd as <dir>/qxsandbox-qxd.
inline std::string LinkServer(const std::string& dir) {
  mkdir(dir.c_str(), 0700);
  std::string path = dir + "/qxsandbox-qxd";
  if (symlink(QXD_PROGRAM, path.c_str()) != 0) return "";
  return path;
}

inline std::string ErrText(const Error& e) { return API::Util::ErrorText(e); }
inline std::string ErrText(const PError& e) { return e ? API::Util::ErrorText(*e) : "<none>"; }

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A message of the severity and text in the variables a server sends it in.
inline ScriptedPeer::Vars MessageVars(int severity, const char* text) {
  ErrorId id = {ErrorCode(severity, 0, 0, 13, 999), text};
  Error e;
  e.Set(id);
  StrBufDict d;
  e.Marshall1(d);
  ScriptedPeer::Vars v;
  StrRef var, val;
  for (int i = 0; d.GetVar(i, var, val); i++)
    v.push_back({std::string(var.Text(), var.Length()), std::string(val.Text(), val.Length())});
  return v;
}

#endif
