#include "net/netsslcredentials.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/error.h"
#include "support/msgrpc.h"
#include "support/pathsys.h"
#include "tests/net/nettest.h"
#include "tests/support/scratch_dir.h"

namespace {

int Mode(const std::string& path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) return -1;
  return sb.st_mode & 0777;
}

bool Exists(const std::string& path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0;
}

void WriteText(const std::string& path, const std::string& text, int mode = 0600) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Seconds from a certificate's start to its end of validity.
long long Validity(X509* cert) {
  int days = 0, secs = 0;
  ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert), X509_get0_notAfter(cert));
  return days * 86400LL + secs;
}

std::string Subject(X509* cert, int nid) {
  char buf[256] = "";
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), nid, buf, sizeof buf);
  return buf;
}

// A certificate over key valid from start to end seconds from now.
X509* MakeCert(EVP_PKEY* key, long start, long end, const char* cn) {
  X509* c = X509_new();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), 7);
  X509_gmtime_adj(X509_getm_notBefore(c), start);
  X509_gmtime_adj(X509_getm_notAfter(c), end);
  X509_set_pubkey(c, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(c, X509_get_subject_name(c));
  X509_sign(c, key, EVP_sha256());
  return c;
}

void WritePem(const std::string& path, EVP_PKEY* key, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  if (cert) PEM_write_X509(f, cert);
  std::fclose(f);
  chmod(path.c_str(), 0600);
}

// One generated key pair, shared: RSA generation is slow under sanitizers.
class SslCreds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    master = new ScratchDir;
    NetSslCredentials c;
    StrBuf dir(master->path().c_str());
    c.SetSslDir(&dir);
    Error e;
    c.GenerateCredentials(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    key = ReadText(*master / "privatekey.txt");
    cert = ReadText(*master / "certificate.txt");
  }
  static void TearDownTestSuite() {
    delete master;
    master = nullptr;
  }

  // The shared credentials copied into the scratch directory.
  void Install() {
    WriteText(dir / "privatekey.txt", key);
    WriteText(dir / "certificate.txt", cert);
  }
  NetSslCredentials Creds() {
    NetSslCredentials c;
    StrBuf d(dir.path().c_str());
    c.SetSslDir(&d);
    return c;
  }

  static ScratchDir* master;
  static std::string key, cert;
  ScratchDir dir;
};

ScratchDir* SslCreds::master;
std::string SslCreds::key;
std::string SslCreds::cert;

