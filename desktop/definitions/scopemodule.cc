/*
 * Ties one settings module to a file in a workspace folder and passes loads, reads and saves to
 * XMLManager. The constructor fixes the folder and whether the scope is accepted, and usable()
 * gates each later use of the module. Reading and saving load the module again when it is gone, so
 * a store keeps working after another of the same module name is destroyed.
 */
#include "desktop/definitions/scopemodule.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include "desktop/settings/xmlmanager.h"

ScopeModule::ScopeModule(const QString& scope, const QString& fileName, const QString& moduleName)
    : accepted(AcceptScope(scope)), file(fileName), module(moduleName) {
  const QString root = XMLManager::configDir();
  dir = scope.isEmpty() ? root : root + QDir::separator() + scope;
  if (usable()) ensureLoaded();
}

ScopeModule::~ScopeModule() {
  if (usable()) XMLManager::unloadModule(module);
}

QString ScopeModule::filePath() const { return QFileInfo(QDir(dir), file).absoluteFilePath(); }

bool ScopeModule::IsPlainScope(const QString& scope) {
  return !scope.startsWith(QLatin1Char('.')) && !scope.contains(QLatin1Char('/')) &&
         !scope.contains(QLatin1Char('\\'));
}

bool ScopeModule::AcceptScope(const QString& scope) {
  if (IsPlainScope(scope)) return true;
  qWarning().noquote() << "Not a settings folder name, nothing is read or saved there:" << scope;
  return false;
}

void ScopeModule::ensureLoaded() {
  if (!XMLManager::isModuleLoaded(module)) XMLManager::loadModule(dir, file, module, false);
}

XMLSerializable* ScopeModule::createObject(const QString& varName) {
  if (!usable()) return nullptr;
  ensureLoaded();
  return XMLManager::createObject(module, varName);
}

bool ScopeModule::save(const XMLSerializable& object) {
  if (!usable()) return false;
  // Making the folder comes first, so when that fails the module is left untouched and no file is
  // attempted.
  if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)) {
    qDebug() << "Could not save the settings file at: " << filePath();
    return false;
  }
  ensureLoaded();
  if (XMLManager::serializeObject(&object, module) && XMLManager::saveModule(module)) return true;
  qDebug() << "Could not save the settings file at: " << filePath();
  return false;
}
