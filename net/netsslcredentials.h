// NetSslCredentials: the private key and certificate with which a server
// side of the SSL transport proves itself, read from or generated into the
// directory named by QXSSLDIR, and the fingerprint (SHA-1 of the public key,
// 59 characters) by which clients recognise that key. The key and the
// certificate are reference-counted OpenSSL objects: each holder frees the
// references it owns. One thread at a time per object.

#ifndef QX_NET_NETSSLCREDENTIALS_H
#define QX_NET_NETSSLCREDENTIALS_H

#include "support/strbuf.h"

class Error;
class PathSys;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

class NetSslCredentials {
 public:
  NetSslCredentials();
  // A copy shares the key and certificate and takes its own reference.
  NetSslCredentials(const NetSslCredentials& other);
  NetSslCredentials& operator=(const NetSslCredentials& other);
  ~NetSslCredentials();

  // Checks and loads "privatekey.txt" and "certificate.txt".
  void ReadCredentials(Error* e);
  // Creates a new key and self-signed certificate and writes both files;
  // refuses when either file exists.
  void GenerateCredentials(Error* e);

  void ValidateSslDir(Error* e);
  void ValidateCredentialFiles(Error* e);
  void CompareDirUid(Error* e);
  void CompareFileUids(Error* e);
  void GetCredentialFilepaths(PathSys* keyFile, PathSys* certFile, Error* e);
  void ParseConfig(Error* e);
  void MakeSslCredentials(Error* e);
  void WriteCredentials(PathSys* keyFile, PathSys* certFile, Error* e);
  void ValidateCertDateRange(Error* e);
  void GetFingerprintFromCert(Error* e);
  // A peer's certificate: its dates are checked and its fingerprint kept.
  void SetCertificate(X509* cert, Error* e);
  // Drops the certificate, keeping its fingerprint.
  void ReleaseCertificate();
  // The end of validity as text; empty when unknown.
  void GetExpiration(StrBuf& buf);
  void HaveCredentials(Error* e);

  EVP_PKEY* GetPrivateKey() { return privateKey; }
  X509* GetCertificate() { return certificate; }
  const StrBuf* GetFingerprint() const { return &fingerprint; }

  void SetOwnKey(bool own) { ownKey = own; }
  void SetOwnCert(bool own) { ownCert = own; }
  void SetSslDir(const StrPtr* dir);
  void SetCertC(const StrBuf& v);
  void SetCertST(const StrBuf& v);
  void SetCertL(const StrBuf& v);
  void SetCertO(const StrBuf& v);
  void SetCertCN(const StrBuf& v);

  const StrBuf& GetSslDir() const { return sslDir; }
  // Validity of generated certificates: count × seconds per unit.
  int GetCertEX() const { return certEX; }
  int GetCertUnits() const { return certUnits; }

  // Defaults of generated certificates.
  static const int kDefaultDays = 730;
  static const int kSecondsPerDay = 86400;
  static const int kKeyBits = 2048;

 private:
  void FreeObjects();
  void CopyFrom(const NetSslCredentials& other);
  void SetField(StrBuf& field, const StrBuf& v) {
    if (&field != &v) field.Set(v);
  }

  EVP_PKEY* privateKey;
  X509* certificate;
  StrBuf fingerprint;
  StrBuf certC;
  StrBuf certCN;
  StrBuf certST;
  StrBuf certL;
  StrBuf certO;
  int certEX;
  int certUnits;
  bool ownKey;
  bool ownCert;
  StrBuf sslDir;
};

#endif
