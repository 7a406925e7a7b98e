/*
 * Moves bytes between callers and one owned transport through a send and a receive buffer, with
 * optional deflate and inflate on the way. Send queues bytes between io.sendPtr and io.sendEnd and
 * Flush drains them; Receive takes bytes between readPtr and io.recvPtr and asks the transport for
 * more when they run out. Each exchange hands over both windows, so sending can bring in input and
 * receiving can push out output. The pointers refer into sendBuf and recvBuf, so code that moves
 * or replaces a buffer must set them again.
 */
#include "net/netbuffer.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgsupp.h"
#include "support/secrets.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

bool Traced(int level) { return qxdebug.Level(DT_NET) >= level; }

// Raw deflate: no zlib or gzip header.
const int kWindowBits = -15;
const int kMemLevel = 8;

// The receive buffer grows by itself only up to this: past it a peer that
// writes but never reads finds its own writes blocked instead of filling
// our memory.
const int kMaxRecvGrowth = 4 << 20;

// Longest variable name looked at for a secret.
const int kMaxTracedName = 64;

bool NameByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
}

// A copy of the bytes with the secrets of variables (name, NUL, 4-byte
// little-endian length, value, NUL; an argument's name is empty) replaced
// by '*', the message's other variables considered as the logs do. The
// bytes are any stretch of the stream: a variable is looked for at its
// start and after each NUL, and taken when its name is a name and its
// value ends in a NUL (or runs past the stretch).
void MaskSecrets(const char* p, int len, StrBuf& out) {
  out.Set(p, len);
  char* b = out.Text();
  std::vector<SecretScanVar> vars;
  std::vector<int> at;  // where each value starts
  for (int i = 0; i < len;) {
    // A name can start only at the stretch's first byte or just after a NUL. The search covers 65
    // bytes at most, enough for a name of 64 and its NUL.
    const char* nul = i > 0 && b[i - 1] != 0 ? nullptr
                                             : static_cast<const char*>(std::memchr(
                                                   b + i, 0,
                                                   static_cast<size_t>(
                                                       std::min(len - i, kMaxTracedName + 1))));
    bool named = nul != nullptr;
    for (const char* c = b + i; named && c < nul; ++c) named = NameByte(*c);
    // v is where the value starts: past the name, its NUL and four length bytes. For "user", NUL,
    // length 3, "bob", NUL at i = 0, nul is at 4, v is 9, the closing NUL is at 12 and the scan
    // resumes at 13.
    const int v = named ? static_cast<int>(nul - b) + 1 + 4 : 0;
    long long vlen = 0;
    if (named && v <= len) {
      const unsigned char* l = reinterpret_cast<const unsigned char*>(nul + 1);
      // The top byte is widened before its shift, so a length of 2^31 or more stays positive.
      vlen = l[0] | (l[1] << 8) | (l[2] << 16) | (static_cast<long long>(l[3]) << 24);
    }
    if (!named || v > len || (v + vlen < len && b[v + vlen] != 0)) {
      ++i;
      continue;
    }
    const int inside = static_cast<int>(std::min<long long>(vlen, len - v));
    vars.push_back({StrRef(b + i, static_cast<int>(nul - (b + i))), StrRef(b + v, inside)});
    at.push_back(v);
    if (v + vlen >= len) break;
    i = static_cast<int>(v + vlen + 1);
  }
  // Decided before any is masked: a decision reads the other values.
  std::vector<int> from(vars.size());
  for (size_t k = 0; k < vars.size(); ++k)
    from[k] = SecretFrom(vars.data(), static_cast<int>(vars.size()), static_cast<int>(k));
  // from[k] is the first offset to hide in value k; a negative one leaves the value as it is.
  for (size_t k = 0; k < vars.size(); ++k)
    for (int j = from[k]; j >= 0 && j < vars[k].value.Length(); ++j) b[at[k] + j] = '*';
}

void Trace(const char* what, const char* p, int len) {
  qxdebug.printf("%s %d: ", what, len);
  StrBuf masked;
  MaskSecrets(p, len, masked);
  StrOps::Dump(masked);
}

}  // namespace

