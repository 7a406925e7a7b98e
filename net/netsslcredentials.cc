#include "net/netsslcredentials.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/debug.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/hostenv.h"
#include "support/msgrpc.h"
#include "support/pathsys.h"
#include "support/strops.h"

namespace {

const char kKeyFile[] = "privatekey.txt";
const char kCertFile[] = "certificate.txt";
const char kConfigFile[] = "config.txt";
const int kRsaExponent = 65537;
// X.509 version 3 is stored as 2.
const int kX509Version3 = 2;
// Public key encodings longer than this are unusual enough to trace.
const int kUsualPubKeyLen = 300;

bool Traced(int level) { return qxdebug.Level(DT_SSL) >= level; }

void SslErrorText(StrBuf& buf) {
  char text[256];
  unsigned long code = ERR_get_error();
  ERR_error_string_n(code, text, sizeof text);
  buf.Set(text);
  ERR_clear_error();
}

void TraceOk(const char* step) {
  if (Traced(2)) qxdebug.printf("%s Successfully called.\n", step);
}

void TraceFail(const char* step, const char* why = nullptr) {
  if (!Traced(1)) return;
  if (why)
    qxdebug.printf("%s Failed: %s\n", step, why);
  else
    qxdebug.printf("%s Failed.\n", step);
}

// Traces the outcome of a step that reported through e; true when it
// failed.
bool Step(const char* step, Error* e) {
  if (e->Test()) {
    TraceFail(step);
    return true;
  }
  TraceOk(step);
  return false;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
typedef std::unique_ptr<FILE, FileCloser> FilePtr;

// Creates path for writing with mode 0600 from its first byte; an existing
// file or a link in its place is refused.
FILE* CreatePrivate(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // The creation mask must not leave the file unreadable to its owner.
  if (fchmod(fd, 0600) < 0) {
    int err = errno;
    close(fd);
    unlink(path);
    errno = err;
    return nullptr;
  }
  FILE* f = fdopen(fd, "w");
  if (!f) {
    int err = errno;
    close(fd);
    unlink(path);
    errno = err;
  }
  return f;
}

int KeygenProgress(EVP_PKEY_CTX* ctx) {
  if (!Traced(2)) return 1;
  switch (EVP_PKEY_CTX_get_keygen_info(ctx, 0)) {
    case 0: qxdebug.printf("."); break;
    case 1: qxdebug.printf("+"); break;
    case 2: qxdebug.printf("*"); break;
    case 3: qxdebug.printf("\n"); break;
    default: break;
  }
  return 1;
}

EVP_PKEY* GenerateRsaKey() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  if (!ctx) return nullptr;
  EVP_PKEY* key = nullptr;
  BIGNUM* e = BN_new();
  if (e && BN_set_word(e, kRsaExponent) && EVP_PKEY_keygen_init(ctx) > 0 &&
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, NetSslCredentials::kKeyBits) > 0 &&
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) > 0) {
    EVP_PKEY_CTX_set_cb(ctx, KeygenProgress);
    if (EVP_PKEY_keygen(ctx, &key) <= 0) key = nullptr;
  }
  BN_free(e);
  EVP_PKEY_CTX_free(ctx);
  return key;
}

}  // namespace

NetSslCredentials::NetSslCredentials()
    : privateKey(nullptr),
      certificate(nullptr),
      certC("US"),
      certST("CA"),
      certL("Springfield"),
      certO("Vostrell Autogen Cert"),
      certEX(kDefaultDays),
      certUnits(kSecondsPerDay),
      ownKey(false),
      ownCert(false) {
  fingerprint.Set("");
  if (!HostEnv::GetHost(certCN)) certCN.Set("");
  Enviro env;
  if (const StrPtr* server = Enviro::GetCachedServerName()) env.BeServer(server);
  const char* dir = env.Get("QXSSLDIR");
  sslDir.Set(dir ? dir : "");
}

NetSslCredentials::NetSslCredentials(const NetSslCredentials& other)
    : privateKey(nullptr), certificate(nullptr), ownKey(false), ownCert(false) {
  CopyFrom(other);
}

NetSslCredentials& NetSslCredentials::operator=(const NetSslCredentials& other) {
  if (this != &other) {
    FreeObjects();
    CopyFrom(other);
  }
  return *this;
}

NetSslCredentials::~NetSslCredentials() { FreeObjects(); }

