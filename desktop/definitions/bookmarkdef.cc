/*
 * Converts bookmark entries, folders and separators to and from their XML elements. An entry
 * handles its four fields here and turns its type number into a stored word, whereas folders
 * delegate to DefinitionXML, passing the list tag and, for reading, the factory of BookmarkFamily
 * that makes the children.
 */
#include "desktop/definitions/bookmarkdef.h"

#include "desktop/settings/xmlmanager.h"
#include "desktop/settings/xmlutil.h"

namespace BMEnums {
const char* const DEPOTFILE = "depot file";
const char* const DEPOTFOLDER = "depot directory";
const char* const LOCALFILE = "local file";
const char* const LOCALFOLDER = "local directory";
}  // namespace BMEnums

namespace BMNames {
const char* const NAME = "Name";
const char* const BOOKMARK = "Bookmark";
const char* const TYPE = "Type";
const char* const SHORTCUT = "Shortcut";
}  // namespace BMNames

namespace {

// By type number, from 1.
const char* const kTypeWords[] = {BMEnums::DEPOTFILE, BMEnums::DEPOTFOLDER, BMEnums::LOCALFILE,
                                  BMEnums::LOCALFOLDER};
const int kTypeCount = int(sizeof kTypeWords / sizeof kTypeWords[0]);

struct Registration {
  Registration() { XMLManager::registerFactory<BookmarkDefList>(); }
} registration;

}  // namespace

BookmarkDef::BookmarkDef(const QString& bookmarkName, const QString& path, BookmarkType bookmarkType,
                         const QString& keys)
    : bookmark(path), type(bookmarkType) {
  // name and shortcut are inherited, so they are assigned in the body and not in the initializer
  // list.
  name = bookmarkName;
  shortcut = keys;
}

BookmarkDef::BookmarkType BookmarkDef::stringToType(const QString& text) {
  // The array starts at 0 and the types at 1: "local file" at index 2 gives LOCAL_FILE, 3. The
  // order of kTypeWords must therefore follow BookmarkType.
  for (int i = 0; i < kTypeCount; ++i)
    if (text == QLatin1String(kTypeWords[i])) return static_cast<BookmarkType>(i + 1);
  return UNDEFINED_TYPE;
}

QString BookmarkDef::typeToString(int type) {
  // The range check covers 0 and numbers outside the enumeration, which give a null string and
  // never index the array.
  return type >= 1 && type <= kTypeCount ? QLatin1String(kTypeWords[type - 1]) : QString();
}

QDomElement BookmarkDef::createXMLNode(QDomDocument& document) const {
  return DefinitionXML::createDefinitionNode(
      document, *this,
      {XMLUtil::createElement(document, QLatin1String(BMNames::NAME), name),
       XMLUtil::createElement(document, QLatin1String(BMNames::BOOKMARK), bookmark),
       XMLUtil::createElement(document, QLatin1String(BMNames::TYPE), typeToString(type)),
       XMLUtil::createElement(document, QLatin1String(BMNames::SHORTCUT), shortcut)});
}

void BookmarkDef::initFromXMLNode(const QDomElement& element) {
  setInitialXmlDefinition(element);
  XMLUtil::readValue(element, QLatin1String(BMNames::NAME), name, QString());
  XMLUtil::readValue(element, QLatin1String(BMNames::BOOKMARK), bookmark, QString());
  QString word;
  XMLUtil::readValue(element, QLatin1String(BMNames::TYPE), word, QString());
  type = stringToType(word);
  XMLUtil::readValue(element, QLatin1String(BMNames::SHORTCUT), shortcut, QString());
}

QDomElement BookmarkFolder::createXMLNode(QDomDocument& document) const {
  return DefinitionXML::createFolderNode(document, *this, *this, BookmarkFamily::ListTag());
}

void BookmarkFolder::initFromXMLNode(const QDomElement& element) {
  // The factory picks the class from a child's tag, with BookmarkFolder among the choices, so
  // folders can nest.
  DefinitionXML::readFolderNode(element, *this, *this, BookmarkFamily::ListTag(),
                                &BookmarkFamily::MakeEntry);
}

QDomElement BookmarkSeparator::createXMLNode(QDomDocument& document) const {
  // A separator carries no fields of its own, so its tag and variable name are all that is passed
  // on.
  return DefinitionXML::createElement(document, tag(), varName());
}
