// Peer-supplied frames: a 5-byte header and a body of variables. Whatever
// arrives, parsing stays inside the body, and what parses re-encodes to a
// body that parses back to the same variables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/nettransport.h"
#include "rpc/rpcbuffer.h"
#include "rpc/rpctransport.h"
#include "support/error.h"

namespace {

void ParseAndRoundTrip(const char* data, size_t size) {
  RpcRecvBuffer recv;
  recv.GetBuffer()->Set(data, static_cast<int>(size));
  Error e;
  recv.Parse(&e);

  RpcSendBuffer send;
  StrRef var, val;
  for (int i = 0; recv.GetVars()->GetVar(i, var, val); ++i) send.SetVar(var, val);
  for (int i = 0; i < recv.GetArgc(); ++i) send.SetVar(StrRef(""), *recv.GetArgi(i));

  RpcRecvBuffer again;
  again.GetBuffer()->Set(send.GetBuffer());
  Error e2;
  again.Parse(&e2);
  if (e2.Test() || again.GetVars()->Count() != recv.GetVars()->Count() ||
      again.GetArgc() != recv.GetArgc())
    std::abort();
  StrRef var2, val2;
  for (int i = 0; recv.GetVars()->GetVar(i, var, val); ++i) {
    again.GetVars()->GetVar(i, var2, val2);
    if (var != var2 || val.Length() != val2.Length() ||
        std::memcmp(val.Text(), val2.Text(), val.Length()) != 0)
      std::abort();
  }
}

// The peer's bytes as a transport: reads hand them out in small pieces.
class MemTransport : public NetTransport {
 public:
  MemTransport(const char* d, size_t n) : data(d), left(n) {}
  int IsAlive() override { return left > 0; }
  StrPtr* GetAddress(int) override { return &none; }
  StrPtr* GetPeerAddress(int) override { return &none; }
  void Send(const char*, int, Error*) override {}
  int Receive(char* buf, int len, Error*) override {
    size_t n = left < static_cast<size_t>(len) ? left : static_cast<size_t>(len);
    if (n > 1000) n = 1000;
    if (!n) return 0;
    std::memcpy(buf, data, n);
    data += n;
    left -= n;
    return static_cast<int>(n);
  }
  void Close() override {}
  void SetBreak(KeepAlive*) override {}
  int GetSendBuffering() override { return 4096; }
  int GetRecvBuffering() override { return 4096; }

 private:
  const char* data;
  size_t left;
  StrBuf none;
};

// Frames read off a stream until it ends or a frame is refused.
void ReadStream(const char* data, size_t size) {
  RpcTransport t(new MemTransport(data, size));
  for (int i = 0; i < 64; ++i) {
    RpcRecvBuffer recv;
    Error re, se;
    if (t.Receive(recv.GetBuffer(), &re, &se) <= 0) break;
    recv.Parse(&re);
    if (re.Test()) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Exact-size copies, so reading past the end is caught.
  if (size >= static_cast<size_t>(RpcFrame::kHeaderSize)) {
    std::vector<unsigned char> header(data, data + RpcFrame::kHeaderSize);
    int n = RpcFrame::CheckHeader(header.data());
    if (n >= 0) {
      size_t have = size - RpcFrame::kHeaderSize;
      size_t take = static_cast<size_t>(n) < have ? static_cast<size_t>(n) : have;
      std::vector<char> body(data + RpcFrame::kHeaderSize, data + RpcFrame::kHeaderSize + take);
      ParseAndRoundTrip(body.data(), body.size());
    }
  }
  std::vector<char> whole(data, data + size);
  ParseAndRoundTrip(whole.data(), whole.size());
  ReadStream(whole.data(), whole.size());
  return 0;
}
