#include "net/netssltransport.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "support/datetime.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgrpc.h"
#include "support/timer.h"
#include "support/tunable.h"

SSL_CTX* NetSslTransport::sClientCtx = nullptr;
SSL_CTX* NetSslTransport::sServerCtx = nullptr;

namespace {

bool Traced(int level) { return qxdebug.Level(DT_SSL) >= level; }
bool NetTraced(int level) { return qxdebug.Level(DT_NET) >= level; }

// Wake-up interval of waits that watch a time limit or a break callback.
const int kPollSliceMs = 500;
// Oldest library this code accepts at run time (0.9.8).
const unsigned long kOldestOpenSsl = 0x00908000UL;
const long kCtxMode = SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER;
// Records are read ahead and written in batches of this many, so that one
// system call moves several full records.
const int kBatchRecords = 4;
const int kBatchBytes = kBatchRecords * (SSL3_RT_MAX_PLAIN_LENGTH + SSL3_RT_MAX_ENCRYPTED_OVERHEAD);
const int kBatchPlain = kBatchRecords * SSL3_RT_MAX_PLAIN_LENGTH;
// Input is read ahead up to this much: one read takes several batches.
const int kReadAheadBytes = 16 * (SSL3_RT_MAX_PLAIN_LENGTH + SSL3_RT_MAX_ENCRYPTED_OVERHEAD);
// The TLS 1.3 suites every peer has, cheapest per byte first: AES-128-GCM
// takes four rounds fewer a block than AES-256-GCM. None is dropped, so a
// peer preferring another still gets it.
const char kSuites[] = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

void SslErrorText(StrBuf& buf, unsigned long code) {
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  buf.Set(text);
}

// The text of the oldest queued error; false when none was queued.
bool QueuedError(StrBuf& buf) {
  unsigned long code = ERR_get_error();
  if (!code) return false;
  SslErrorText(buf, code);
  ERR_clear_error();
  return true;
}

void TraceStep(const char* step) {
  StrBuf why;
  if (QueuedError(why)) {
    if (Traced(1)) qxdebug.printf("%s Failed: %s\n", step, why.Text());
  } else if (Traced(2)) {
    qxdebug.printf("%s Successfully called.\n", step);
  }
}

// Waits until fd is ready for events or ms pass (-1: no limit); an
// interrupted wait is repeated. -1 on failure, else the poll result.
int WaitFor(int fd, short events, int ms) {
  for (;;) {
    pollfd p;
    p.fd = fd;
    p.events = events;
    p.revents = 0;
    int n = poll(&p, 1, ms);
    if (n >= 0 || errno != EINTR) return n < 0 ? -1 : n;
  }
}

bool InitLibrary(const char* side, Error* e) {
  ERR_clear_error();
  if (!OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                        nullptr)) {
    StrBuf why, step(side);
    step.Append(" SSL_library_init");
    if (!QueuedError(why)) why.Set("failed");
    e->Net(step.Text(), why);
    e->Set(MsgRpc::SslNoSsl);
    return false;
  }
  return true;
}

SSL_CTX* NewContext(const SSL_METHOD* method, const char* step, Error* e) {
  SSL_CTX* ctx = SSL_CTX_new(method);
  StrBuf why;
  if (!ctx) {
    if (!QueuedError(why)) why.Set("failed");
    if (Traced(1)) qxdebug.printf("%s Failed: %s\n", step, why.Text());
    e->Net(step, why);
    e->Set(MsgRpc::SslCtx);
    return nullptr;
  }
  // Both ends are ours: nothing older than TLS 1.2 is needed.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_ciphersuites(ctx, kSuites);
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_default_read_buffer_len(ctx, kReadAheadBytes);
  return ctx;
}

}  // namespace

NetSslTransport::NetSslTransport(int fd, bool accepted)
    : NetTcpTransport(fd),
      bio(nullptr),
      wbio(nullptr),
      ssl(nullptr),
      heldBack(0),
      inputFlowing(false),
      accepted(accepted),
      encryptionType("encrypted"),
      clearTextPeer(false) {}