NetBuffer::NetBuffer(NetTransport* t)
    : transport(t), compressedPending(0), zin(nullptr), zout(nullptr) {
  // Length() of each buffer serves as its capacity; how many bytes are held is known only from the
  // pointers, which are set after Alloc because they point into that memory.
  int size = qxtunable.Get(TUN_NET_BUFSIZE);
  sendBuf.Alloc(size);
  recvBuf.Alloc(size);
  io.sendPtr = io.sendEnd = SendStart();
  readPtr = io.recvPtr = RecvStart();
  io.recvEnd = RecvLimit();
}

// Output still queued is not sent here; a caller that wants it delivered calls Flush first.
NetBuffer::~NetBuffer() {
  if (zout) {
    deflateEnd(zout);
    delete zout;
  }
  if (zin) {
    inflateEnd(zin);
    delete zin;
  }
  delete transport;
}

// Once the transport is dead, unread input is dropped as well.
int NetBuffer::IsAlive() {
  if (transport && transport->IsAlive()) return 1;
  readPtr = io.recvPtr;
  return 0;
}

void NetBuffer::ClientMismatch(Error* e) {
  if (transport) transport->ClientMismatch(e);
}
void NetBuffer::DoHandshake(Error* e) {
  if (transport) transport->DoHandshake(e);
}
StrPtr* NetBuffer::GetAddress(int flags) { return transport->GetAddress(flags); }
StrPtr* NetBuffer::GetPeerAddress(int flags) {
  return transport->GetPeerAddress(flags);
}
void NetBuffer::Close() { transport->Close(); }
void NetBuffer::SetBreak(KeepAlive* b) { transport->SetBreak(b); }
int NetBuffer::GetSendBuffering() { return transport->GetSendBuffering(); }
int NetBuffer::GetRecvBuffering() { return transport->GetRecvBuffering(); }
void NetBuffer::GetEncryptionType(StrBuf& v) { transport->GetEncryptionType(v); }
void NetBuffer::GetPeerFingerprint(StrBuf& v) { transport->GetPeerFingerprint(v); }

// Slides the unread bytes to the front so that all free space lies behind them. The ranges can
// overlap, hence memmove. If the buffer is full and none of it has been read, the window stays
// empty.
void NetBuffer::ResetRecvWindow() {
  int unread = static_cast<int>(io.recvPtr - readPtr);
  if (readPtr != RecvStart()) std::memmove(RecvStart(), readPtr, unread);
  readPtr = RecvStart();
  io.recvPtr = readPtr + unread;
  io.recvEnd = RecvLimit();
}

int NetBuffer::Exchange(Error* re, Error* se) {
  if (io.recvPtr == io.recvEnd) {
    ResetRecvWindow();
    // Full of unread input while output waits: if the peer is writing too,
    // neither side would read again. Grow so its bytes keep arriving, up to
    // the bound; then only the output is offered.
    int size = recvBuf.Length();
    // The 0 leaves the send pointers alone, which matters while Send has them aimed at the
    // caller's memory.
    if (io.recvPtr == io.recvEnd && io.sendPtr != io.sendEnd && size < kMaxRecvGrowth)
      SetBufferSizes(std::min(size * 2, kMaxRecvGrowth), 0);
  }
  // The transport takes the send error first, the reverse of the order used here.
  return transport->SendOrReceive(io, se, re);
}

// Gives an empty queue the whole buffer again, and slides a queue to the front only when its tail
// has reached the end. A queue that fills the buffer is left alone, and the caller must exchange
// before adding to it.
void NetBuffer::MakeSendRoom() {
  if (io.sendPtr == io.sendEnd) {
    io.sendPtr = io.sendEnd = SendStart();
  } else if (io.sendEnd == SendLimit() && io.sendPtr != SendStart()) {
    int queued = static_cast<int>(io.sendEnd - io.sendPtr);
    std::memmove(SendStart(), io.sendPtr, queued);
    io.sendPtr = SendStart();
    io.sendEnd = io.sendPtr + queued;
  }
}

