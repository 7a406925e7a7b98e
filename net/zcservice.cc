/*
 * Announces, lists and resolves services by passing type, name and TXT records to NetDiscovery and
 * keeping the answers as text. The factories check availability, and the name where one is given,
 * before an object exists. Browse resolves each name it lists through a fresh object from
 * CreateForResolution, and BrowseGetData and BrowseOutput read the lists it leaves behind. TXT
 * records gather in the handles, so they are added before Register; Cleanup drops them together
 * with the registration.
 */
#include "net/zcservice.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "net/netdiscovery.h"
#include "support/error.h"
#include "support/msgsupp.h"

namespace {

const char kNone[] = "<none>";
const char kNull[] = "<null>";
const char kUnresolved[] = "unresolved";
// Name of the discovery implementation, shown in browse failures.
const char kImplementation[] = "local";
const int kMaxHostName = 128;

// Parses the decimal digits at p, saturating; -1 when there are none.
long long LeadingNumber(const char* p) {
  if (*p < '0' || *p > '9') return -1;
  long long v = 0;
  // Growth stops at the first value of 1000000000 or more, so v stays below ten billion and a long
  // run of digits cannot overflow it.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v < 1000000000LL) v = v * 10 + (*p - '0');
  return v;
}

bool NameIsValid(const char* name) {
  size_t len = std::strlen(name);
  if (len == 0) return false;
  char last = name[len - 1];
  if (last == ' ' || last == '\t') return false;

  // "name (2)" is what automatic renaming of a duplicate produces.
  if (last == ')') {
    // "build (2)" gives 2 and is refused; "build (0)" and "build (x)" give 0 and -1 and pass.
    const char* open = std::strrchr(name, '(');
    if (open && LeadingNumber(open + 1) >= 1) return false;
  }

  if (std::strspn(name, "0123456789") == len) return false;

  // "host:port" would be taken for an address.
  for (const char* c = std::strchr(name, ':'); c; c = std::strchr(c + 1, ':'))
    if (LeadingNumber(c + 1) > 0) return false;
  // Each colon was tried, so "a:b:80" is refused on its second one, while "a:b" and "a:0" get
  // here.
  return true;
}

}  // namespace

struct ZCHandles {
  NetDiscovery::Registration* ref = nullptr;
  StrBuf txt;
};

const char* const ZCService::kServiceType = "_qx._tcp";

bool LoadZeroConf() { return true; }

void UnloadZeroConf() {}

bool IsZeroConfAvailable() {
  static const bool available = LoadZeroConf();
  return available;
}

ZCService::ZCService() : handles(new ZCHandles) {}

ZCService::~ZCService() {
  Cleanup();
  delete browse;
  delete handles;
}

ZCService* ZCService::CreateForRegistration(const char* name, const char* type,
                                            unsigned int port, Error* e,
                                            int interfaceIndex) {
  Validate(name, e);
  if (e->Test()) return nullptr;
  if (!IsZeroConfAvailable()) {
    e->Set(MsgSupp::ZCLoadLibFailed);
    return nullptr;
  }
  ZCService* s = new ZCService;
  char hostname[kMaxHostName + 1];
  if (gethostname(hostname, kMaxHostName) != 0) hostname[0] = 0;
  // gethostname may leave a truncated name unterminated, so the spare last byte closes it.
  hostname[kMaxHostName] = 0;
  s->host.Set(hostname);
  s->serviceName.Set(name);
  s->port = static_cast<int>(port);
  s->serviceType.Set(type ? type : kServiceType);
  s->interfaceIndex = interfaceIndex;
  return s;
}

ZCService* ZCService::CreateForBrowse(const char* type, Error* e) {
  if (!IsZeroConfAvailable()) {
    e->Set(MsgSupp::ZCLoadLibFailed);
    return nullptr;
  }
  ZCService* s = new ZCService;
  s->serviceType.Set(type ? type : kServiceType);
  return s;
}

