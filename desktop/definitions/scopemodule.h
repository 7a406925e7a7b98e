// One XML settings module of a workspace, kept in the workspace's own folder
// (its scope) under the settings directory, as the definition stores read
// and save it. A scope must be one plain folder name; any other is refused
// with a warning and the module is neither read nor written. Saving makes the
// folder when it is missing, and a save that fails answers false with a debug
// line naming the file. The settings store owns the module's document; the
// object unloads it when it goes. GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_SCOPEMODULE_H
#define QX_DESKTOP_DEFINITIONS_SCOPEMODULE_H

#include <QString>

class XMLSerializable;

class ScopeModule {
 public:
  // An empty file name stands for no module: nothing is read or saved.
  ScopeModule(const QString& scope, const QString& fileName, const QString& moduleName);
  ~ScopeModule();
  ScopeModule(const ScopeModule&) = delete;
  ScopeModule& operator=(const ScopeModule&) = delete;

  bool usable() const { return accepted && !file.isEmpty(); }
  QString folder() const { return dir; }
  QString filePath() const;
  QString moduleName() const { return module; }

  // The module's top-level object of that "varName", owned by the caller;
  // null when there is none or the module is not usable.
  XMLSerializable* createObject(const QString& varName);
  bool save(const XMLSerializable& object);

  // No separator of any platform, no leading "." (so neither "." nor "..");
  // the empty scope is the settings directory itself.
  static bool IsPlainScope(const QString& scope);
  // The same, with a warning naming a refused scope.
  static bool AcceptScope(const QString& scope);

 private:
  // Another store of the same module may have unloaded it since.
  void ensureLoaded();

  bool accepted;
  QString dir;
  QString file;
  QString module;
};

#endif
