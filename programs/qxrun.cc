// qxrun: the command-line client. It runs one command, on the project's
// client library, for a user at a terminal and for the tests alike. Output
// goes to standard output, errors to standard error; prompts are answered
// with the lines of a file and forms are written to and read from files.
// Exits 1 when the command reported a failure (warnings alone leave 0), 2
// on bad usage of qxrun itself or a file given to -a, -i or -f that cannot
// be read.
//
//   qxrun -p port -u user -c client [-d dir] [-t] [-l level] [-v var]
//         [-a answers] [-i input] [-o formOut] [-f formIn] [-s] command [args...]
//
//   -t  tagged output      -a  prompt answers, one per line
//   -l  the client protocol level to announce
//   -v  a protocol variable to announce, with an empty value (repeatable)
//   -i  standard input of the command (spec -i)
//   -o  a form the server gives to edit is copied here
//   -f  ... and replaced by this file's content
//   -s  announce a client that knows streams
//
// A character set in QXCHARSET makes it a Unicode client in that set, with
// names, forms and output in QXCOMMANDCHARSET when that is set.
//
// Relative names are taken in the folder it runs in, spelled as -d names
// it or as a shell's PWD does when that names the same folder, so that a
// workspace reached through a link keeps the link in its names; when that
// spelling and the folder's real path differ, the one the workspace's root
// (or an alternative root) lies over is sent.

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientapi.h"
#include "client/clientuser.h"
#include "support/charset.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/hostenv.h"
#include "support/msgrpc.h"
#include "support/pathsys.h"

