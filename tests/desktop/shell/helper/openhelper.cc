// The stand-in for an application that files are opened with in the shell
// tests: writes one line "arg=" and the argument for each argument it got
// to a file named after its process id in the folder that QX_OPEN_RECORD
// names, whole or not at all, and exits 0.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* folder = std::getenv("QX_OPEN_RECORD");
  if (!folder || !*folder) return 2;
  std::string text;
  for (int i = 1; i < argc; ++i) text += std::string("arg=") + argv[i] + "\n";
  const std::string path = std::string(folder) + "/" + std::to_string(::getpid());
  const std::string partial = path + ".part";
  FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) return 3;
  std::fwrite(text.data(), 1, text.size(), out);
  if (std::fclose(out) != 0 || std::rename(partial.c_str(), path.c_str()) != 0) return 3;
  return 0;
}
