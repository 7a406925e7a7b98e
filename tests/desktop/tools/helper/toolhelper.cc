// The stand-in for a custom tool in the tools tests: runs its arguments as
// steps, in order, and exits 0.
//   out:TEXT     writes TEXT to standard output
//   err:TEXT     writes TEXT to standard error
//   outhex:HH..  writes the bytes given in hexadecimal to standard output
//   wait         reads one line from standard input (or up to its end)
//   echo         reads one line and writes "got:" and the bytes read, a line
//                feed shown as "\n", to standard output
//   hold         reads standard input up to its end
//   bulk:N       writes N bytes of text to standard output in 4 KB pieces
//   report:PATH  writes what the program was started with to PATH (to
//                PATH/<pid> when PATH ends in "/"), complete once the file
//                exists: "cwd=" the working folder, "arg=" each argument,
//                and "env NAME=value" or "env NAME unset" for the variables
//                of the connection; after it, arguments that are no step
//                are data and skipped
//   exit:N       ends at once with the exit code N
// Every write is flushed at once, so each step arrives as its own read.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const size_t kBulkPiece = 4096;

void Write(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::exit(3);
    done += static_cast<size_t>(n);
  }
}

// The bytes read up to and including a line feed, or up to the end.
std::string ReadLine() {
  std::string line;
  char c;
  while (::read(0, &c, 1) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  return bytes;
}

bool Starts(const std::string& arg, const char* prefix, std::string* rest) {
  const size_t n = std::strlen(prefix);
  if (arg.compare(0, n, prefix) != 0) return false;
  *rest = arg.substr(n);
  return true;
}

const char* const kReportedVariables[] = {"QXPORT", "QXCLIENT", "QXUSER", "QXCHARSET", "QXCONFIG"};

void Report(std::string path, int argc, char** argv) {
  if (!path.empty() && path.back() == '/') path += std::to_string(::getpid());
  std::string text = "cwd=";
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) text += cwd;
  text += "\n";
  for (int i = 1; i < argc; ++i) text += std::string("arg=") + argv[i] + "\n";
  for (const char* name : kReportedVariables) {
    const char* value = std::getenv(name);
    text += std::string("env ") + name + (value ? std::string("=") + value : std::string(" unset")) + "\n";
  }
  // Whole or not at all: the reader waits for the name.
  const std::string partial = path + ".part";
  FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) std::exit(4);
  std::fwrite(text.data(), 1, text.size(), out);
  if (std::fclose(out) != 0 || std::rename(partial.c_str(), path.c_str()) != 0) std::exit(4);
}

}  // namespace

int main(int argc, char** argv) {
  bool reported = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string rest;
    if (Starts(arg, "out:", &rest)) {
      Write(1, rest);
    } else if (Starts(arg, "err:", &rest)) {
      Write(2, rest);
    } else if (Starts(arg, "outhex:", &rest)) {
      Write(1, FromHex(rest));
    } else if (arg == "wait") {
      ReadLine();
    } else if (arg == "echo") {
      std::string shown = "got:";
      for (char c : ReadLine()) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
      Write(1, shown);
    } else if (arg == "hold") {
      while (!ReadLine().empty()) {
      }
    } else if (Starts(arg, "bulk:", &rest)) {
      size_t left = std::strtoull(rest.c_str(), nullptr, 10);
      std::string piece(kBulkPiece, 'x');
      for (size_t k = 63; k < kBulkPiece; k += 64) piece[k] = '\n';
      while (left > 0) {
        const size_t n = left < kBulkPiece ? left : kBulkPiece;
        Write(1, piece.substr(0, n));
        left -= n;
      }
    } else if (Starts(arg, "report:", &rest)) {
      Report(rest, argc, argv);
      reported = true;
    } else if (Starts(arg, "exit:", &rest)) {
      return std::atoi(rest.c_str());
    } else if (!reported) {
      std::fprintf(stderr, "toolhelper: unknown step %s\n", arg.c_str());
      return 2;
    }
  }
  return 0;
}
