// RPC message bodies: RpcSendBuffer builds one body of named variables and
// positional arguments, RpcRecvBuffer owns a received body and splits it into
// variables that point into it (valid until the body is replaced). RpcFrame
// builds and checks the 5-byte header in front of each body on the wire.
// One thread at a time per object.

#ifndef QX_RPC_RPCBUFFER_H
#define QX_RPC_RPCBUFFER_H

#include <vector>

#include "support/secrets.h"
#include "support/strarray.h"
#include "support/strbuf.h"
#include "support/strdict.h"

class Error;
class RpcRecvBuffer;

// Wire layout of a frame: a check byte (xor of the four length bytes), the
// body length little-endian, then the body.
namespace RpcFrame {

constexpr int kHeaderSize = 5;
// Smallest body: "func" with a one-byte value.
constexpr int kMinBody = 11;
// Largest body: 2^29 - 2.
constexpr int kMaxBody = 536870910;
// Values this long or longer show as "<big>" in traces.
constexpr int kTraceBig = 110;

void BuildHeader(int bodyLength, unsigned char header[kHeaderSize]);
// The announced body length, or -1 when the check byte is wrong or the
// length is outside [kMinBody, kMaxBody].
int CheckHeader(const unsigned char header[kHeaderSize]);

// Traces a whole message, one line "<what> name = value" a variable
// (an argument has an empty name), secrets masked as the logs mask them
// (SecretFrom); values of kTraceBig bytes or more show as "<big>".
void TraceMessage(const char* what, const std::vector<SecretScanVar>& vars);

}  // namespace RpcFrame

class RpcSendBuffer {
 public:
  RpcSendBuffer() : varOffset(0) {}

  // Closes an open variable, then writes the name, its NUL and a length
  // placeholder; the caller appends the value to GetBuffer() and may call
  // EndVar (the next MakeVar or the send closes it too).
  void MakeVar(const StrPtr& name);
  void EndVar();
  void SetVar(const StrPtr& name, const StrPtr& value);
  void SetVar(const char* name, const StrPtr& value) { SetVar(StrRef(name), value); }
  // Every named variable of the received message but "data" and "func".
  void CopyVars(RpcRecvBuffer* from);

  // Closes an open variable; the body as it stands.
  StrBuf* GetBuffer() { return &buf; }
  void CloseVar() { if (varOffset) EndVar(); }
  int IsOpen() const { return varOffset != 0; }
  int Length() const { return buf.Length(); }
  void Clear() { buf.Clear(); varOffset = 0; }

 private:
  void TraceBody() const;

  StrBuf buf;
  int varOffset;  // where the open value starts; 0 when none is open
};

class RpcRecvBuffer {
 public:
  RpcRecvBuffer() = default;
  RpcRecvBuffer(const RpcRecvBuffer&) = delete;
  RpcRecvBuffer& operator=(const RpcRecvBuffer&) = delete;

  // Splits the body into variables; a malformed variable sets MsgRpc::NotQX
  // and stops, keeping what was parsed before it.
  void Parse(Error* e);

  StrBuf* GetBuffer() { return &buf; }
  StrPtrDict* GetVars() { return &vars; }
  StrPtrArray* GetArgs() { return &args; }
  StrPtr* GetVar(const StrPtr& name) { return vars.GetVar(name); }
  StrPtr* GetVar(const char* name) { return vars.GetVar(name); }
  int GetArgc() const { return args.Count(); }
  const StrPtr* GetArgi(int i) const { return args.Get(i); }

  // Empties the body, the variables and the arguments.
  void Clear() { vars.Clear(); args.Clear(); buf.Clear(); }

 private:
  StrBuf buf;
  StrPtrDict vars;
  StrPtrArray args;
};

#endif