TEST_F(SslCreds, GeneratedDefaults) {
  // What the suite set-up generated: both files private, an RSA 2048 key
  // and a certificate of the default subject valid for 730 days.
  EXPECT_EQ(Mode(*master / "privatekey.txt"), 0600);
  EXPECT_EQ(Mode(*master / "certificate.txt"), 0600);
  Install();
  NetSslCredentials c = Creds();
  Error e;
  c.ReadCredentials(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(EVP_PKEY_get_base_id(c.GetPrivateKey()), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(c.GetPrivateKey()), 2048);
  X509* x = c.GetCertificate();
  EXPECT_EQ(Validity(x), 730LL * 86400);
  EXPECT_EQ(Subject(x, NID_countryName), "US");
  EXPECT_EQ(Subject(x, NID_stateOrProvinceName), "CA");
  EXPECT_EQ(Subject(x, NID_organizationName), "Vostrell Autogen Cert");
  char host[256] = "";
  gethostname(host, sizeof host);
  EXPECT_EQ(Subject(x, NID_commonName), host);
  EXPECT_EQ(X509_get_signature_nid(x), NID_sha256WithRSAEncryption);
  EXPECT_EQ(X509_check_issued(x, x), X509_V_OK);

  const std::string fp = c.GetFingerprint()->Text();
  ASSERT_EQ(fp.size(), 59u) << fp;
  for (size_t i = 0; i < fp.size(); ++i) {
    if (i % 3 == 2)
      EXPECT_EQ(fp[i], ':') << fp;
    else
      EXPECT_TRUE(isxdigit(static_cast<unsigned char>(fp[i])) && !islower(fp[i])) << fp;
  }
  StrBuf exp;
  c.GetExpiration(exp);
  EXPECT_NE(std::string(exp.Text()).find("GMT"), std::string::npos) << exp.Text();
  c.HaveCredentials(&e);
  EXPECT_FALSE(e.Test());
}

TEST_F(SslCreds, GeneratedFilesArePrivateWhateverTheMask) {
  mode_t old = umask(0);
  NetSslCredentials c = Creds();
  Error e;
  c.ParseConfig(&e);
  c.MakeSslCredentials(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  std::unique_ptr<PathSys> k(PathSys::Create()), x(PathSys::Create());
  c.GetCredentialFilepaths(k.get(), x.get(), &e);
  c.WriteCredentials(k.get(), x.get(), &e);
  umask(old);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(Mode(dir / "privatekey.txt"), 0600);
  EXPECT_EQ(Mode(dir / "certificate.txt"), 0600);

  // Writing never goes over an existing file.
  Error again;
  c.WriteCredentials(k.get(), x.get(), &again);
  EXPECT_TRUE(again.Test());
}

TEST_F(SslCreds, RenewedCertificateOverSameKeyKeepsFingerprint) {
  Install();
  NetSslCredentials c = Creds();
  Error e;
  c.ReadCredentials(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  std::string first = c.GetFingerprint()->Text();

  X509* renewed = MakeCert(c.GetPrivateKey(), -60, 86400, "renewed");
  NetSslCredentials peer;
  peer.SetCertificate(renewed, &e);
  X509_free(renewed);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(first, peer.GetFingerprint()->Text());

  // A copy shares the key and outlives the original.
  NetSslCredentials* orig = new NetSslCredentials(c);
  NetSslCredentials copy(*orig);
  delete orig;
  EXPECT_EQ(first, copy.GetFingerprint()->Text());
  EXPECT_EQ(EVP_PKEY_get_bits(copy.GetPrivateKey()), 2048);
}

TEST_F(SslCreds, DirectoryAndFileChecks) {
  struct Case {
    const char* name;
    int dirMode;
    int keyMode;
    bool key, cert;
    const ErrorId* want;
  } cases[] = {
      {"good", 0700, 0600, true, true, nullptr},
      {"dir group readable", 0750, 0600, true, true, &MsgRpc::SslBadFsSecurity},
      {"dir others searchable", 0701, 0600, true, true, &MsgRpc::SslBadFsSecurity},
      {"key world readable", 0700, 0644, true, true, &MsgRpc::SslBadFsSecurity},
      {"key owner read only", 0700, 0400, true, true, &MsgRpc::SslBadFsSecurity},
      {"no key", 0700, 0600, false, true, &MsgRpc::SslBadKeyFile},
      {"no certificate", 0700, 0600, true, false, &MsgRpc::SslBadKeyFile},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    if (c.key) WriteText(d / "privatekey.txt", key, c.keyMode);
    if (c.cert) WriteText(d / "certificate.txt", cert);
    chmod(d.path().c_str(), c.dirMode);
    NetSslCredentials creds;
    StrBuf p(d.path().c_str());
    creds.SetSslDir(&p);
    Error e;
    creds.ReadCredentials(&e);
    if (!c.want) {
      EXPECT_FALSE(e.Test()) << c.name << ": " << Text(e);
    } else {
      EXPECT_TRUE(e.CheckId(*c.want)) << c.name << ": " << Text(e);
      EXPECT_EQ(creds.GetPrivateKey(), nullptr) << c.name;
    }
    chmod(d.path().c_str(), 0700);
  }
}

TEST_F(SslCreds, MissingOrNonDirectorySslDir) {
  WriteText(dir / "plain", "x");
  const std::string paths[] = {"", dir / "absent", dir / "plain"};
  for (const std::string& path : paths) {
    NetSslCredentials c;
    StrBuf p(path.c_str());
    c.SetSslDir(&p);
    Error r, g;
    c.ReadCredentials(&r);
    c.GenerateCredentials(&g);
    EXPECT_TRUE(r.CheckId(MsgRpc::SslBadDir)) << path << ": " << Text(r);
    EXPECT_TRUE(g.CheckId(MsgRpc::SslBadDir)) << path << ": " << Text(g);
    EXPECT_EQ(Text(r), "QXSSLDIR not defined or does not reference a valid directory.");
  }
}

TEST_F(SslCreds, SslDirFromTheEnvironment) {
  EnvGuard guard({"QXSSLDIR"});
  setenv("QXSSLDIR", dir.path().c_str(), 1);
  EXPECT_EQ(std::string(NetSslCredentials().GetSslDir().Text()), dir.path());
  unsetenv("QXSSLDIR");
  EXPECT_EQ(NetSslCredentials().GetSslDir().Length(), 0);
}

TEST_F(SslCreds, OwnerMustBeTheEffectiveUser) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  const char* victims[] = {"privatekey.txt", "certificate.txt", ""};
  for (const char* v : victims) {
    ScratchDir d;
    WriteText(d / "privatekey.txt", key);
    WriteText(d / "certificate.txt", cert);
    ASSERT_EQ(chown((d / v).c_str(), 1, 1), 0);
    NetSslCredentials c;
    StrBuf p(d.path().c_str());
    c.SetSslDir(&p);
    Error e;
    c.ReadCredentials(&e);
    EXPECT_TRUE(e.CheckId(MsgRpc::SslCredsBadOwner)) << v << ": " << Text(e);
  }
}

TEST_F(SslCreds, GenerationRefusesADirectoryWithCredentials) {
  WriteText(dir / "certificate.txt", "keep me");
  // A dangling link is in the way too, and nothing is created through it.
  ScratchDir elsewhere;
  ASSERT_EQ(symlink((elsewhere / "stolen").c_str(), (dir / "privatekey.txt").c_str()), 0);
  NetSslCredentials c = Creds();
  Error e;
  c.GenerateCredentials(&e);
  EXPECT_TRUE(e.CheckId(MsgRpc::SslDirHasCreds)) << Text(e);
  EXPECT_EQ(ReadText(dir / "certificate.txt"), "keep me");
  EXPECT_FALSE(Exists(elsewhere / "stolen"));

  unlink((dir / "certificate.txt").c_str());
  Error e2;
  c.GenerateCredentials(&e2);
  EXPECT_TRUE(e2.CheckId(MsgRpc::SslDirHasCreds)) << Text(e2);
  EXPECT_FALSE(Exists(elsewhere / "stolen"));
}

TEST_F(SslCreds, ConfigFile) {
  struct Case {
    const char* text;
    int ex, units;
    const ErrorId* want;
    const char* message;
  } cases[] = {
      {"EX=12\nUNITS=hours\n", 12, 3600, nullptr, ""},
      {"UNITS=hours\r\nUNITS=days\r\n", 730, 86400, nullptr, ""},
      {"  EX =  5  \n# EX=9\n#x=1\nno equals here\nUNITS= mins\n", 5, 60, nullptr, ""},
      {"UNITS=secs\nWHAT=ever\n", 730, 1, nullptr, ""},
      {"EX=0\nUNITS=secs\n", 730, 86400, &MsgRpc::SslCfgExpire,
       "Certificate config.txt: invalid EX value \"0\", must be number > 0."},
      {"EX=abc\n", 730, 86400, &MsgRpc::SslCfgExpire,
       "Certificate config.txt: invalid EX value \"abc\", must be number > 0."},
      {"UNITS=weeks\nEX=3\n", 730, 86400, &MsgRpc::SslCfgUnits,
       "Certificate config.txt: invalid UNITS value, must be either secs, mins, hours, or "
       "days."},
  };
  for (const Case& c : cases) {
    WriteText(dir / "config.txt", c.text);
    NetSslCredentials creds = Creds();
    Error e;
    creds.ParseConfig(&e);
    EXPECT_EQ(creds.GetCertEX(), c.ex) << c.text;
    EXPECT_EQ(creds.GetCertUnits(), c.units) << c.text;
    if (c.want) {
      EXPECT_TRUE(e.CheckId(*c.want)) << c.text;
      EXPECT_EQ(Text(e), c.message);
    } else {
      EXPECT_FALSE(e.Test()) << c.text << Text(e);
    }
  }
}

TEST_F(SslCreds, ConfigSetsSubjectAndValidityOfGeneration) {
  WriteText(dir / "config.txt", "C = NZ\nST=Otago\nL=Dunedin\nO=Test Org\nCN=build.example\n"
                                "EX=12\nUNITS=hours\n");
  NetSslCredentials c = Creds();
  Error e;
  c.GenerateCredentials(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  X509* x = c.GetCertificate();
  EXPECT_EQ(Validity(x), 43200);
  EXPECT_EQ(Subject(x, NID_countryName), "NZ");
  EXPECT_EQ(Subject(x, NID_stateOrProvinceName), "Otago");
  EXPECT_EQ(Subject(x, NID_localityName), "Dunedin");
  EXPECT_EQ(Subject(x, NID_organizationName), "Test Org");
  EXPECT_EQ(Subject(x, NID_commonName), "build.example");
  // Generation leaves the fingerprint to the next read.
  EXPECT_EQ(c.GetFingerprint()->Length(), 0);
}

TEST_F(SslCreds, KeyMustBeRsa) {
  EVP_PKEY* ec = EVP_EC_gen("P-256");
  ASSERT_NE(ec, nullptr);
  X509* x = MakeCert(ec, -60, 86400, "ec");
  WritePem(dir / "privatekey.txt", ec, nullptr);
  WritePem(dir / "certificate.txt", nullptr, x);
  NetSslCredentials c = Creds();
  Error e;
  c.ReadCredentials(&e);
  EXPECT_TRUE(e.CheckId(MsgRpc::SslKeyNotRSA)) << Text(e);
  EXPECT_EQ(e.GetSeverity(), E_FAILED);
  X509_free(x);
  EVP_PKEY_free(ec);
}

TEST_F(SslCreds, CertificateDatesMustCoverNow) {
  Install();
  NetSslCredentials good = Creds();
  Error e;
  good.ReadCredentials(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  struct {
    long start, end;
  } ranges[] = {{86400, 2 * 86400}, {-2 * 86400, -86400}};
  for (const auto& r : ranges) {
    X509* x = MakeCert(good.GetPrivateKey(), r.start, r.end, "dated");
    WritePem(dir / "certificate.txt", nullptr, x);
    NetSslCredentials c = Creds();
    Error re;
    c.ReadCredentials(&re);
    EXPECT_TRUE(re.CheckId(MsgRpc::SslCertBadDates)) << r.start << ": " << Text(re);
    EXPECT_EQ(c.GetCertificate(), nullptr);

    NetSslCredentials peer;
    Error pe;
    peer.SetCertificate(x, &pe);
    EXPECT_TRUE(pe.CheckId(MsgRpc::SslCertBadDates));
    EXPECT_EQ(peer.GetCertificate(), nullptr);
    EXPECT_EQ(peer.GetFingerprint()->Length(), 0);
    X509_free(x);
  }
  NetSslCredentials none;
  Error ne;
  none.SetCertificate(nullptr, &ne);
  EXPECT_TRUE(ne.CheckId(MsgRpc::SslNoCredentials));
  none.HaveCredentials(&ne);
  EXPECT_TRUE(ne.Test());
  StrBuf exp("x");
  none.GetExpiration(exp);
  EXPECT_EQ(exp.Length(), 0);
}

TEST_F(SslCreds, DamagedPemIsABadKeyFile) {
  Install();
  WriteText(dir / "privatekey.txt", "-----BEGIN PRIVATE KEY-----\nnot base64\n");
  NetSslCredentials c = Creds();
  Error e;
  c.ReadCredentials(&e);
  EXPECT_TRUE(e.HasId(MsgRpc::SslBadKeyFile)) << Text(e);
  EXPECT_EQ(c.GetPrivateKey(), nullptr);
}

}  // namespace