NetSslTransport::NetSslTransport(int fd, bool accepted, NetSslCredentials& creds)
    : NetTcpTransport(fd),
      bio(nullptr),
      wbio(nullptr),
      ssl(nullptr),
      heldBack(0),
      inputFlowing(false),
      accepted(accepted),
      encryptionType("encrypted"),
      clearTextPeer(false),
      credentials(creds) {}

NetSslTransport::~NetSslTransport() { Close(); }

void NetSslTransport::GetVersionString(StrBuf& buf, unsigned long version) {
  unsigned long major = (version >> 28) & 0xF;
  unsigned long minor = (version >> 20) & 0xFF;
  // From 3.0 on the patch number sits in bits 4-11; before, bits 12-19
  // held the fix number.
  unsigned long patch = major >= 3 ? (version >> 4) & 0xFF : (version >> 12) & 0xFF;
  buf.Clear();
  buf << static_cast<int>(major);
  buf.Append(".");
  buf << static_cast<int>(minor);
  buf.Append(".");
  buf << static_cast<int>(patch);
}

void NetSslTransport::ValidateRuntimeVsCompiletimeSSLVersion(Error* e) {
  StrBuf run, built;
  GetVersionString(run, OpenSSL_version_num());
  GetVersionString(built, OPENSSL_VERSION_NUMBER);
  if (Traced(2)) {
    qxdebug.printf("OpenSSL runtime version %s\n", run.Text());
    qxdebug.printf("OpenSSL compile version %s\n", built.Text());
  }
  if (OpenSSL_version_num() < kOldestOpenSsl) e->Set(MsgRpc::SslLibMismatch) << built;
}

int NetSslTransport::MillisecondDifference(const DateTimeHighPrecision& later,
                                           const DateTimeHighPrecision& earlier) {
  long long ms = (later.Seconds() - earlier.Seconds()) * 1000;
  ms += later.Nanos() / 1000000 - earlier.Nanos() / 1000000;
  return static_cast<int>(ms);
}

void NetSslTransport::SslClientInit(Error* e) {
  if (sClientCtx) return;
  if (Traced(2))
    qxdebug.printf("NetSslTransport::SslClientInit - Initializing client CTX structure.\n");
  ValidateRuntimeVsCompiletimeSSLVersion(e);
  if (e->Test()) {
    if (Traced(1))
      qxdebug.printf(
          "Version mismatch between compile OpenSSL version and runtime OpenSSL version.\n");
    return;
  }
  if (!InitLibrary("NetSslTransport::SslClientInit", e)) return;
  SSL_CTX* ctx = NewContext(TLS_client_method(), "NetSslTransport::SslClientInit SSL_CTX_new", e);
  if (!ctx) return;
  SSL_CTX_set_mode(ctx, kCtxMode);
  TraceStep("NetSslTransport::SslClientInit SSL_CTX_set_mode");
  // The server's certificate is checked against the trust file, not by
  // OpenSSL.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  sClientCtx = ctx;
}

void NetSslTransport::SslServerInit(StrPtr*, Error* e) {
  if (sServerCtx) return;
  if (Traced(2))
    qxdebug.printf("NetSslTransport::SslServerInit - Initializing server CTX structure.\n");
  if (!InitLibrary("NetSslTransport::SslServerInit", e)) return;
  credentials.ReadCredentials(e);
  if (e->Test()) {
    e->Set(MsgRpc::SslCtx);
    return;
  }
  SSL_CTX* ctx = NewContext(TLS_server_method(), "NetSslTransport::SslServerInit SSL_CTX_new", e);
  if (!ctx) return;
  SSL_CTX_set_mode(ctx, kCtxMode);
  TraceStep("NetSslTransport::SslServerInit SSL_CTX_set_mode");
  // The context takes references of its own to key and certificate.
  SSL_CTX_use_PrivateKey(ctx, credentials.GetPrivateKey());
  TraceStep("NetSslTransport::SslServerInit SSL_CTX_use_PrivateKey");
  SSL_CTX_use_certificate(ctx, credentials.GetCertificate());
  TraceStep("NetSslTransport::SslServerInit SSL_CTX_use_certificate");
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  TraceStep("NetSslTransport::SslServerInit SSL_CTX_set_verify server ctx");
  // Clients of other orders get the cheapest suite too.
  SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
  sServerCtx = ctx;
}

