// What a server said about itself when a connection opened: its protocol
// level, security level, case handling and Unicode mode. A value; every
// holder keeps its own copy.

#ifndef QX_DESKTOP_OP_SERVERPROTOCOL_H
#define QX_DESKTOP_OP_SERVERPROTOCOL_H

#include <QString>

namespace Op {

// A server's protocol level ("server2"); 0 while it is not known.
typedef int ServerVersion;

class ServerProtocol {
 public:
  ServerProtocol() = default;

  ServerVersion serverVersion() const { return version; }
  void setServerVersion(ServerVersion v) { version = v; }
  int securityLevel() const { return security; }
  void setSecurityLevel(int level) { security = level; }
  // False when the server announced "nocase".
  bool isCaseSensitive() const { return caseSensitive; }
  void setIsCaseSensitive(bool on) { caseSensitive = on; }
  bool isUnicode() const { return unicode; }
  void setIsUnicode(bool on) { unicode = on; }

  // The fingerprint of the key an ssl: connection accepted; empty
  // otherwise. Not part of the comparison: it names the peer, not what it
  // offers.
  QString keyFingerprint() const { return fingerprint; }
  void setKeyFingerprint(const QString& f) { fingerprint = f; }

  // Streams came with protocol level 31.
  bool isStreamCapable() const { return version > 30; }

  bool operator==(const ServerProtocol& o) const {
    return version == o.version && security == o.security && caseSensitive == o.caseSensitive &&
           unicode == o.unicode;
  }
  bool operator!=(const ServerProtocol& o) const { return !(*this == o); }

 private:
  ServerVersion version = 0;
  int security = 0;
  bool caseSensitive = false;
  bool unicode = false;
  QString fingerprint;
};

}  // namespace Op

#endif