// Bytes may stay queued on return until Flush or a later exchange. When an exchange returns 0 the
// rest of buf is abandoned.
void NetBuffer::Send(const char* buf, int len, Error* re, Error* se) {
  if (len <= 0) return;
  if (Traced(5)) Trace("NetBuffer snd", buf, len);
  const int size = sendBuf.Length();
  while (len > 0) {
    // With at least a buffer's worth to send, the transport reads straight from buf and a copy is
    // saved. The queue must be empty, or these bytes would overtake it. An exchange may take only
    // part, so the pointers go back to sendBuf and the loop continues with the rest.
    if (io.sendPtr == io.sendEnd && len >= size && !zout) {
      io.sendPtr = const_cast<char*>(buf);
      io.sendEnd = io.sendPtr + len;
      int moved = Exchange(re, se);
      int sent = static_cast<int>(io.sendPtr - buf);
      io.sendPtr = io.sendEnd = SendStart();
      buf += sent;
      len -= sent;
      if (!moved) return;
      continue;
    }
    MakeSendRoom();
    int room = static_cast<int>(SendLimit() - io.sendEnd);
    if (room == 0) {
      if (!Exchange(re, se)) return;
      continue;
    }
    if (zout) {
      zout->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(buf));
      zout->avail_in = static_cast<uInt>(len);
      zout->next_out = reinterpret_cast<Bytef*>(io.sendEnd);
      zout->avail_out = static_cast<uInt>(room);
      int r = deflate(zout, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible this time.
      if (r != Z_OK && r != Z_BUF_ERROR) {
        se->Set(MsgSupp::Deflate);
        return;
      }
      int used = len - static_cast<int>(zout->avail_in);
      char* produced = reinterpret_cast<char*>(zout->next_out);
      bool progress = used > 0 || produced != io.sendEnd;
      io.sendEnd = produced;
      buf += used;
      len -= used;
      // deflate can keep input inside without producing output, so Flush must still draw it out.
      compressedPending = 1;
      // No progress means the compressor needs room; send to make some.
      if (!progress && !Exchange(re, se)) return;
    } else {
      int n = std::min(room, len);
      std::memcpy(io.sendEnd, buf, n);
      io.sendEnd += n;
      buf += n;
      len -= n;
    }
  }
}

// Alternates between drawing compressed bytes into free room and exchanging, until compressor and
// queue are both empty.
void NetBuffer::Flush(Error* re, Error* se) {
  if (Traced(4)) qxdebug.printf("NetBuffer flush\n");
  for (;;) {
    if (!compressedPending && io.sendPtr == io.sendEnd) return;
    MakeSendRoom();
    int room = static_cast<int>(SendLimit() - io.sendEnd);
    if (compressedPending && room > 0) {
      zout->next_in = nullptr;
      zout->avail_in = 0;
      zout->next_out = reinterpret_cast<Bytef*>(io.sendEnd);
      zout->avail_out = static_cast<uInt>(room);
      int r = deflate(zout, Z_FULL_FLUSH);
      if (r != Z_OK && r != Z_BUF_ERROR) {
        se->Set(MsgSupp::Deflate);
        return;
      }
      io.sendEnd = reinterpret_cast<char*>(zout->next_out);
      // A deflate that filled the room may have more to give and must be called again with the
      // same flush value; spare room means the flush is complete.
      compressedPending = zout->avail_out == 0;
    }
    if (io.sendPtr == io.sendEnd) continue;
    if (!Exchange(re, se)) return;
  }
}