namespace {

bool ReadAll(const std::string& path, std::string& out) {
  // A folder opens as a stream that reads as empty.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

std::string ReadAll(const std::string& path) {
  std::string text;
  ReadAll(path, text);
  return text;
}

int CannotRead(const char* path) {
  fprintf(stderr, "qxrun: cannot read %s\n", path);
  return 2;
}

class DriverUser : public ClientUser {
 public:
  std::vector<std::string> answers;
  size_t nextAnswer = 0;
  std::string lastPrompt;
  std::string input, formOut, formIn;
  bool haveInput = false;
  int failures = 0;

  // Only failures count: a warning ("file(s) up-to-date.") is shown but
  // leaves the command successful. Errors the client library is told as
  // text alone it counts itself, by their warning flag.
  void HandleError(Error* err) override {
    if (err->IsError()) ++failures;
    ClientUser::HandleError(err);
  }
  void Message(Error* err) override {
    if (err->IsError()) ++failures;
    ClientUser::Message(err);
  }
  // The server pauses only on the error a form had.
  void ErrorPause(char* errBuf, Error* e) override {
    ++failures;
    ClientUser::ErrorPause(errBuf, e);
  }
  // One line per prompt. A prompt asked again in the same words once the
  // lines are used up takes the line it took before: a forwarding
  // replica's login asks for the password for itself, then for its master.
  void Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, int noOutput, Error* e) override {
    (void)noEcho;
    if (!noOutput) fwrite(msg.Text(), 1, static_cast<size_t>(msg.Length()), stdout);
    const std::string asked(msg.Text(), static_cast<size_t>(msg.Length()));
    if (nextAnswer >= answers.size()) {
      if (nextAnswer > 0 && asked == lastPrompt) {
        rsp.Set(answers[nextAnswer - 1].c_str());
        return;
      }
      Error eof;
      ClientUser::Prompt(msg, rsp, 0, 1, &eof);  // stdin is empty: end of input
      *e = eof;
      return;
    }
    lastPrompt = asked;
    rsp.Set(answers[nextAnswer++].c_str());
  }
  void InputData(StrBuf* buf, Error*) override {
    buf->Clear();
    if (haveInput) buf->Append(input.data(), static_cast<int>(input.size()));
  }
  void Edit(FileSys* f, Error* e) override {
    if (!formOut.empty()) {
      std::string text = ReadAll(f->Path()->Text());
      std::ofstream(formOut, std::ios::binary) << text;
    }
    if (formIn.empty()) return;
    std::string text = ReadAll(formIn);
    StrBuf b;
    b.Append(text.data(), static_cast<int>(text.size()));
    f->WriteFile(&b, e);
  }
};

// The roots of the workspace, from its form: Root and AltRoots, in order.
class RootsUser : public ClientUser {
 public:
  std::vector<std::string> roots;
  void OutputStat(StrDict* vars) override {
    StrRef var, value;
    for (int i = 0; vars->GetVar(i, var, value); ++i) {
      const std::string name(var.Text(), static_cast<size_t>(var.Length()));
      if (name == "Root" || name.compare(0, 8, "AltRoots") == 0)
        roots.emplace_back(value.Text(), static_cast<size_t>(value.Length()));
    }
  }
  // Nothing of this look-up reaches the user: the command says it all.
  void HandleError(Error*) override {}
  void Message(Error*) override {}
  void Prompt(const StrPtr&, StrBuf&, int, int, Error* e) override { e->Set(MsgRpc::Break); }
};

// The folder named lexically: "." and ".." taken as a shell's cd takes
// them, empty names dropped.
std::string Lexical(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// Whether path names the folder the process is in.
bool IsHere(const std::string& path) {
  struct stat named, here;
  return stat(path.c_str(), &named) == 0 && stat(".", &here) == 0 && named.st_dev == here.st_dev &&
         named.st_ino == here.st_ino;
}

bool Under(const std::string& path, const std::string& root) {
  PathSys* p = PathSys::Create();
  p->Set(path.c_str());
  const bool under = p->IsUnderRoot(StrRef(root.c_str()));
  delete p;
  return under;
}

// The spelling of the folder the server is to take relative names in:
// the one a root lies over as it is written, else the real path moved
// under the root whose real path holds it; the own spelling when none.
std::string UnderARoot(const std::string& own, const std::string& real,
                       const std::vector<std::string>& roots) {
  for (const std::string& spelling : {own, real})
    for (const std::string& root : roots)
      if (Under(spelling, root)) return spelling;
  for (const std::string& root : roots) {
    char resolved[PATH_MAX];
    if (!realpath(root.c_str(), resolved)) continue;
    const std::string rr = resolved;
    if (!Under(real, rr)) continue;
    std::string moved = root;
    while (moved.size() > 1 && moved.back() == '/') moved.pop_back();
    if (real.size() > rr.size() && rr != "/") moved += real.substr(rr.size());
    else if (rr == "/" && real != "/") moved += real;
    return moved;
  }
  return own;
}

int UnknownCharset(const char* var, const char* value) {
  fprintf(stderr, "qxrun: unknown %s %s\n", var, value);
  return 2;
}

bool Wide(int charset) {
  return CharSetApi::Granularity(static_cast<CharSetApi::CharSet>(charset)) > 1;
}

int Usage() {
  fputs("usage: qxrun -p port -u user -c client [-d dir] [-t] [-l level] [-v var]"
        " [-a answers] [-i input] [-o formOut] [-f formIn] [-s] command [args...]\n",
        stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  DriverUser ui;
  std::string port, user, client, dir, level;
  std::vector<std::string> protocol;
  bool tagged = false;
  bool streams = false;
  int opt;
  while ((opt = getopt(argc, argv, "+p:u:c:d:tl:a:i:o:f:sv:")) != -1) {
    switch (opt) {
      case 'p': port = optarg; break;
      case 'u': user = optarg; break;
      case 'c': client = optarg; break;
      case 'd': dir = optarg; break;
      case 't': tagged = true; break;
      case 'l': level = optarg; break;
      case 'v': protocol.push_back(optarg); break;
      case 'a': {
        std::string text;
        if (!ReadAll(optarg, text)) return CannotRead(optarg);
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
          // An answers file written with CR LF line ends answers the same.
          if (!line.empty() && line.back() == '\r') line.pop_back();
          ui.answers.push_back(line);
        }
        break;
      }
      case 'i':
        if (!ReadAll(optarg, ui.input)) return CannotRead(optarg);
        ui.haveInput = true;
        break;
      case 'o': ui.formOut = optarg; break;
      case 'f': {
        std::string text;
        if (!ReadAll(optarg, text)) return CannotRead(optarg);
        ui.formIn = optarg;
        break;
      }
      case 's': streams = true; break;
      default: return Usage();
    }
  }
  if (optind >= argc || port.empty() || user.empty() || client.empty()) return Usage();
  // The folder as it is spelled where the command starts: PWD when it
  // names this folder; -d's spelling, made whole from there.
  StrBuf started;
  if (!HostEnv::GetCwd(started)) return 2;
  std::string own = started.Text();
  if (!dir.empty()) {
    if (chdir(dir.c_str()) != 0) {
      perror(dir.c_str());
      return 2;
    }
    own = Lexical(dir[0] == '/' ? dir : own + "/" + dir);
  }
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 2;
  // A spelling that names another folder (a ".." out of a link) is not
  // this one.
  if (!IsHere(own)) own = cwd;

  ClientApi api;
  api.SetPort(port.c_str());
  api.SetUser(user.c_str());
  api.SetClient(client.c_str());
  api.SetCwd(own.c_str());
  api.SetProg("qx");
  if (!level.empty()) api.SetProtocol("client", level.c_str());
  if (streams) api.SetProtocol("enableStreams", "");
  for (const std::string& v : protocol) api.SetProtocol(v.c_str(), "");
  // QXCHARSET, as a command-line user's client takes it: a Unicode client
  // whose unicode files are in that set. Names, forms and output are in
  // QXCOMMANDCHARSET, else in that set, or in UTF-8 when it is a 16- or
  // 32-bit set, which no argument vector or terminal carries.
  int content = -2, command = -2;
  if (const StrPtr& cs = api.GetCharset(); cs.Length()) {
    content = CharSetApi::Lookup(cs.Text());
    if (content < 0) return UnknownCharset("QXCHARSET", cs.Text());
  }
  if (const char* cs = api.GetConnection()->GetEnviro()->Get("QXCOMMANDCHARSET")) {
    command = CharSetApi::Lookup(cs);
    if (command < 0) return UnknownCharset("QXCOMMANDCHARSET", cs);
    if (Wide(command)) {
      fprintf(stderr, "qxrun: QXCOMMANDCHARSET %s is a 16- or 32-bit set; names and output need"
              " one of single bytes\n", cs);
      return 2;
    }
  }
  if (content >= 0 || command >= 0) {
    if (command < 0) command = Wide(content) ? CharSetApi::UTF_8 : content;
    if (content < 0) content = command;
    api.SetTrans(command, content, command, command);
  }
  Error e;
  api.Init(&e);
  if (e.Test()) {
    ui.HandleError(&e);
    return 1;
  }
  // Through a link the two spellings differ: the workspace's roots choose.
  if (own != cwd) {
    RootsUser rootsOf;
    const char* form[] = {"-o"};
    api.GetConnection()->SetArgv(1, const_cast<char**>(form));
    api.SetVar("tag", "");
    const int before = api.GetErrors();
    api.Run("client", &rootsOf);
    // A look-up refused is the command's to tell.
    api.GetConnection()->AddErrors(before - api.GetErrors());
    const std::string chosen = UnderARoot(own, cwd, rootsOf.roots);
    if (chosen != own) api.SetCwd(chosen.c_str());
  }
  api.GetConnection()->SetArgv(argc - optind - 1, argv + optind + 1);
  if (tagged) api.SetVar("tag", "");
  api.Run(argv[optind], &ui);
  int failed = api.Final(&e);
  if (e.Test()) ui.HandleError(&e);
  fflush(stdout);
  return failed || ui.failures ? 1 : 0;
}
