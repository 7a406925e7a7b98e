/*
 * Splits a port string into transport prefix, host and port, and answers which address families it
 * allows. The constructors and Parse store the string and DoParse derives the other fields from
 * it. prefix points at a row of a constant table and is never null, so the family tests read its
 * type without a check. Without a known prefix, a numeric host decides the family.
 */
#include "net/netportparser.h"

#include <cstring>

namespace {

// The empty row must stay last: it ends the search in FindPrefix and stands for "no prefix".
const NetPortParser::Prefix kPrefixes[] = {
    {"rsh", NetPortParser::PT_RSH},     {"tcp", NetPortParser::PT_TCP},
    {"tcp4", NetPortParser::PT_TCP4},   {"tcp6", NetPortParser::PT_TCP6},
    {"tcp46", NetPortParser::PT_TCP46}, {"tcp64", NetPortParser::PT_TCP64},
    {"ssl", NetPortParser::PT_SSL},     {"ssl4", NetPortParser::PT_SSL4},
    {"ssl6", NetPortParser::PT_SSL6},   {"ssl46", NetPortParser::PT_SSL46},
    {"ssl64", NetPortParser::PT_SSL64}, {"", NetPortParser::PT_NONE},
};
const int kPrefixCount = sizeof(kPrefixes) / sizeof(kPrefixes[0]);
const NetPortParser::Prefix* const kEndRow = &kPrefixes[kPrefixCount - 1];

const NetPortParser::Prefix* Row(int type) {
  for (int i = 0; i < kPrefixCount; ++i)
    if (kPrefixes[i].type == type) return &kPrefixes[i];
  return kEndRow;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsAlnum(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Wants digits and exactly three dots before any colon; the size of each number is not checked.
bool LooksIPv4(const char* h) {
  if (!*h || *h == ':') return false;
  int dots = 0;
  for (; *h && *h != ':'; ++h) {
    if (*h == '.')
      ++dots;
    else if (!IsDigit(*h))
      return false;
  }
  return dots == 3;
}

// Checks characters only, with an optional zone after '%' as in "fe80::1%eth0". DoParse asks this
// only for hosts with two or more colons.
bool LooksIPv6(const char* h) {
  for (; *h && *h != '%'; ++h)
    if (!IsHex(*h) && *h != ':' && *h != '.') return false;
  if (*h == '%')
    for (++h; *h; ++h)
      if (!IsAlnum(*h)) return false;
  return true;
}

}  // namespace

NetPortParser::NetPortParser() : prefix(kEndRow) {}

NetPortParser::NetPortParser(const char* portstr) : prefix(kEndRow) {
  portString.Set(portstr);
  DoParse();
}

NetPortParser::NetPortParser(const StrRef& portstr) : prefix(kEndRow) {
  portString.Set(portstr);
  DoParse();
}

NetPortParser::NetPortParser(const NetPortParser& other) : prefix(kEndRow) {
  *this = other;
}

NetPortParser::~NetPortParser() {}

NetPortParser& NetPortParser::operator=(const NetPortParser& other) {
  if (this == &other) return *this;
  portString.Set(other.portString);
  transport.Set(other.transport);
  host.Set(other.host);
  port.Set(other.port);
  address.Set(other.address);
  prefix = other.prefix;
  return *this;
}

bool NetPortParser::operator==(const NetPortParser& other) const {
  if (this == &other) return true;
  return portString.XCompare(other.portString) == 0 &&
         transport.XCompare(other.transport) == 0 &&
         host.XCompare(other.host) == 0 && port.XCompare(other.port) == 0 &&
         address.XCompare(other.address) == 0 &&
         prefix->type == other.prefix->type;
}

bool NetPortParser::operator!=(const NetPortParser& other) const {
  return !(*this == other);
}

void NetPortParser::Parse(const StrRef& portstr) {
  // The argument may refer into our own buffer.
  StrBuf copy(portstr);
  portString.Set(copy);
  DoParse();
}

const NetPortParser::Prefix* NetPortParser::FindPrefix(const char* text,
                                                       int len) {
  // Table names have three to five characters; a longer or shorter one would need this range
  // widened.
  if (len < 3 || len > 5) return kEndRow;
  for (const Prefix* p = kPrefixes; p != kEndRow; ++p)
    if (static_cast<int>(std::strlen(p->name)) == len &&
        std::memcmp(p->name, text, len) == 0)
      return p;
  return kEndRow;
}

// "ssl:myhost:1666" gives prefix ssl, host "myhost" and port "1666", and address keeps
// "myhost:1666". A plain "1666" is all port, with an empty host.
void NetPortParser::DoParse() {
  host.Clear();
  host.Terminate();
  port.Clear();
  port.Terminate();
  address.Clear();
  address.Terminate();
  prefix = kEndRow;

  const char* text = portString.Text();
  const char* colon = std::strchr(text, ':');
  const char* rest = text;

  if (!colon) {
    if (portString == "rsh") {
      prefix = Row(PT_RSH);
      host.Set("rsh");
      address.Set("rsh");
      transport.Set(prefix->name);
      return;
    }
  } else {
    // Text before the first colon that is not a known prefix belongs to the host, so rest still
    // covers the whole string.
    const Prefix* p = FindPrefix(text, static_cast<int>(colon - text));
    if (p->type != PT_NONE) {
      prefix = p;
      rest = colon + 1;
      // What follows "rsh:" is kept whole, since its colons do not separate a port; port stays
      // empty.
      if (p->type == PT_RSH) {
        host.Set(rest);
        address.Set(rest);
        transport.Set(prefix->name);
        return;
      }
    }
  }

  int hostColons = 0;
  // The last colon is the separator because an IPv6 host has colons of its own: "::1:1666" gives
  // host "::1" and port "1666".
  const char* last = std::strrchr(rest, ':');
  if (last) {
    port.Set(last + 1);
    host.Set(rest, static_cast<int>(last - rest));
    address.Set(rest);
    for (const char* c = host.Text(); *c; ++c)
      if (*c == ':') ++hostColons;
  } else {
    port.Set(rest);
    address.Set(rest);
  }

  if (prefix->type == PT_NONE) {
    if (hostColons <= 1) {
      if (LooksIPv4(host.Text())) prefix = Row(PT_TCP4);
    } else if (LooksIPv6(host.Text())) {
      prefix = Row(PT_TCP6);
    }
  }
  transport.Set(prefix->name);
}

StrBuf NetPortParser::String(int opts) const {
  StrBuf out;
  out.Terminate();
  if ((opts & PPO_TRANSPORT) && transport.Length() && !(transport == "tcp")) {
    out.Append(&transport);
    out.Append(":");
  }
  out.Append(&host);
  if (opts & PPO_PORT) {
    out.Append(":");
    out.Append(&port);
  }
  return out;
}

// Reads leading digits only, so "1666x" gives 1666 and an empty or named port gives 0. The result
// is not limited to 65535.
int NetPortParser::PortNum() const {
  int n = 0;
  for (const char* p = port.Text(); IsDigit(*p); ++p) {
    // From 100000000, one more digit gives at most 1000000009, which still fits in an int.
    if (n > 100000000) return n;  // no overflow on absurd digit runs
    n = n * 10 + (*p - '0');
  }
  return n;
}

bool NetPortParser::MustRSH() const { return prefix->type == PT_RSH; }
bool NetPortParser::MayRSH() const { return prefix->type == PT_RSH; }
bool NetPortParser::MustSSL() const {
  // Relies on the SSL types being numbered together, from PT_SSL to PT_SSL64.
  return prefix->type >= PT_SSL && prefix->type <= PT_SSL64;
}
// No prefix, plain tcp and plain ssl count as IPv4 only, so IPv6 has to be asked for or inferred
// from the host.
bool NetPortParser::MustIPv4() const {
  int t = prefix->type;
  return t == PT_NONE || t == PT_TCP || t == PT_TCP4 || t == PT_SSL ||
         t == PT_SSL4;
}
bool NetPortParser::MustIPv6() const {
  return prefix->type == PT_TCP6 || prefix->type == PT_SSL6;
}
bool NetPortParser::MayIPv4() const {
  int t = prefix->type;
  return t != PT_RSH && t != PT_TCP6 && t != PT_SSL6;
}
bool NetPortParser::MayIPv6() const {
  int t = prefix->type;
  return t == PT_TCP6 || t == PT_TCP46 || t == PT_TCP64 || t == PT_SSL6 ||
         t == PT_SSL46 || t == PT_SSL64;
}
bool NetPortParser::WantIPv6() const { return MayIPv6(); }
// For the types that allow both families the first digit decides: 46 prefers IPv4 here, and 64
// prefers IPv6 below. rsh prefers neither.
bool NetPortParser::PreferIPv4() const {
  int t = prefix->type;
  return t == PT_NONE || t == PT_TCP || t == PT_TCP4 || t == PT_TCP46 ||
         t == PT_SSL || t == PT_SSL4 || t == PT_SSL46;
}
bool NetPortParser::PreferIPv6() const {
  int t = prefix->type;
  return t == PT_TCP6 || t == PT_TCP64 || t == PT_SSL6 || t == PT_SSL64;
}
bool NetPortParser::MustRfc3484() const { return false; }