void NetSslCredentials::CopyFrom(const NetSslCredentials& other) {
  // Sharing takes a reference, so the copy stays valid after the original
  // is gone.
  privateKey = other.privateKey;
  certificate = other.certificate;
  ownKey = privateKey && EVP_PKEY_up_ref(privateKey);
  if (!ownKey) privateKey = nullptr;
  ownCert = certificate && X509_up_ref(certificate);
  if (!ownCert) certificate = nullptr;
  fingerprint.Set(other.fingerprint);
  certC.Set(other.certC);
  certCN.Set(other.certCN);
  certST.Set(other.certST);
  certL.Set(other.certL);
  certO.Set(other.certO);
  certEX = other.certEX;
  certUnits = other.certUnits;
  sslDir.Set(other.sslDir);
}

void NetSslCredentials::FreeObjects() {
  if (privateKey && ownKey) EVP_PKEY_free(privateKey);
  if (certificate && ownCert) X509_free(certificate);
  privateKey = nullptr;
  certificate = nullptr;
  ownKey = ownCert = false;
}

void NetSslCredentials::SetSslDir(const StrPtr* dir) {
  if (dir != &sslDir) sslDir.Set(dir ? dir->Text() : "");
}
void NetSslCredentials::SetCertC(const StrBuf& v) { SetField(certC, v); }
void NetSslCredentials::SetCertST(const StrBuf& v) { SetField(certST, v); }
void NetSslCredentials::SetCertL(const StrBuf& v) { SetField(certL, v); }
void NetSslCredentials::SetCertO(const StrBuf& v) { SetField(certO, v); }
void NetSslCredentials::SetCertCN(const StrBuf& v) { SetField(certCN, v); }

void NetSslCredentials::GetCredentialFilepaths(PathSys* keyFile, PathSys* certFile, Error*) {
  keyFile->SetLocal(sslDir, StrRef(kKeyFile));
  certFile->SetLocal(sslDir, StrRef(kCertFile));
}

void NetSslCredentials::CompareDirUid(Error* e) {
  std::unique_ptr<FileSys> dir(FileSys::Create(FileBinary));
  dir->Set(sslDir);
  if (dir->GetOwner() != static_cast<int>(geteuid())) e->Set(MsgRpc::SslCredsBadOwner);
}

void NetSslCredentials::CompareFileUids(Error* e) {
  std::unique_ptr<PathSys> keyPath(PathSys::Create());
  std::unique_ptr<PathSys> certPath(PathSys::Create());
  GetCredentialFilepaths(keyPath.get(), certPath.get(), e);
  if (Step("NetSslCredentials::CompareUids GetCredentialsFiles", e)) return;
  int euid = static_cast<int>(geteuid());
  const StrPtr* paths[3] = {keyPath.get(), certPath.get(), &sslDir};
  for (const StrPtr* p : paths) {
    std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
    f->Set(*p);
    if (f->GetOwner() != euid) {
      e->Set(MsgRpc::SslCredsBadOwner);
      return;
    }
  }
}

void NetSslCredentials::ValidateSslDir(Error* e) {
  if (!sslDir.Length()) {
    e->Set(MsgRpc::SslBadDir);
    return;
  }
  std::unique_ptr<FileSys> dir(FileSys::Create(FileBinary));
  dir->Set(sslDir);
  int st = dir->Stat();
  if (!(st & StatExists) || !(st & StatDirectory)) {
    e->Set(MsgRpc::SslBadDir);
    return;
  }
  if (!dir->HasOnlyPerm(PermOwnerAll)) {
    e->Set(MsgRpc::SslBadFsSecurity);
    return;
  }
  CompareDirUid(e);
  Step("NetSslCredentials::ValidateSslDir CompareDirUid", e);
}

void NetSslCredentials::ValidateCredentialFiles(Error* e) {
  std::unique_ptr<PathSys> keyPath(PathSys::Create());
  std::unique_ptr<PathSys> certPath(PathSys::Create());
  GetCredentialFilepaths(keyPath.get(), certPath.get(), e);
  if (!FileSys::FileExists(keyPath->Text()) || !FileSys::FileExists(certPath->Text())) {
    e->Set(MsgRpc::SslBadKeyFile);
    return;
  }
  CompareFileUids(e);
  if (Step("NetSslCredentials::ValidateCredentialFiles CompareFileUids", e)) return;
  const StrPtr* paths[2] = {keyPath.get(), certPath.get()};
  for (const StrPtr* p : paths) {
    std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
    f->Set(*p);
    if (!f->HasOnlyPerm(PermOwnerReadWrite)) {
      e->Set(MsgRpc::SslBadFsSecurity);
      return;
    }
  }
}

