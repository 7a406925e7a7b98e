#include "sandbox/launch/sandboxlist.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml.h>

#include <memory>

#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/filelock.h"
#include "sandbox/msgbroker.h"
#include "sandbox/strops.h"
#include "support/filesys.h"
#include "support/iofault.h"
#include "support/lockfile.h"

namespace XML {

namespace {

const char kRootElement[] = "SandboxConfiguration";
const char kEntryElement[] = "Sandbox";
const char kVersionAttr[] = "version";
const char kBrokerPortAttr[] = "broker_port";
const char kQxdPortAttr[] = "qxd_port";
const char kRootAttr[] = "qxroot";
// The layout this code reads and writes.
const int kListVersion = 1;
const char kUnknownError[] = "unknown error";
const char kIsDirectory[] = "It is a directory, not a sandbox list file.";
const char kNotAFile[] = "It is not a regular file.";
const char kNoXml[] = "It holds no XML document: it is not a sandbox list file.";
// Below the configuration folder, as the default list path ends.
const char kListName[] = "qxsandbox/qxsandbox-list.xml";

std::string Attr(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? v : "";
}

std::string XmlErrorText(const TiXmlDocument& doc) {
  const char* d = doc.ErrorDesc();
  return d && *d ? d : kUnknownError;
}

// The list's folder, private to the user, made when missing.
void MakeListDir(const std::string& path) {
  std::string dir = API::File::DirName(path);
  if (dir.empty() || API::File::IsDir(dir.c_str())) return;
  API::File::MkParentDir(dir.c_str());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::string why = strerror(errno);
    Err::Throw(MsgBroker::CannotSaveFile, path, why);
  }
}

// Writes text to a new file beside path and renames it over path, so a
// reader sees the old content or the new, never a part.
void ReplaceFile(const std::string& path, const std::string& text) {
  // The name in fault logs stays the template's: the letters made differ
  // from run to run.
  const std::string pattern = path + ".XXXXXX";
  std::string temp = pattern;
  int fd = IoMkostemp(&temp[0], 0);
  if (fd < 0) {
    std::string why = strerror(errno);
    Err::Throw(MsgBroker::CannotSaveFile, path, why);
  }
  const char* p = text.data();
  size_t left = text.size();
  bool ok = true;
  while (ok && left) {
    ssize_t n = IoWrite(fd, p, left, pattern.c_str());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  ok = ok && IoFchmod(fd, 0600, pattern.c_str()) == 0 && IoSync(fd, true, pattern.c_str()) == 0;
  int saved = errno;
  ok = close(fd) == 0 && ok;
  if (ok && IoRename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    IoUnlink(temp.c_str());
    std::string why = strerror(saved);
    Err::Throw(MsgBroker::CannotSaveFile, path, why);
  }
}

// Holds the exclusive lock on "<list>.lock" while it lives.
class ListLock {
 public:
  explicit ListLock(const std::string& path) : fd(-1) {
    MakeListDir(path);
    std::string lockPath = path + ".lock";
    fd = IoOpen(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      std::string why = strerror(errno);
      Err::Throw(MsgBroker::CannotSaveFile, lockPath, why);
    }
    lock.reset(new FileLock(fd, LockExclusive));
    if (!lock->IsAcquired()) {
      PError why = lock->Error();
      close(fd);
      fd = -1;
      if (why) throw why;
      Err::Throw(MsgBroker::CannotSaveFile, lockPath, std::string(kUnknownError));
    }
  }
  ~ListLock() {
    lock.reset();
    if (fd >= 0) close(fd);
  }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  int fd;
  std::unique_ptr<FileLock> lock;
};

std::vector<SandboxInfo>::iterator FindRoot(std::vector<SandboxInfo>& list,
                                            const SandboxInfo& entry) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->SameRoot(entry)) return it;
  return list.end();
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const SandboxInfo& entry) {
  return out << entry.root << " broker=" << entry.brokerPort << " qxd=" << entry.qxdPort;
}

std::string SandboxInfo::DefaultListPath() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return API::File::ConcatPaths(xdg, kListName);
  const char* home = getenv("HOME");
  std::string base;
  if (home && *home) {
    base = home;
  } else {
    if (Log::IsDebug(3)) Log::Debug() << "CalcListPath() no HOME, falling back to cwd" << std::endl;
    base = API::File::Cwd();
  }
  return API::File::ConcatPaths(base, Const::File::ListUserPath);
}

std::string SandboxInfo::NormalRoot(const std::string& root) {
  std::string abs = API::File::Rel2AbsCore(API::File::Cwd(), root);
  char resolved[PATH_MAX];
  if (realpath(abs.c_str(), resolved)) abs = resolved;
  return API::File::WithTrailingSlash(abs);
}