void NetSslTransport::ClientMismatch(Error* e) {
  if (t < 0 || !accepted) return;
  if (CheckForHandshake(t) == 2) {
    if (Traced(1)) qxdebug.printf("Handshake peek appears not to be for SSL.\n");
    e->Set(MsgRpc::SslCleartext);
    clearTextPeer = true;
  }
}

void NetSslTransport::FailHandshake(bool timedOut, const StrPtr& detail, Error* e) {
  if (accepted) {
    e->Set(MsgRpc::SslAccept) << detail;
  } else {
    e->Set(MsgRpc::SslConnect) << GetPortParser().GetPortString();
    if (!timedOut) *e << detail;
  }
}

bool NetSslTransport::SslHandshake(Error* e) {
  int limit;
  if (accepted) {
    limit = kServerHandshakeMs;
  } else {
    limit = qxtunable.Get(TUN_SSL_CLIENT_TIMEOUT) * 1000;
  }
  int maxwait = qxtunable.Get(TUN_NET_MAXWAIT);
  if (maxwait && (maxwait * 1000 < limit || !limit)) limit = maxwait * 1000;
  int elapsed = 0;

  for (;;) {
    ERR_clear_error();
    errno = 0;
    int r = accepted ? SSL_accept(ssl) : SSL_connect(ssl);
    int sysErr = errno;
    if (r == 1) return true;
    int err = SSL_get_error(ssl, r);

    if (err == SSL_ERROR_SSL) {
      StrBuf why;
      if (!QueuedError(why)) why.Set("failed");
      if (Traced(1)) qxdebug.printf("Handshake Failed: %s\n", why.Text());
      e->Net("ssl handshake", why);
      return false;
    }
    if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
      bool reading = err == SSL_ERROR_WANT_READ;
      int slice = limit - elapsed < kPollSliceMs ? limit - elapsed : kPollSliceMs;
      if (slice < 0) slice = 0;
      DateTimeHighPrecision before, after;
      before.Now();
      if (WaitFor(t, reading ? POLLIN : POLLOUT, slice) < 0) {
        e->Sys("select", "socket");
        return false;
      }
      after.Now();
      int spent = MillisecondDifference(after, before);
      elapsed += spent > 0 ? spent : 0;
      if (Traced(2)) {
        if (reading && sysErr == EAGAIN)
          qxdebug.printf("NetSslTransport::SslHandshake WANT_READ with EAGAIN or EWOULDBLOCK\n");
        else if (!reading)
          qxdebug.printf("NetSslTransport::SslHandshake WANT_WRITE ret=%d\n", r);
      }
      // The wait itself advances the clock; a peer that keeps the
      // handshake from finishing runs into the limit on either side.
      if (elapsed >= limit) {
        if (Traced(1))
          qxdebug.printf("NetSslTransport::SslHandshake failed on %s side: %d\n",
                         accepted ? "server" : "client", 2);
        FailHandshake(true, StrRef(""), e);
        Close();
        return false;
      }
      continue;
    }

    StrBuf detail;
    errno = sysErr;
    if (sysErr && Error::IsNetError()) {
      StrBuf text;
      Error::StrNetError(text);
      detail << " (" << text << ")";
    }
    if (Traced(1))
      qxdebug.printf("NetSslTransport::SslHandshake failed on %s side: %d\n",
                     accepted ? "server" : "client", err);
    FailHandshake(false, detail, e);
    return false;
  }
}

