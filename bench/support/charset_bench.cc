// Code page 936 to UTF-8 and back through our converters, beside the C
// library's iconv on the same text, in the same run (bytes/s of input).

#include <iconv.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "support/charset.h"
#include "support/charsetcp.h"

namespace {

// About 1 MB of code page 936: lines of ASCII and double-byte characters
// taken across the whole table.
const std::string& Cp936Text() {
  // Built on the first call and kept, so all the benchmarks start from the same bytes.
  static const std::string text = [] {
    std::string s;
    unsigned int i = 0;
    while (s.size() < (1u << 20)) {
      s += "line ";
      for (int k = 0; k < 24; ++k) {
        // The stride scatters neighbouring picks over the table: i = 0 takes entry 0, i = 1 entry
        // 7919 % MapCount. The modulo keeps the index in range even if the unsigned product wraps.
        const unsigned int code = CharSetCvtCp936toUTF8::Cp936toUCS2[(i * 7919u) % static_cast<unsigned int>(CharSetCvtCp936toUTF8::MapCount)].cfrom;
        ++i;
        // A double-byte code goes out high byte first: 0x8140 becomes 0x81, 0x40.
        if (code > 0xFF) s += static_cast<char>(code >> 8);
        s += static_cast<char>(code & 0xFF);
      }
      s += '\n';
    }
    return s;
  }();
  return text;
}

std::string ToUtf8WithOurs(const std::string& in) {
  std::unique_ptr<CharSetCvt> c(CharSetCvt::FindCvt(CharSetApi::CP936, CharSetApi::UTF_8));
  int len = 0;
  const char* out = c->FastCvt(in.data(), static_cast<int>(in.size()), &len);
  return std::string(out, static_cast<size_t>(len));
}

void RunOurs(benchmark::State& state, CharSetApi::CharSet from, CharSetApi::CharSet to,
             const std::string& in) {
  // Created before the loop, so finding the converter is not timed.
  std::unique_ptr<CharSetCvt> c(CharSetCvt::FindCvt(from, to));
  for (auto _ : state) {
    int len = 0;
    const char* out = c->FastCvt(in.data(), static_cast<int>(in.size()), &len);
    if (!out) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void RunIconv(benchmark::State& state, const char* from, const char* to, const std::string& in) {
  // iconv_open takes the target first, the reverse of this function's parameters.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  // Two bytes of a double-byte character become at most three in UTF-8: 1,000 bytes need about
  // 1,500, and 2,016 are there.
  std::string out(in.size() * 2 + 16, '\0');
  for (auto _ : state) {
    // Puts the descriptor back in its initial state, since every pass reuses it.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv moves both pointers and lowers both counts, so they are set afresh for each pass.
    char* s = const_cast<char*>(in.data());
    size_t sl = in.size();
    char* t = &out[0];
    size_t tl = out.size();
    if (iconv(cd, &s, &sl, &t, &tl) == static_cast<size_t>(-1)) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(t);
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void BM_Cp936ToUtf8(benchmark::State& state) {
  RunOurs(state, CharSetApi::CP936, CharSetApi::UTF_8, Cp936Text());
}
void BM_Cp936ToUtf8Iconv(benchmark::State& state) { RunIconv(state, "CP936", "UTF-8", Cp936Text()); }
void BM_Utf8ToCp936(benchmark::State& state) {
  // Made once, before timing starts, and by the same converter as the iconv benchmark's input, so
  // both sides read equal text.
  static const std::string utf8 = ToUtf8WithOurs(Cp936Text());
  RunOurs(state, CharSetApi::UTF_8, CharSetApi::CP936, utf8);
}
void BM_Utf8ToCp936Iconv(benchmark::State& state) {
  static const std::string utf8 = ToUtf8WithOurs(Cp936Text());
  RunIconv(state, "UTF-8", "CP936", utf8);
}

}  // namespace

BENCHMARK(BM_Cp936ToUtf8);
BENCHMARK(BM_Cp936ToUtf8Iconv);
BENCHMARK(BM_Utf8ToCp936);
BENCHMARK(BM_Utf8ToCp936Iconv);