// Takes no Error: a null or refused name and an unavailable discovery layer alike give null, which
// Browse records as unresolved.
ZCService* ZCService::CreateForResolution(const char* name, const char* type) {
  if (!name || !NameIsValid(name) || !IsZeroConfAvailable()) return nullptr;
  ZCService* s = new ZCService;
  s->serviceName.Set(name);
  s->serviceType.Set(type ? type : kServiceType);
  return s;
}

int ZCService::AddTXTRecord(const char* key, const char* value) {
  if (!key) return NetDiscovery::kNoError;
  return NetDiscovery::TxtSet(handles->txt, key, value);
}

void ZCService::Validate(const char* name, Error* e) {
  if (!name) {
    e->Set(MsgSupp::ZCRequireName);
    return;
  }
  // The error is set first and cleared for a good name, which also clears whatever e held on
  // entry.
  e->Set(MsgSupp::ZCInvalidName) << name;
  if (NameIsValid(name)) e->Clear();
}

void ZCService::Register(Error* e) {
  // An earlier registration ends before the new one starts, so one object never holds two or
  // conflicts with itself.
  delete handles->ref;
  handles->ref = nullptr;
  error = 0;
  done = 0;
  handles->ref = new NetDiscovery::Registration;
  error = handles->ref->Register(serviceType.Text(), serviceName.Text(),
                                 host.Text(), port, handles->txt);
  done = 1;
  if (error == NetDiscovery::kNoError) return;

  int code = error;
  delete handles->ref;
  handles->ref = nullptr;

  if (code == NetDiscovery::kNameConflict) {
    // A separate object looks up the holder of the name, so this one's host, port and error stay
    // as they are. If the holder cannot be resolved, the general failure with its code is reported
    // instead.
    ZCService other;
    other.serviceName.Set(serviceName);
    other.serviceType.Set(serviceType);
    if (other.Resolve() == 0) {
      e->Set(MsgSupp::ZCNameConflict) << serviceName << other.host
                                      << other.port;
      return;
    }
  }
  // Never let a registration that did not happen pass silently.
  e->Set(MsgSupp::ZCRegistryFailed) << code;
}

void ZCService::Browse(Error* e) {
  // The empty lists are in place before the look-up, so after a failure BrowseCount is 0 and the
  // results of an earlier Browse are gone.
  delete browse;
  browse = new ZCBrowse;
  error = 0;
  done = 0;

  StrArray found;
  int code = NetDiscovery::Browse(serviceType.Text(), found);
  done = 1;
  if (code != NetDiscovery::kNoError) {
    error = code;
    // Cleanup also ends a registration held by this object and drops its TXT records, here and at
    // the normal end.
    Cleanup();
    e->Set(MsgSupp::ZCBrowseFailed) << kImplementation << code;
    return;
  }

  for (int i = 0; i < found.Count(); ++i) {
    const StrBuf* n = found.Get(i);
    if (!NameIsValid(n->Text())) continue;
    bool seen = false;
    for (int j = 0; j < browse->names.Count() && !seen; ++j)
      seen = browse->names.Get(j)->XCompare(*n) == 0;
    if (!seen) browse->names.Put(*n);
  }

  for (int i = 0; i < browse->names.Count(); ++i) {
    ZCService* r = CreateForResolution(browse->names.Get(i)->Text(),
                                       serviceType.Text());
    if (r && r->Resolve() == 0) {
      char num[16];
      std::snprintf(num, sizeof num, "%d", r->port);
      browse->hosts.Put(r->host);
      browse->ports.Put(StrRef(num));
      browse->descriptions.Put(StrRef(r->description.Length() ? r->description.Text() : kNone));
      browse->versions.Put(StrRef(r->version.Length() ? r->version.Text() : kNone));
      browse->targets.Put(StrRef(r->target.Length() ? r->target.Text() : kNone));
      browse->unicodes.Put(StrRef(r->unicode ? "1" : "0"));
    } else {
      // The failed branch fills the same six lists: an entry left out of one would shift the later
      // ones and pair a name with another service's port.
      const StrRef u(kUnresolved);
      browse->hosts.Put(u);
      browse->ports.Put(u);
      browse->descriptions.Put(u);
      browse->versions.Put(u);
      browse->targets.Put(u);
      browse->unicodes.Put(u);
    }
    delete r;
  }
  Cleanup();
}