void NetSslTransport::DoHandshake(Error* e) {
  if (ssl || t < 0) return;
  bool certRejected = false;
  bool ok = false;

  SSL_CTX* ctx = accepted ? sServerCtx : sClientCtx;
  if (!ctx) {
    // An earlier set-up failed; try again.
    if (accepted)
      SslServerInit(nullptr, e);
    else
      SslClientInit(e);
    ctx = accepted ? sServerCtx : sClientCtx;
  }
  if (ctx && !e->Test()) {
    ssl = SSL_new(ctx);
    StrBuf why;
    if (!ssl) {
      if (!QueuedError(why)) why.Set("failed");
      e->Net("NetSslTransport::DoHandshake SSL_new", why);
    } else {
      if (Traced(4)) {
        qxdebug.printf("List of Cipher Suites supported:\n");
        const char* name;
        for (int i = 0; (name = SSL_get_cipher_list(ssl, i)) != nullptr; ++i)
          qxdebug.printf("  Priority %d: %s\n", i + 1, name);
      }
      bio = BIO_new_socket(t, BIO_NOCLOSE);
      // Records written go out through a buffer of one batch.
      wbio = bio ? BIO_new(BIO_f_buffer()) : nullptr;
      if (!bio || !wbio || BIO_set_write_buffer_size(wbio, kBatchBytes) <= 0) {
        if (!QueuedError(why)) why.Set("failed");
        e->Net("NetSslTransport::DoHandshake BIO_new_socket", why);
        if (wbio) BIO_free(wbio);
        wbio = nullptr;
      } else {
        // The session frees both ends: the socket is referenced twice.
        BIO_up_ref(bio);
        BIO_push(wbio, bio);
        SSL_set_bio(ssl, bio, wbio);
        ok = SslHandshake(e);
      }
    }
  }

  if (ok && !accepted) {
    X509* peer = SSL_get1_peer_certificate(ssl);
    credentials.SetCertificate(peer, e);
    if (peer && Traced(4)) {
      char line[512];
      qxdebug.printf("Server certificate:");
      if (X509_NAME_oneline(X509_get_subject_name(peer), line, sizeof line))
        qxdebug.printf("\t subject: %s\n", line);
      if (X509_NAME_oneline(X509_get_issuer_name(peer), line, sizeof line))
        qxdebug.printf("\t issuer: %s\n", line);
    }
    X509_free(peer);
    credentials.ReleaseCertificate();
    if (e->Test()) {
      ok = false;
      certRejected = true;
    }
  }
  if (ok) return;

  if (!certRejected) lastRead = 1;
  if (Traced(1)) qxdebug.printf("NetSslTransport::DoHandshake In fail error code.\n");
  if (ssl) SSL_free(ssl);  // frees the BIOs with it
  else if (bio) BIO_free(bio);
  ssl = nullptr;
  bio = wbio = nullptr;
  ERR_clear_error();
  if (accepted) {
    if (Traced(1)) qxdebug.printf("NetSslTransport::DoHandshake failed on server side.\n");
    if (!e->Test()) e->Set(MsgRpc::SslAccept) << "";
  } else {
    if (Traced(1)) qxdebug.printf("NetSslTransport::DoHandshake failed on client side.\n");
    if (!e->Test()) e->Set(MsgRpc::SslConnect) << GetPortParser().GetPortString() << "";
  }
}

void NetSslTransport::GetEncryptionType(StrBuf& value) { value.Set(encryptionType); }

void NetSslTransport::GetPeerFingerprint(StrBuf& value) {
  if (accepted)
    value.Set("");
  else
    value.Set(*credentials.GetFingerprint());
}