// Fills buf completely before it returns the length. After a 0, buf may already hold some bytes,
// and those are no longer in the receive buffer.
int NetBuffer::Receive(char* buf, int len, Error* re, Error* se) {
  if (len <= 0) return 0;
  char* out = buf;
  int want = len;
  const int size = recvBuf.Length();
  while (want > 0) {
    int unread = static_cast<int>(io.recvPtr - readPtr);
    if (!zin && unread > 0) {
      int n = std::min(unread, want);
      std::memcpy(out, readPtr, n);
      readPtr += n;
      out += n;
      want -= n;
      continue;
    }
    // Nothing is unread here, so a large read can land in the caller's memory without a copy. The
    // window is size bytes, which want is known to cover. The pointers return to recvBuf before
    // anything else uses them.
    if (!zin && want >= size) {
      readPtr = io.recvPtr = out;
      io.recvEnd = out + size;
      int moved = transport->SendOrReceive(io, se, re);
      int got = static_cast<int>(io.recvPtr - out);
      readPtr = io.recvPtr = RecvStart();
      io.recvEnd = RecvLimit();
      out += got;
      want -= got;
      if (!moved) return 0;
      continue;
    }
    if (zin && unread > 0) {
      zin->next_in = reinterpret_cast<Bytef*>(readPtr);
      zin->avail_in = static_cast<uInt>(unread);
      zin->next_out = reinterpret_cast<Bytef*>(out);
      zin->avail_out = static_cast<uInt>(want);
      int r = inflate(zin, Z_NO_FLUSH);
      char* nextIn = reinterpret_cast<char*>(zin->next_in);
      char* nextOut = reinterpret_cast<char*>(zin->next_out);
      bool progress = nextIn != readPtr || nextOut != out;
      readPtr = nextIn;
      want -= static_cast<int>(nextOut - out);
      out = nextOut;
      // The peer never ends its stream; an end before the read is filled
      // means the input is not ours.
      if ((r == Z_STREAM_END && want > 0) ||
          (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END)) {
        re->Set(MsgSupp::Inflate);
        return 0;
      }
      if (progress) continue;
    }
    // The peer may be waiting for data the compressor still holds, so that goes out before we
    // wait. Uncompressed output needs no such step, as the exchange below offers it.
    if (zout) {
      long before = io.recvPtr - readPtr;
      Flush(re, se);
      // Flushing can itself bring input, and waiting for more could then block needlessly. The
      // count is compared, not a pointer, because Flush may move both pointers.
      if (io.recvPtr - readPtr > before) continue;
    }
    if (readPtr == io.recvPtr || io.recvPtr == io.recvEnd) ResetRecvWindow();
    if (!transport->SendOrReceive(io, se, re)) return 0;
  }
  if (Traced(5)) Trace("NetBuffer rcv", buf, len);
  return len;
}

// Bytes already consumed are copied too, so the old offsets stay valid in the new memory and the
// pointers can be rebuilt from them.
void NetBuffer::SetBufferSizes(int recvSize, int sendSize) {
  if (recvSize > recvBuf.Length()) {
    int readOff = static_cast<int>(readPtr - RecvStart());
    int recvOff = static_cast<int>(io.recvPtr - RecvStart());
    StrBuf grown;
    grown.Alloc(recvSize);
    std::memcpy(grown.Text(), RecvStart(), recvOff);
    recvBuf = std::move(grown);
    readPtr = RecvStart() + readOff;
    io.recvPtr = RecvStart() + recvOff;
    io.recvEnd = RecvLimit();
  }
  if (sendSize > sendBuf.Length()) {
    int startOff = static_cast<int>(io.sendPtr - SendStart());
    int endOff = static_cast<int>(io.sendEnd - SendStart());
    StrBuf grown;
    grown.Alloc(sendSize);
    std::memcpy(grown.Text(), SendStart(), endOff);
    sendBuf = std::move(grown);
    io.sendPtr = SendStart() + startOff;
    io.sendEnd = SendStart() + endOff;
  }
}

// Bytes queued earlier stay uncompressed and go out first. Raw deflate has no header to mark the
// change, so the peer must switch at the same byte.
void NetBuffer::SendCompression(Error* e) {
  if (zout) return;
  if (Traced(4)) qxdebug.printf("NetBuffer send compressing\n");
  zout = new z_stream;
  // Zeroed allocator fields select zlib's default allocation.
  std::memset(zout, 0, sizeof *zout);
  if (deflateInit2(zout, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits,
                   kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    delete zout;
    // Null again, so the direction counts as uncompressed and the destructor does not end a stream
    // that never began.
    zout = nullptr;
    e->Set(MsgSupp::DeflateInit);
  }
}

// Input already buffered but unread is treated as compressed from here on, so the call belongs
// exactly where the peer's compressed stream starts.
void NetBuffer::RecvCompression(Error* e) {
  if (zin) return;
  if (Traced(4)) qxdebug.printf("NetBuffer recv compressing\n");
  zin = new z_stream;
  std::memset(zin, 0, sizeof *zin);
  if (inflateInit2(zin, kWindowBits) != Z_OK) {
    delete zin;
    zin = nullptr;
    e->Set(MsgSupp::InflateInit);
  }
}

int NetBuffer::PendingInput() {
  return static_cast<int>(io.recvPtr - readPtr) + transport->PendingInput();
}
