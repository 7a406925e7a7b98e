// The part every store of a definition family shares: one module of a
// workspace's settings folder holding one list root (of class ListRoot)
// under the list's tag in lower case. Each read builds new entries, which
// belong to the caller; the store keeps only the last list root it built.
// GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_DEFINITIONSTORE_H
#define QX_DESKTOP_DEFINITIONS_DEFINITIONSTORE_H

#include <QList>

#include "desktop/definitions/definitionelement.h"
#include "desktop/definitions/scopemodule.h"

template <class ListRoot>
class DefinitionStore {
 public:
  DefinitionStore(const QString& scope, const QString& fileName, const QString& moduleName)
      : module(scope, fileName, moduleName) {}
  ~DefinitionStore() { delete loadedList; }
  DefinitionStore(const DefinitionStore&) = delete;
  DefinitionStore& operator=(const DefinitionStore&) = delete;

  static QString Key() { return ListRoot::Tag().toLower(); }

  // Empty when the module holds no list of the family.
  QList<DefinitionElement*> entries() {
    delete loadedList;
    XMLSerializable* stored = module.createObject(Key());
    loadedList = dynamic_cast<ListRoot*>(stored);
    if (!loadedList) {
      delete stored;
      loadedList = new ListRoot;
    }
    return loadedList->definitions;
  }

  // The entries stay the caller's.
  bool save(const QList<DefinitionElement*>& entries) {
    ListRoot list(Key());
    list.definitions = entries;
    return module.save(list);
  }

  const ScopeModule& scopeModule() const { return module; }

 private:
  ListRoot* loadedList = nullptr;
  ScopeModule module;
};

#endif
