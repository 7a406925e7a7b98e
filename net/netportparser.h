// NetPortParser: splits a port string ("1666", "host:1666", "tcp6:h:1666",
// "rsh:cmd") into transport prefix, host and port, infers a family from a
// numeric host and answers which families and transports it allows. A
// plain value; owns its strings; points into a static prefix table.

#ifndef QX_NET_NETPORTPARSER_H
#define QX_NET_NETPORTPARSER_H

#include "support/strbuf.h"

class NetPortParser {
 public:
  enum PrefixType {
    PT_NONE = 0,
    PT_RSH = 1,
    PT_TCP = 2,
    PT_TCP4 = 3,
    PT_TCP6 = 4,
    PT_TCP46 = 5,
    PT_TCP64 = 6,
    PT_SSL = 7,
    PT_SSL4 = 8,
    PT_SSL6 = 9,
    PT_SSL46 = 10,
    PT_SSL64 = 11,
  };

  struct Prefix {
    const char* name;
    int type;
  };

  // Options of String.
  enum PPOpts {
    PPO_TRANSPORT = 1,  // the transport text and ":" first (not "" or "tcp")
    PPO_PORT = 2,       // ":" and the port appended
    PPO_ALL = 3,
  };

  NetPortParser();
  explicit NetPortParser(const char* portstr);
  explicit NetPortParser(const StrRef& portstr);
  NetPortParser(const NetPortParser& other);
  virtual ~NetPortParser();
  virtual NetPortParser& operator=(const NetPortParser& other);
  virtual bool operator==(const NetPortParser& other) const;
  virtual bool operator!=(const NetPortParser& other) const;

  void Parse(const StrRef& portstr);

  // The row of the prefix table named by the candidate; the end row when
  // none is.
  static const Prefix* FindPrefix(const char* text, int len);

  StrBuf String(int opts) const;
  int PortNum() const;

  const StrPtr& GetPortString() const { return portString; }
  const StrPtr& Transport() const { return transport; }
  const StrPtr& Host() const { return host; }
  const StrPtr& Port() const { return port; }
  const StrPtr& Address() const { return address; }
  int Type() const { return prefix->type; }

  bool MustRSH() const;
  bool MayRSH() const;
  bool MustSSL() const;
  bool MustIPv4() const;
  bool MustIPv6() const;
  bool MayIPv4() const;
  bool MayIPv6() const;
  bool WantIPv6() const;
  bool PreferIPv4() const;
  bool PreferIPv6() const;
  bool MustRfc3484() const;

 private:
  void DoParse();

  StrBuf portString;
  StrBuf transport;
  StrBuf host;
  StrBuf port;
  StrBuf address;
  const Prefix* prefix;
};

#endif
