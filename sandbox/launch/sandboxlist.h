// XML::SandboxInfo: one entry of the user's sandbox list, and the list file
// itself: an XML document (TinyXML) holding <SandboxConfiguration
// version="1"> with one <Sandbox broker_port qxd_port qxroot/> per sandbox,
// and a ".old" copy of the previous content beside it. Roots are stored
// absolute with links resolved and a trailing "/", and compared exactly.
// Adding and removing hold an advisory lock on "<list>.lock" across the
// read and the write, and every write replaces the file by a rename, so
// concurrent launchers neither lose an update nor read half a file.

#ifndef QX_SANDBOX_LAUNCH_SANDBOXLIST_H
#define QX_SANDBOX_LAUNCH_SANDBOXLIST_H

#include <ostream>
#include <string>
#include <vector>

class TiXmlElement;

namespace XML {

struct SandboxInfo {
  std::string brokerPort;
  std::string qxdPort;
  std::string root;

  bool SameRoot(const SandboxInfo& other) const { return root == other.root; }
  bool Equal(const SandboxInfo& other) const {
    return brokerPort == other.brokerPort && qxdPort == other.qxdPort && root == other.root;
  }

  // $XDG_CONFIG_HOME, else $HOME/.config (else the current directory),
  // then "qxsandbox/qxsandbox-list.xml".
  static std::string DefaultListPath();
  // Absolute against the current directory, links resolved while it
  // exists, ending in "/".
  static std::string NormalRoot(const std::string& root);

  // An absent file is an empty list. Read failures are thrown as PError.
  static std::vector<SandboxInfo> ReadList(const std::string& path);
  // Copies the old content to "<path>.old", then replaces the file.
  static void WriteList(const std::string& path, const std::vector<SandboxInfo>& entries);
  // Records the sandbox of entry.root (normalised in the caller's entry):
  // appended, updated in place, or nothing written when already listed.
  static void AddToList(const std::string& path, SandboxInfo& entry);
  // False, and nothing written, when no entry has the root.
  static bool RemoveFromList(const std::string& path, const std::string& root);
  // Removes the file only when it reads whole and holds no entry; true
  // when it went.
  static bool RemoveListIfEmpty(const std::string& path);

  static void ToXml(const SandboxInfo& entry, TiXmlElement* parent);
  static SandboxInfo FromXml(const TiXmlElement* element);
};

// "<root> broker=<port> qxd=<port>".
std::ostream& operator<<(std::ostream& out, const SandboxInfo& entry);

}  // namespace XML

#endif