void NetSslCredentials::ReadCredentials(Error* e) {
  std::unique_ptr<PathSys> keyPath(PathSys::Create());
  std::unique_ptr<PathSys> certPath(PathSys::Create());
  GetCredentialFilepaths(keyPath.get(), certPath.get(), e);
  ValidateSslDir(e);
  if (Step("NetSslCredentials::ReadCredentials ValidateSslDir", e)) return;
  ValidateCredentialFiles(e);
  if (Step("NetSslCredentials::ReadCredentials ValidateCredentialFiles", e)) return;

  FreeObjects();
  StrBuf why;
  FilePtr kf(std::fopen(keyPath->Text(), "re"));
  if (!kf) {
    Error::StrError(why, errno);
    TraceFail("fopen", why.Text());
    e->Net("fopen", why);
    e->Set(MsgRpc::SslBadKeyFile);
    return;
  }
  EVP_PKEY* key = PEM_read_PrivateKey(kf.get(), nullptr, nullptr, nullptr);
  if (!key) {
    SslErrorText(why);
    TraceFail("NetSslCredentials::ReadCredentials PEM_read_PrivateKey", why.Text());
    e->Net("NetSslCredentials::ReadCredentials PEM_read_PrivateKey", why);
    e->Set(MsgRpc::SslBadKeyFile);
    return;
  }
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    e->Set(MsgRpc::SslKeyNotRSA);
    return;
  }
  kf.reset();

  FilePtr cf(std::fopen(certPath->Text(), "re"));
  if (!cf) {
    Error::StrError(why, errno);
    EVP_PKEY_free(key);
    TraceFail("fopen", why.Text());
    e->Net("fopen", why);
    e->Set(MsgRpc::SslBadKeyFile);
    return;
  }
  X509* cert = PEM_read_X509(cf.get(), nullptr, nullptr, nullptr);
  if (!cert) {
    SslErrorText(why);
    EVP_PKEY_free(key);
    TraceFail("NetSslCredentials::ReadCredentials PEM_read_X509", why.Text());
    e->Net("NetSslCredentials::ReadCredentials PEM_read_X509", why);
    e->Set(MsgRpc::SslBadKeyFile);
    return;
  }
  privateKey = key;
  certificate = cert;
  ownKey = ownCert = true;
  ValidateCertDateRange(e);
  if (Step("NetSslCredentials::ReadCredentials ValidateCertDateRange", e)) {
    FreeObjects();
    return;
  }
  GetFingerprintFromCert(e);
  if (e->Test()) FreeObjects();
}

void NetSslCredentials::GenerateCredentials(Error* e) {
  std::unique_ptr<PathSys> keyPath(PathSys::Create());
  std::unique_ptr<PathSys> certPath(PathSys::Create());
  GetCredentialFilepaths(keyPath.get(), certPath.get(), e);
  if (Step("NetSslCredentials::GenerateCredentials GetCredentialsFiles", e)) return;
  ValidateSslDir(e);
  if (Step("NetSslCredentials::GenerateCredentials ValidateSslDir", e)) return;
  struct stat sb;
  // lstat: a dangling link in the way counts as a file too.
  if (lstat(keyPath->Text(), &sb) == 0 || lstat(certPath->Text(), &sb) == 0) {
    e->Set(MsgRpc::SslDirHasCreds);
    return;
  }
  ParseConfig(e);
  if (Step("NetSslCredentials::GenerateCredentials ParseConfig", e)) return;
  MakeSslCredentials(e);
  if (Step("NetSslCredentials::GenerateCredentials MakeSslCredentials", e)) return;
  WriteCredentials(keyPath.get(), certPath.get(), e);
  if (Step("NetSslCredentials::GenerateCredentials WriteCredentials", e)) return;
  ownKey = ownCert = true;
}

