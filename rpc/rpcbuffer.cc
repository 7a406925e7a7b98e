/*
 * Turns named variables into message bodies and back, and frames those bodies with a checked
 * length header. A variable is laid out as name, NUL, four length bytes, value, NUL; an empty name
 * marks a positional argument. The send side appends a variable in one call, or opens one and
 * fills in its length on closing. The receive side walks the same layout and keeps references into
 * its own body.
 */
#include "rpc/rpcbuffer.h"

#include <cstdint>
#include <cstring>

#include "net/qxtag.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {

// Shifts put the low byte first whatever the host's own order, and p needs no alignment: 300
// (0x12c) becomes 2c 01 00 00.
void PutLength(char* p, std::uint32_t n) {
  p[0] = static_cast<char>(n & 0xff);
  p[1] = static_cast<char>((n >> 8) & 0xff);
  p[2] = static_cast<char>((n >> 16) & 0xff);
  p[3] = static_cast<char>((n >> 24) & 0xff);
}

std::uint32_t GetLength(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

namespace RpcFrame {

// The length is stored first because the check byte is computed from its bytes: 2c 01 00 00 gives
// 2d.
void BuildHeader(int bodyLength, unsigned char header[kHeaderSize]) {
  PutLength(reinterpret_cast<char*>(header + 1), static_cast<std::uint32_t>(bodyLength));
  header[0] = header[1] ^ header[2] ^ header[3] ^ header[4];
}

int CheckHeader(const unsigned char header[kHeaderSize]) {
  std::uint32_t n = GetLength(header + 1);
  // The comparison is unsigned, so a length with its top bit set counts as too large rather than
  // negative, and the cast to int below cannot overflow.
  if (n < static_cast<std::uint32_t>(kMinBody) || n > static_cast<std::uint32_t>(kMaxBody)) return -1;
  if (header[0] != (header[1] ^ header[2] ^ header[3] ^ header[4])) return -1;
  return static_cast<int>(n);
}

void TraceMessage(const char* what, const std::vector<SecretScanVar>& vars) {
  StrBuf shown;
  for (size_t i = 0; i < vars.size(); ++i) {
    const SecretScanVar& v = vars[i];
    const int from = SecretFrom(vars.data(), static_cast<int>(vars.size()), static_cast<int>(i));
    // Secrets are tested before size, so a long secret shows its first bytes and the mask, not
    // "<big>".
    if (from >= 0) {
      shown.Set(v.value.Text(), from);
      shown << kSecretMask;
    } else if (v.value.Length() >= kTraceBig) {
      shown.Set("<big>");
    } else {
      shown.Set(v.value);
    }
    // Neither text need end in a NUL, and a value may hold one.
    qxdebug.printf("%s %.*s = %.*s\n", what, v.name.Length(), v.name.Text(), shown.Length(),
                   shown.Text());
  }
}

}  // namespace RpcFrame

void RpcSendBuffer::MakeVar(const StrPtr& name) {
  if (varOffset) EndVar();
  buf.Append(&name);
  buf.Extend('\0');
  PutLength(buf.Alloc(4), 0);
  // An offset rather than a pointer, since the buffer may move as the value grows. It is at least
  // 5 here (NUL and length), so 0 can mean that none is open.
  varOffset = buf.Length();
}

void RpcSendBuffer::EndVar() {
  if (!varOffset) return;
  // Counted before the closing NUL is added, which the length leaves out. With "func" and "x" in
  // an empty body, varOffset is 9 and Length() is 10, so 1 is stored at offset 5.
  std::uint32_t n = static_cast<std::uint32_t>(buf.Length() - varOffset);
  PutLength(buf.Text() + varOffset - 4, n);
  buf.Extend('\0');
  buf.Terminate();
  varOffset = 0;
}

// Appends without looking for an earlier variable of the same name, so setting a name twice puts
// it in the body twice.
void RpcSendBuffer::SetVar(const StrPtr& name, const StrPtr& value) {
  if (varOffset) EndVar();
  const char* own = buf.Text();
  auto inside = [&](const StrPtr& s) { return s.Text() >= own && s.Text() < own + buf.Length(); };
  if (inside(name) || inside(value)) {
    // Growing the body would move what is copied.
    StrBuf n(name), v(value);
    SetVar(n, v);
    return;
  }
  // The whole variable in one piece: name, NUL, length, value, NUL.
  const int nameLen = name.Length();
  const int valueLen = value.Length();
  char* at = buf.Alloc(nameLen + 1 + 4 + valueLen + 1);
  std::memcpy(at, name.Text(), static_cast<size_t>(nameLen));
  at[nameLen] = '\0';
  PutLength(at + nameLen + 1, static_cast<std::uint32_t>(valueLen));
  std::memcpy(at + nameLen + 5, value.Text(), static_cast<size_t>(valueLen));
  at[nameLen + 5 + valueLen] = '\0';
  at[nameLen + 5 + valueLen + 1] = '\0';  // the body's terminator, room for which Alloc keeps
  // Traced whole once complete: whether a value is a secret may depend on
  // the others. "func" comes last.
  if (qxdebug.Level(DT_RPC) >= 3 && name.Same(QXTag::v_func)) TraceBody();
}

void RpcSendBuffer::TraceBody() const {
  std::vector<SecretScanVar> vars;
  const char* p = buf.Text();
  const char* end = p + buf.Length();
  while (p < end) {
    const char* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (!nul || end - nul < 5) break;
    const std::uint32_t n = GetLength(reinterpret_cast<const unsigned char*>(nul + 1));
    const char* value = nul + 5;
    if (n > static_cast<std::uint32_t>(end - value)) break;
    vars.push_back({StrRef(p, static_cast<int>(nul - p)), StrRef(value, static_cast<int>(n))});
    p = value + n + 1;
  }
  RpcFrame::TraceMessage("RpcSendBuffer", vars);
}

void RpcSendBuffer::CopyVars(RpcRecvBuffer* from) {
  StrRef var, val;
  StrPtrDict* vars = from->GetVars();
  for (int i = 0; vars->GetVar(i, var, val); ++i) {
    if (var == QXTag::v_data || var == QXTag::v_func) continue;
    SetVar(var, val);
  }
}

void RpcRecvBuffer::Parse(Error* e) {
  vars.Clear();
  args.Clear();

  const unsigned char* base = buf.UText();
  // Positions are 64-bit so that adding a length of up to 2^32 - 1 cannot wrap.
  const std::int64_t end = buf.Length();
  std::int64_t pos = 0;
  int trace = qxdebug.Level(DT_RPC);
  // Traced whole once read: whether a value is a secret may depend on the
  // others.
  std::vector<SecretScanVar> traced;

  while (pos < end) {
    const unsigned char* name = base + pos;
    const void* nul = std::memchr(name, 0, static_cast<size_t>(end - pos));
    std::int64_t nameLen = nul ? static_cast<const unsigned char*>(nul) - name : end - pos;
    std::int64_t lenAt = pos + nameLen + 1;
    // Overrun of the variable past the body, in bytes, computed before any
    // byte beyond the body is read.
    std::int64_t overrun;
    std::uint32_t valueLen = 0;
    bool bad = false;
    if (!nul || lenAt + 4 > end) {
      bad = true;
      overrun = nul ? lenAt + 4 - end : 1;
    } else {
      valueLen = GetLength(base + lenAt);
      std::int64_t varEnd = lenAt + 4 + static_cast<std::int64_t>(valueLen) + 1;
      overrun = varEnd - end;
      // varEnd is checked against end before the byte at varEnd - 1 is read. A top length byte of
      // 0x80 or more would not fit the int casts below. For the 11-byte body of "func" = "x",
      // lenAt is 5 and varEnd is 11; a stored length of 3 would give varEnd 13 and overrun 2.
      if (base[lenAt + 3] >= 0x80 || varEnd > end || base[varEnd - 1] != 0) bad = true;
    }
    if (bad) {
      e->Set(MsgRpc::NotQX);
      if (trace >= 3) {
        RpcFrame::TraceMessage("RpcRecvBuffer", traced);
        // The name may lack its NUL; print only what lies inside the body.
        StrBuf shown;
        shown.Append(reinterpret_cast<const char*>(name), static_cast<unsigned long>(nameLen));
        qxdebug.printf("Rpc Buffer parse failure %s %d!\n", shown.Text(), static_cast<int>(overrun));
      }
      return;
    }

    StrRef varName(reinterpret_cast<const char*>(name), static_cast<int>(nameLen));
    StrRef value(reinterpret_cast<const char*>(base + lenAt + 4), static_cast<int>(valueLen));
    if (nameLen) vars.SetVar(varName, value);
    else args.Put(value);
    if (trace >= 3) traced.push_back({varName, value});
    pos = lenAt + 4 + valueLen + 1;
  }
  if (trace >= 3) RpcFrame::TraceMessage("RpcRecvBuffer", traced);
}
