// Line-end translation of text files against raw binary I/O: the text
// classes scan each chunk once for the next line end, so CR LF files should
// cost little more than plain copies.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "bench/benchutil.h"
#include "support/error.h"
#include "support/fileiobuffer.h"

namespace {

// 8 MiB of 60-byte lines.
std::string Content() {
  std::string line(59, 'x');
  line += '\n';
  std::string s;
  while (s.size() < (8u << 20)) s += line;
  return s;
}

void WriteThenRead(benchmark::State& state, FileSysType type) {
  static const std::string content = Content();
  std::string path = bench::TempPath();
  std::string buf(65536, '\0');
  for (auto _ : state) {
    FileSys* f = FileSys::Create(type);
    f->Set(StrRef(path.c_str()));
    f->perms = PermReadWrite;
    Error e;
    f->Open(OpenWrite, &e);
    f->Write(content.data(), static_cast<int>(content.size()), &e);
    f->Close(&e);
    f->Open(OpenRead, &e);
    long long total = 0;
    for (int n; (n = f->Read(&buf[0], static_cast<int>(buf.size()), &e)) > 0;) total += n;
    f->Close(&e);
    delete f;
    if (e.Test() || total != static_cast<long long>(content.size())) state.SkipWithError("I/O");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(content.size()) * 2);
  unlink(path.c_str());
}

void BM_Binary(benchmark::State& s) { WriteThenRead(s, FileBinary); }
void BM_TextLf(benchmark::State& s) { WriteThenRead(s, FileText | FileLineUnix); }
void BM_TextCrLf(benchmark::State& s) { WriteThenRead(s, FileText | FileLineWin); }
void BM_TextShare(benchmark::State& s) { WriteThenRead(s, FileText | FileLineShare); }

BENCHMARK(BM_Binary);
BENCHMARK(BM_TextLf);
BENCHMARK(BM_TextCrLf);
BENCHMARK(BM_TextShare);

}  // namespace
