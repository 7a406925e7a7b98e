#include "rpc/rpcdispatch.h"

#include <cstdio>
#include <cstring>

#include "net/qxtag.h"
#include "rpc/rpc.h"
#include "support/error.h"

const RpcDispatch* RpcDispatcher::Find(const char* func) const {
  if (byName.empty()) {
    // Newest table first and the first row of a name within one: the
    // first entry made for a name is the one a search would find.
    for (int t = tables.Count() - 1; t >= 0; --t)
      for (const RpcDispatch* row = static_cast<const RpcDispatch*>(tables.Get(t)); row->opName;
           ++row)
        byName.emplace(row->opName, row);
  }
  auto it = byName.find(func);
  return it == byName.end() ? nullptr : it->second;
}

namespace {

void RpcServerCompress1(Rpc* rpc, Error* e) {
  // Input switches first: what the peer sends after "compress1" is
  // compressed. Our answer still goes in clear.
  rpc->GotRecvCompressed(e);
  rpc->InvokeOne(QXTag::p_compress2);
  rpc->GotSendCompressed(e);
}

void RpcServerCompress2(Rpc* rpc, Error* e) { rpc->GotRecvCompressed(e); }

void RpcServerEcho(Rpc* rpc, Error*) {
  StrPtr* arg = rpc->GetVar(QXTag::v_arg);
  if (arg) std::fwrite(arg->Text(), 1, static_cast<size_t>(arg->Length()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void RpcServerFlush1(Rpc* rpc, Error*) {
  rpc->CopyVars();
  rpc->Invoke(QXTag::p_flush2);
}

void RpcServerFlush2(Rpc* rpc, Error*) { rpc->GotFlushed(); }

void RpcServerProtocol(Rpc*, Error*) {}

void RpcServerRelease(Rpc* rpc, Error*) { rpc->SetEndDispatch(); }

}  // namespace

const RpcDispatch rpcServices[] = {
    {QXTag::p_compress1, RpcServerCompress1},
    {QXTag::p_compress2, RpcServerCompress2},
    {QXTag::p_echo, RpcServerEcho},
    {QXTag::p_flush1, RpcServerFlush1},
    {QXTag::p_flush2, RpcServerFlush2},
    {QXTag::p_protocol, RpcServerProtocol},
    {QXTag::p_release, RpcServerRelease},
    {QXTag::p_release2, RpcServerRelease},
    {nullptr, nullptr},
};