int NetSslTransport::SendOrReceive(NetIoPtrs& io, Error* se, Error* re) {
  if (clearTextPeer) {
    int r = NetTcpTransport::SendOrReceive(io, se, re);
    Close();
    return r;
  }
  if (t < 0) {
    if (Traced(1))
      qxdebug.printf(
          "NetSslTransport::SendOrReceive connection closed, returning w/o doing anything.\n");
    return 0;
  }
  int maxwait = qxtunable.Get(TUN_NET_MAXWAIT);
  Timer timer;
  if (maxwait) timer.Start();

  if (!ssl) {
    DoHandshake(se);
    if (se->GetSeverity() > E_WARN || !ssl) {
      Close();
      return 0;
    }
  }

  bool writeWaitonWrite = false, writeWaitonRead = false;
  bool readWaitonWrite = false, readWaitonRead = false;
  // A stream in full flow rarely makes a call wait: the first try of each
  // call goes to the socket without asking it first, and only a call that
  // could not move waits for readiness. Input is guessed to be there only
  // while it last filled the caller's room; an answer still to come is
  // waited for, not tried for.
  bool firstTry = true;

  for (;;) {
    bool doRead = io.recvPtr != io.recvEnd && re->GetSeverity() <= E_WARN;
    // Records of a batch the socket has not yet taken are still to send.
    bool backlog = BIO_wpending(wbio) > 0;
    bool doWrite = (io.sendPtr != io.sendEnd || backlog) && se->GetSeverity() <= E_WARN;
    if (!doRead && !doWrite) return 0;
    // Input read ahead waits in OpenSSL, not in the socket; once OpenSSL
    // has asked for more, only the socket can give it.
    bool sslPending = !readWaitonRead && !writeWaitonRead && SSL_has_pending(ssl);
    // A call that OpenSSL asked to repeat waits for what it asked for only,
    // so that readiness always leads to a call and the loop never spins.
    bool wantRead = (doRead && !readWaitonWrite) || writeWaitonRead;
    bool wantWrite = (doWrite && !writeWaitonRead) || readWaitonWrite;

    int wait = -1;
    if ((wantRead && breakCallback) || maxwait) wait = kPollSliceMs;

    pollfd p;
    p.fd = t;
    p.events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
    p.revents = 0;
    // Input already read ahead is taken first, whatever the socket says.
    bool guess = firstTry && (inputFlowing || !wantRead);
    bool skipPoll = (sslPending && wantRead) || guess;
    int n = skipPoll ? 0 : poll(&p, 1, wait);
    if (guess) p.revents = p.events;
    firstTry = false;
    if (n < 0) {
      if (errno == EINTR) continue;
      re->Sys("select", "socket");
      return 0;
    }
    // Errors and hang-ups show as readiness so that OpenSSL reports them.
    bool readable = wantRead && (sslPending || (p.revents & (POLLIN | POLLHUP | POLLERR)));
    bool writable = wantWrite && (p.revents & (POLLOUT | POLLHUP | POLLERR));

    if (maxwait && timer.Time() >= maxwait * 1000) {
      lastRead = 0;
      if (Traced(1)) qxdebug.printf("SSL SendOrReceive maxwait expired.\n");
      if (doRead)
        re->Set(MsgRpc::MaxWait) << "receive" << maxwait;
      else
        se->Set(MsgRpc::MaxWait) << "send" << maxwait;
      return 0;
    }
    if (doRead && breakCallback && !breakCallback->IsAlive()) {
      lastRead = 0;
      re->Set(MsgRpc::Break);
      return 0;
    }

    if (Traced(5)) {
      char now[64];
      DateTimeHighPrecision dt;
      dt.Now();
      dt.Fmt(now);
      qxdebug.printf(
          "State status:\ttime: %s\n"
          "\tsslPending         %d - is something in the SSL read buffer?\n"
          "\treadable           %d - is something in the OS read buffer?\n"
          "\twritable           %d - is there available room OS write buffer?\n"
          "\tdoRead             %d - we have room in QXrpc read buffer\n"
          "\tdoWrite            %d - we have stuff to write in QXrpc write buffer\n"
          "\twrite_waiton_write %d - ssl write buffer not available, try again when net net "
          "write buffer ready\n"
          "\twrite_waiton_read  %d - ssl write buffer not available due to handshake, try "
          "again when net read buffer ready\n"
          "\tread_waiton_write  %d - ssl read buffer not available due to handshake, try "
          "again when net write buffer ready\n"
          "\tread_waiton_read   %d - ssl read buffer not available, try again when net read "
          "buffer ready\n",
          now, sslPending, readable, writable, doRead, doWrite, writeWaitonWrite,
          writeWaitonRead, readWaitonWrite, readWaitonRead);
    }

    // Reads and writes may interleave: each repeats its own call only.
    if (doRead && (sslPending || (readable && !readWaitonWrite) || (writable && readWaitonWrite))) {
      readWaitonRead = readWaitonWrite = false;
      switch (ReadOnce(io, re, doWrite)) {
        case kWantRead: readWaitonRead = true; continue;
        case kWantWrite: readWaitonWrite = true; continue;
        case kEnded: return 0;
        case kMoved: break;
      }
      // Records already read ahead are handed out without another wait.
      while (io.recvPtr != io.recvEnd && ssl && SSL_has_pending(ssl))
        if (ReadOnce(io, re, doWrite) != kMoved) break;
      inputFlowing = io.recvPtr == io.recvEnd;
      return 1;
    }

    if (doWrite && ((writable && !writeWaitonRead) || (readable && writeWaitonRead))) {
      writeWaitonRead = writeWaitonWrite = false;
      // Each call writes one record: a batch of them is made before the
      // socket sees any.
      Step step = kMoved;
      while (!backlog && heldBack < kBatchPlain && io.sendEnd - io.sendPtr > heldBack &&
             (step = WriteOnce(io, se)) == kMoved) {
      }
      if (step == kEnded) return 0;
      // A batch begun goes out first; the call OpenSSL asked to repeat
      // comes after it.
      if (!heldBack && step != kMoved) {
        writeWaitonRead = step == kWantRead;
        writeWaitonWrite = step == kWantWrite;
        continue;
      }
      if (!FlushBatch(se)) return 0;
      if (BIO_wpending(wbio) > 0) {
        writeWaitonWrite = true;
        continue;
      }
      // The caller learns of bytes once the socket has their records.
      long sent = heldBack < io.sendEnd - io.sendPtr ? heldBack : io.sendEnd - io.sendPtr;
      heldBack = 0;
      if (!sent) continue;
      io.sendPtr += sent;
      lastRead = 0;
      return 1;
    }
  }
}