int ZCService::Resolve() {
  error = 0;
  done = 0;
  NetDiscovery::Found f;
  error = NetDiscovery::Resolve(serviceType.Text(), serviceName.Text(), &f);
  if (error == NetDiscovery::kNoError) {
    // An empty answer leaves the member as it was, so a repeated Resolve can keep an older host or
    // description; port and unicode are overwritten by each success.
    if (f.host.Length()) host.Set(f.host);
    port = f.port;
    StrBuf v;
    if (NetDiscovery::TxtGet(f.txt, "description", &v) && v.Length())
      description.Set(v);
    if (NetDiscovery::TxtGet(f.txt, "version", &v) && v.Length())
      version.Set(v);
    if (NetDiscovery::TxtGet(f.txt, "target", &v) && v.Length())
      target.Set(v);
    unicode = NetDiscovery::TxtGet(f.txt, "unicode", nullptr);
  }
  done = 1;
  return error;
}

int ZCService::BrowseCount() const {
  return browse ? browse->names.Count() : 0;
}

const char* ZCService::BrowseGetData(ZCGetDataItem item, int index) const {
  // A bad index gives the text in kNull, not a null pointer, so BrowseOutput can stream and
  // compare results unchecked. The text returned lives in the lists, which the next Browse
  // deletes.
  if (!browse || index < 0 || index >= browse->names.Count()) return kNull;
  const StrArray* list = nullptr;
  switch (item) {
    case ZC_DESCRIPTION: list = &browse->descriptions; break;
    case ZC_HOSTNAME: list = &browse->hosts; break;
    case ZC_SERVICENAME: list = &browse->names; break;
    case ZC_PORT: list = &browse->ports; break;
    case ZC_TARGET: list = &browse->targets; break;
    case ZC_VERSION: list = &browse->versions; break;
    case ZC_UNICODE: list = &browse->unicodes; break;
  }
  if (!list || index >= list->Count()) return kNull;
  return list->Get(index)->Text();
}

void ZCService::BrowseOutput(StrBuf& out) const {
  out.Clear();
  for (int i = 0; i < BrowseCount(); ++i) {
    out << "        name = [" << BrowseGetData(ZC_SERVICENAME, i) << "]\n";
    out << " description = [" << BrowseGetData(ZC_DESCRIPTION, i) << "]\n";
    out << "     version = [" << BrowseGetData(ZC_VERSION, i) << "]\n";
    out << "    hostname = [" << BrowseGetData(ZC_HOSTNAME, i) << "]\n";
    out << "        port = [" << BrowseGetData(ZC_PORT, i) << "]\n";
    if (StrPtr::Atoi64(BrowseGetData(ZC_UNICODE, i)) >= 1)
      out << "     unicode = [enabled]\n";
    const char* t = BrowseGetData(ZC_TARGET, i);
    // An unresolved entry differs from kNone, so its target line is printed; a resolved service
    // without a target gets no such line.
    if (std::strcmp(t, kNone) != 0) out << "      target = [" << t << "]\n";
    out << "\n";
  }
}

void ZCService::BrowseOutput() const {
  StrBuf out;
  BrowseOutput(out);
  std::fwrite(out.Text(), 1, static_cast<size_t>(out.Length()), stdout);
  std::fflush(stdout);
}

void ZCService::Cleanup() {
  delete handles->ref;
  handles->ref = nullptr;
  handles->txt.Clear();
}