void NetSslCredentials::ParseConfig(Error* e) {
  std::unique_ptr<PathSys> path(PathSys::Create());
  path->SetLocal(sslDir, StrRef(kConfigFile));
  std::unique_ptr<FileSys> f(FileSys::Create(FileText | FileLineWin));
  f->Set(*path);
  Error open;
  f->Open(OpenRead, &open);
  if (open.Test()) {
    if (Traced(2))
      qxdebug.printf("NetSslCredentials::ParseConfig - config.txt file not found in QXSSLDIR.\n");
    return;
  }
  StrBuf line;
  while (f->ReadLine(&line, e) != 0 && !e->Test()) {
    line.TruncateBlanks();
    const char* eq = std::strchr(line.Text(), '=');
    if (!eq) continue;
    StrBuf name;
    name.Set(line.Text(), static_cast<int>(eq - line.Text()));
    name.TrimBlanks();
    if (name.Text()[0] == '#') continue;
    StrBuf value(eq + 1);
    value.TrimBlanks();
    if (Traced(2))
      qxdebug.printf("NetSslCredentials::ParseConfig name=%s, value=%s\n", name.Text(),
                     value.Text());
    if (name == "C") {
      certC.Set(value);
    } else if (name == "ST") {
      certST.Set(value);
    } else if (name == "L") {
      certL.Set(value);
    } else if (name == "O") {
      certO.Set(value);
    } else if (name == "CN") {
      certCN.Set(value);
    } else if (name == "EX") {
      int ex = std::atoi(value.Text());
      if (ex < 1) {
        e->Set(MsgRpc::SslCfgExpire) << value;
        break;
      }
      certEX = ex;
    } else if (name == "UNITS") {
      if (value == "secs") certUnits = 1;
      else if (value == "mins") certUnits = 60;
      else if (value == "hours") certUnits = 3600;
      else if (value == "days") certUnits = kSecondsPerDay;
      else {
        e->Set(MsgRpc::SslCfgUnits);
        break;
      }
    } else if (Traced(1)) {
      qxdebug.printf("Certificate configuration file option \"%s\" unknown.\n", name.Text());
    }
  }
  Error closing;
  f->Close(&closing);
}

void NetSslCredentials::MakeSslCredentials(Error* e) {
  if (privateKey && certificate) return;
  FreeObjects();
  const char* failed = nullptr;
  EVP_PKEY* key = nullptr;
  X509* cert = X509_new();
  if (!cert) failed = "X509_new";
  if (!failed) {
    key = GenerateRsaKey();
    if (!key) failed = "RSA_generate_key";
  }
  if (!failed) {
    X509_set_version(cert, kX509Version3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Computed in 64 bits: a count times seconds per unit may pass 2^31.
    long validity = static_cast<long>(certEX) * certUnits;
    if (!X509_gmtime_adj(X509_getm_notBefore(cert), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert), validity))
      failed = "X509_gmtime_adj";
    else if (!X509_set_pubkey(cert, key))
      failed = "X509_set_pubkey";
  }
  if (!failed) {
    X509_NAME* name = X509_get_subject_name(cert);
    struct {
      const char* field;
      const StrBuf* value;
      const char* step;
    } entries[] = {
        {"C", &certC, "X509_NAME_add_entry_by_txt for \"C\""},
        {"ST", &certST, "X509_NAME_add_entry_by_txt for \"ST\""},
        {"L", &certL, "X509_NAME_add_entry_by_txt for \"L\""},
        {"O", &certO, "X509_NAME_add_entry_by_txt for \"O\""},
        {"CN", &certCN, "X509_NAME_add_entry_by_txt for \"CN\": "},
    };
    for (const auto& en : entries) {
      if (en.field[0] == 'C' && en.field[1] == 'N' && Traced(2))
        qxdebug.printf("Setting CN to Hostname: %s\n", certCN.Text());
      if (!X509_NAME_add_entry_by_txt(name, en.field, MBSTRING_ASC, en.value->UText(), -1, -1,
                                      0)) {
        failed = en.step;
        break;
      }
      TraceOk(en.step);
    }
  }
  if (!failed) {
    if (!X509_set_issuer_name(cert, X509_get_subject_name(cert)))
      failed = "X509_set_issuer_name";
    else if (!X509_sign(cert, key, EVP_sha256()))
      failed = "X509_sign";
  }
  if (failed) {
    TraceFail(failed);
    ERR_clear_error();
    e->Net(failed, "failed");
    e->Set(MsgRpc::SslCertGen);
    EVP_PKEY_free(key);
    X509_free(cert);
    return;
  }
  privateKey = key;
  certificate = cert;
  ownKey = ownCert = true;
}