bool NetSslTransport::FlushBatch(Error* se) {
  ERR_clear_error();
  errno = 0;
  if (BIO_flush(wbio) > 0 || BIO_should_retry(wbio)) return true;
  StrBuf why;
  if (!QueuedError(why)) Error::StrError(why, errno ? errno : EPIPE);
  if (Traced(1)) qxdebug.printf("NetSslTransport flush failed: %s\n", why.Text());
  se->Net("write", why);
  se->Set(MsgRpc::SslSend);
  Close();
  return false;
}

NetSslTransport::Step NetSslTransport::ReadOnce(NetIoPtrs& io, Error* re, bool doWrite) {
  int len = static_cast<int>(io.recvEnd - io.recvPtr);
  ERR_clear_error();
  errno = 0;
  int r = SSL_read(ssl, io.recvPtr, len);
  Step step = Outcome(r, errno, true, doWrite, re);
  if (step != kMoved) return step;
  if (Traced(4)) qxdebug.printf("NetSslTransport::SendOrReceive recv %d bytes\n", r);
  lastRead = 1;
  io.recvPtr += r;
  return kMoved;
}

NetSslTransport::Step NetSslTransport::WriteOnce(NetIoPtrs& io, Error* se) {
  long pending = io.sendEnd - io.sendPtr - heldBack;
  int len = pending > 0x40000000 ? 0x40000000 : static_cast<int>(pending);
  ERR_clear_error();
  errno = 0;
  int r = SSL_write(ssl, io.sendPtr + heldBack, len);
  Step step = Outcome(r, errno, false, false, se);
  if (step != kMoved) return step;
  if (Traced(4)) qxdebug.printf("NetSslTransport send %d bytes\n", r);
  heldBack += r;
  return kMoved;
}