std::vector<SandboxInfo> SandboxInfo::ReadList(const std::string& path) {
  std::vector<SandboxInfo> list;
  if (!API::File::Exists(path)) return list;
  // What is wrong with the file, in words its owner can act on; the XML
  // reader would take a directory for a file of any size.
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    Err::Throw(MsgBroker::CannotReadFile, path, std::string(strerror(errno)) + ".");
  if (S_ISDIR(st.st_mode)) Err::Throw(MsgBroker::CannotReadFile, path, std::string(kIsDirectory));
  if (!S_ISREG(st.st_mode)) Err::Throw(MsgBroker::CannotReadFile, path, std::string(kNotAFile));
  TiXmlDocument doc;
  if (!doc.LoadFile(path.c_str())) {
    if (doc.ErrorId() == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY)
      Err::Throw(MsgBroker::CannotReadFile, path, std::string(kNoXml));
    Err::Throw(MsgBroker::CannotReadFile, path,
               XmlErrorText(doc) + " (line " + std::to_string(doc.ErrorRow()) + ", column " +
                   std::to_string(doc.ErrorCol()) + ")");
  }
  const TiXmlElement* top = doc.FirstChildElement(kRootElement);
  if (!top) Err::Throw(MsgBroker::FileMissingElement, path, kRootElement);
  std::string version = Attr(top, kVersionAttr);
  if (API::StrOps::LeadingInt(version) != kListVersion)
    Err::Throw(MsgBroker::FileVersion, path, kListVersion, version);
  const TiXmlNode* first = top->FirstChild(kEntryElement);
  for (const TiXmlElement* e = first ? first->ToElement() : nullptr; e;
       e = e->NextSiblingElement(kEntryElement))
    list.push_back(FromXml(e));
  return list;
}

void SandboxInfo::WriteList(const std::string& path, const std::vector<SandboxInfo>& entries) {
  MakeListDir(path);
  if (API::File::Exists(path))
    API::File::WriteText((path + ".old").c_str(), API::File::ReadText(path), FileModPrivate);
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
  TiXmlElement* top = new TiXmlElement(kRootElement);
  doc.LinkEndChild(top);
  top->SetAttribute(kVersionAttr, kListVersion);
  for (const SandboxInfo& entry : entries) {
    ToXml(entry, top);
    if (doc.Error()) Err::Throw(MsgBroker::XmlError, XmlErrorText(doc));
  }
  doc.ClearError();
  TiXmlPrinter printer;
  doc.Accept(&printer);
  ReplaceFile(path, printer.CStr());
}

void SandboxInfo::AddToList(const std::string& path, SandboxInfo& entry) {
  entry.root = NormalRoot(entry.root);
  ListLock lock(path);
  std::vector<SandboxInfo> list = ReadList(path);
  auto found = FindRoot(list, entry);
  if (found == list.end()) {
    if (Log::IsDebug(3))
      Log::Debug() << "qxsandbox-list add : no element found for root " << entry.root << std::endl;
    list.push_back(entry);
  } else if (found->Equal(entry)) {
    if (Log::IsDebug(3)) Log::Debug() << "qxsandbox-list nop : already in list " << entry << std::endl;
    return;
  } else {
    if (Log::IsDebug(3))
      Log::Debug() << "qxsandbox-list update : update\n old=" << *found << "\n new=" << entry
                   << std::endl;
    *found = entry;
  }
  WriteList(path, list);
}

bool SandboxInfo::RemoveFromList(const std::string& path, const std::string& root) {
  SandboxInfo key;
  key.root = NormalRoot(root);
  ListLock lock(path);
  std::vector<SandboxInfo> list = ReadList(path);
  auto found = FindRoot(list, key);
  if (found == list.end()) return false;
  list.erase(found);
  WriteList(path, list);
  return true;
}

bool SandboxInfo::RemoveListIfEmpty(const std::string& path) {
  ListLock lock(path);
  if (!API::File::Exists(path) || !ReadList(path).empty()) return false;
  IoUnlink(path.c_str());
  return true;
}

void SandboxInfo::ToXml(const SandboxInfo& entry, TiXmlElement* parent) {
  TiXmlElement* e = new TiXmlElement(kEntryElement);
  parent->LinkEndChild(e);
  e->SetAttribute(kBrokerPortAttr, entry.brokerPort);
  e->SetAttribute(kQxdPortAttr, entry.qxdPort);
  e->SetAttribute(kRootAttr, entry.root);
}

SandboxInfo SandboxInfo::FromXml(const TiXmlElement* element) {
  return {Attr(element, kBrokerPortAttr), Attr(element, kQxdPortAttr), Attr(element, kRootAttr)};
}

}  // namespace XML