void NetSslCredentials::WriteCredentials(PathSys* keyFile, PathSys* certFile, Error* e) {
  StrBuf why;
  FilePtr kf(CreatePrivate(keyFile->Text()));
  if (!kf) {
    Error::StrError(why, errno);
    TraceFail("fopen", why.Text());
    e->Net("fopen", why);
    return;
  }
  if (!PEM_write_PrivateKey(kf.get(), privateKey, nullptr, nullptr, 0, nullptr, nullptr) ||
      std::fflush(kf.get()) != 0) {
    ERR_clear_error();
    TraceFail("NetSslCredentials::WriteCredentials PEM_write_PrivateKey");
    e->Net("NetSslCredentials::WriteCredentials PEM_write_PrivateKey", "failed");
    e->Set(MsgRpc::SslCertGen);
    return;
  }
  if (std::fclose(kf.release()) != 0) {
    Error::StrError(why, errno);
    e->Net("fclose", why);
    e->Set(MsgRpc::SslCertGen);
    return;
  }

  FilePtr cf(CreatePrivate(certFile->Text()));
  if (!cf) {
    Error::StrError(why, errno);
    TraceFail("fopen", why.Text());
    e->Net("fopen", why);
    e->Set(MsgRpc::SslCertGen);
    return;
  }
  if (!PEM_write_X509(cf.get(), certificate) || std::fflush(cf.get()) != 0) {
    ERR_clear_error();
    TraceFail("NetSslCredentials::WriteCredentials PEM_write_X509");
    e->Net("NetSslCredentials::WriteCredentials PEM_write_X509", "failed");
    e->Set(MsgRpc::SslCertGen);
    return;
  }
  if (std::fclose(cf.release()) != 0) {
    Error::StrError(why, errno);
    e->Net("fclose", why);
    e->Set(MsgRpc::SslCertGen);
  }
}

void NetSslCredentials::ValidateCertDateRange(Error* e) {
  const ASN1_TIME* from = certificate ? X509_get0_notBefore(certificate) : nullptr;
  const ASN1_TIME* until = certificate ? X509_get0_notAfter(certificate) : nullptr;
  // X509_cmp_current_time gives 0 for an unreadable time.
  if (!from || !until || X509_cmp_current_time(from) >= 0 ||
      X509_cmp_current_time(until) <= 0)
    e->Set(MsgRpc::SslCertBadDates);
}

void NetSslCredentials::GetFingerprintFromCert(Error* e) {
  if (!certificate) {
    e->Set(MsgRpc::SslNoCredentials);
    return;
  }
  fingerprint.Set("");
  X509_PUBKEY* pub = X509_get_X509_PUBKEY(certificate);
  unsigned char* der = nullptr;
  int len = pub ? i2d_X509_PUBKEY(pub, &der) : -1;
  if (Traced(2)) qxdebug.printf("pubkey len is: %d\n", len);
  if (len > kUsualPubKeyLen) TraceFail("GetFingerprintFromCert OVERRUN");
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  bool ok = len > 0 && EVP_Digest(der, len, md, &mdLen, EVP_sha1(), nullptr);
  OPENSSL_free(der);
  if (!ok) {
    ERR_clear_error();
    TraceFail("GetFingerprintFromCert BIO_get_mem_ptr");
    e->Net("GetFingerprintFromCert BIO_get_mem_ptr", "failed");
    e->Set(MsgRpc::SslGetPubKey);
    return;
  }
  if (Traced(2)) qxdebug.printf("digest len is: %u\n", mdLen);
  StrOps::OtoX(md, static_cast<int>(mdLen), fingerprint, ':');
  if (Traced(2))
    qxdebug.printf("GetFingerprintFromCert Fingerprint is: %s\n", fingerprint.Text());
}

void NetSslCredentials::SetCertificate(X509* cert, Error* e) {
  if (!cert) {
    e->Set(MsgRpc::SslNoCredentials);
    return;
  }
  if (certificate && ownCert) X509_free(certificate);
  certificate = nullptr;
  ownCert = false;
  if (!X509_up_ref(cert)) {
    e->Set(MsgRpc::SslNoCredentials);
    return;
  }
  certificate = cert;
  ownCert = true;
  ValidateCertDateRange(e);
  if (!e->Test()) GetFingerprintFromCert(e);
  if (e->Test()) {
    X509_free(certificate);
    certificate = nullptr;
    ownCert = false;
    fingerprint.Set("");
  }
}

void NetSslCredentials::ReleaseCertificate() {
  if (certificate && ownCert) X509_free(certificate);
  certificate = nullptr;
  ownCert = false;
}

void NetSslCredentials::GetExpiration(StrBuf& buf) {
  buf.Set("");
  if (!certificate) return;
  BIO* mem = BIO_new(BIO_s_mem());
  if (!mem) {
    TraceFail("NetSslCredentials::GetExpiration BIO_new");
    return;
  }
  BUF_MEM* text = nullptr;
  if (ASN1_TIME_print(mem, X509_get0_notAfter(certificate)) > 0 &&
      BIO_get_mem_ptr(mem, &text) > 0 && text)
    buf.Set(text->data, static_cast<int>(text->length));
  else
    TraceFail("NetSslCredentials::GetExpiration BIO_get_mem_ptr");
  BIO_free(mem);
  ERR_clear_error();
}

void NetSslCredentials::HaveCredentials(Error* e) {
  if (!privateKey || !certificate || !fingerprint.Length()) e->Set(MsgRpc::SslNoCredentials);
}
