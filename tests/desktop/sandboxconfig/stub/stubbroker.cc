// A stand-in for the broker program in the executor's tests. It reads what
// to do from files in the folder it was started from (the test links it in
// as "qxsandbox"): it appends its arguments to "log" and its process id to
// "pids", sleeps the seconds in "sleep", prints "stdout" and "stderr", and
// exits with the code in "exit" (0 without one; a negative one: killed by
// that signal). A file of the same name
// with "-" and the first argument appended ("sleep-init") wins for runs of
// that mode word.

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string Read(const std::string& path, bool* found = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (found) *found = static_cast<bool>(in);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  const size_t slash = self.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);

  {
    std::ofstream log(dir + "/log", std::ios::app);
    for (int i = 1; i < argc; ++i) log << (i > 1 ? " " : "") << argv[i];
    log << "\n";
    std::ofstream(dir + "/pids", std::ios::app) << getpid() << "\n";
  }
  const std::string mode = argc > 1 ? argv[1] : "";
  const auto setting = [&](const std::string& name, bool* found) {
    bool own = false;
    const std::string text = Read(dir + "/" + name + "-" + mode, &own);
    if (own) {
      *found = true;
      return text;
    }
    return Read(dir + "/" + name, found);
  };
  bool found = false;
  const std::string pause = setting("sleep", &found);
  if (found) sleep(static_cast<unsigned>(std::stoi(pause)));
  std::cout << setting("stdout", &found);
  std::cerr << setting("stderr", &found);
  found = false;
  const std::string code = setting("exit", &found);
  const int status = found ? std::stoi(code) : 0;
  if (status < 0) {
    std::cout.flush();
    kill(getpid(), -status);
  }
  return status;
}