NetSslTransport::Step NetSslTransport::Outcome(int r, int sysErr, bool reading, bool failClosed,
                                               Error* e) {
  const char* op = reading ? "SSL_read" : "SSL_write";
  const char* dir = reading ? "read" : "write";
  const ErrorId& failed = reading ? MsgRpc::SslRecv : MsgRpc::SslSend;
  int err = SSL_get_error(ssl, r);
  if (Traced(2)) qxdebug.printf("NetSslTransport::SendOrReceive %s\n", op);
  StrBuf why;
  switch (err) {
    case SSL_ERROR_NONE:
      return kMoved;
    case SSL_ERROR_WANT_READ:
      if (Traced(1)) qxdebug.printf("%s returned SSL_ERROR_WANT_READ\n", op);
      return kWantRead;
    case SSL_ERROR_WANT_WRITE:
      if (Traced(1)) qxdebug.printf("%s returned SSL_ERROR_WANT_WRITE\n", op);
      return kWantWrite;
    case SSL_ERROR_ZERO_RETURN:
      if (Traced(1)) qxdebug.printf("%s returned SSL_ERROR_ZERO_RETURN\n", op);
      Close();
      return kEnded;
    case SSL_ERROR_SYSCALL:
      if (QueuedError(why)) {
        if (Traced(1)) qxdebug.printf("%s encountered a syscall ERR: %s\n", op, why.Text());
      } else if (r == 0) {
        why << op << " encountered an EOF.";
        if (Traced(1)) qxdebug.printf("%s encountered an EOF.\n", op);
      } else if (r < 0) {
        Error::StrError(why, sysErr);
        if (Traced(1)) qxdebug.printf("%s encountered a system error: %s\n", op, why.Text());
      } else {
        if (Traced(2)) qxdebug.printf("%s claims SSL_ERROR_SYSCALL but returns data.\n", op);
        return kMoved;
      }
      e->Net(dir, why);
      e->Set(failed);
      Close();
      return kEnded;
    default:
      if (r == 0) {
        if (Traced(2)) qxdebug.printf("%s attempted on closed connection.\n", op);
      } else if (Traced(1)) {
        qxdebug.printf("%s returned unknown error: %d\n", op, err);
      }
      if (r != 0 || failClosed) {
        e->Net(dir, "socket");
        e->Set(failed);
      }
      ERR_clear_error();
      Close();
      return kEnded;
  }
}

void NetSslTransport::Close() {
  if (t < 0) return;
  if (NetTraced(1) || Traced(1))
    qxdebug.printf("NetSslTransport %s closing %s\n", GetAddress(AF_PORT)->Text(),
                   GetPeerAddress(AF_PORT)->Text());
  if (NetTraced(4)) qxdebug.printf("NetSslTransport lastRead=%d\n", lastRead);

  // Let the peer close first, but never wait on a silent peer for ever.
  int maxwait = qxtunable.Get(TUN_NET_MAXWAIT);
  int limit = maxwait ? maxwait * 1000 : kCloseWaitMs;
  Timer timer;
  timer.Start();
  auto drainOne = [&]() {
    if (!lastRead) return;
    int left = limit - timer.Time();
    if (left > 0 && WaitFor(t, POLLIN, left) > 0) {
      char c;
      ssize_t r = read(t, &c, 1);
      (void)r;
    }
  };

  // A peer that has ended TLS waits for nothing more from us.
  if (ssl && (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN)) lastRead = 0;
  drainOne();
  if (ssl) {
    // Whatever a batch still holds goes out if the socket takes it now.
    if (wbio) BIO_flush(wbio);
    if (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) {
      SSL_shutdown(ssl);
      TraceStep("NetSslTransport::Close SSL_shutdown");
    } else {
      SSL_clear(ssl);
      TraceStep("NetSslTransport::Close SSL_clear");
    }
    SSL_free(ssl);
    TraceStep("NetSslTransport::Close SSL_free");
  }
  ssl = nullptr;
  bio = wbio = nullptr;
  heldBack = 0;
  drainOne();
  close(t);
  t = -1;
}

int NetSslTransport::PendingInput() {
  if (!ssl) return 0;
  // Bytes read ahead are not counted until decrypted: at least one waits.
  int n = SSL_pending(ssl);
  return n > 0 ? n : SSL_has_pending(ssl) ? 1 : 0;
}
