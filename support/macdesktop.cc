/*
 * Finds the executable of an application bundle on disk and writes the AppleScript that runs a
 * command in Terminal. For a bundle, the path is resolved, its Info.plist read whole, and the name
 * PlistString finds there joined to the executable directory. The script is built in the caller's
 * buffer, with AppendLiteral quoting the command. Nothing is kept between calls.
 */
#include "support/macdesktop.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

// The bundle layout: Contents/Info.plist names the executable that lives
// in Contents/MacOS.
const char kInfoPlist[] = "/Contents/Info.plist";
const char kExecutableDir[] = "/Contents/MacOS/";
const char kExecutableKey[] = "<key>CFBundleExecutable</key>";

// The input a"b comes out as "a\"b", outer quotes included; unescaped, the inner quote would end
// the literal early.
void AppendLiteral(const char* s, StrBuf& out) {
  out.Append("\"");
  for (; *s; ++s) {
    if (*s == '\\' || *s == '"') out.Extend('\\');
    out.Extend(*s);
  }
  out.Append("\"");
}

// The text of the first <string> element after the key, or empty.
std::string PlistString(const std::string& plist, const char* key) {
  size_t k = plist.find(key);
  if (k == std::string::npos) return std::string();
  // Only white space may separate key and element. A value of another type gives an empty result,
  // not a later <string> that belongs to another key.
  k = plist.find_first_not_of(" \t\r\n", k + std::strlen(key));
  static const char kOpen[] = "<string>";
  if (k == std::string::npos || plist.compare(k, sizeof kOpen - 1, kOpen) != 0) return std::string();
  k += sizeof kOpen - 1;
  const size_t end = plist.find("</string>", k);
  if (end == std::string::npos) return std::string();
  return plist.substr(k, end - k);
}

}  // namespace

extern "C" bool WindowServicesAvailable() { return false; }

extern "C" bool RunCommandInNewTerminal(const char*) { return false; }

extern "C" char* CreateFullPathToApplicationBundle(const char* path) {
  if (!path || !*path) return nullptr;
  char full[PATH_MAX];
  if (!realpath(path, full)) return nullptr;
  std::ifstream in(std::string(full) + kInfoPlist);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  const std::string name = PlistString(text.str(), kExecutableKey);
  if (name.empty()) return nullptr;
  const std::string exe = std::string(full) + kExecutableDir + name;
  struct stat st;
  if (stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  char* out = static_cast<char*>(std::malloc(exe.size() + 1));
  if (out) std::memcpy(out, exe.c_str(), exe.size() + 1);
  return out;
}

void TerminalScriptSource(const char* command, StrBuf& out) {
  out.Clear();
  // Asked before activate, which itself starts Terminal and would make the answer true every time.
  out.Append("tell application \"System Events\" to set wasRunning to (exists process \"Terminal\")\n");
  out.Append("tell application \"Terminal\"\n\tactivate\n\tif wasRunning then\n\t\tdo script ");
  AppendLiteral(command, out);
  out.Append("\n\telse\n\t\tdo script ");
  AppendLiteral(command, out);
  out.Append(" in window 1\n\tend if\nend tell\n");
}
