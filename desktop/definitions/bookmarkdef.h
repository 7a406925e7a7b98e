// The bookmark family of definition trees: named references to depot and
// local files and folders with an optional shortcut, folders, separators,
// and the list root "BookmarkDefList" of a workspace's "bookmarks.xml".
// Ownership and threads as for every definition tree.

#ifndef QX_DESKTOP_DEFINITIONS_BOOKMARKDEF_H
#define QX_DESKTOP_DEFINITIONS_BOOKMARKDEF_H

#include "desktop/definitions/definitionelement.h"
#include "desktop/definitions/definitionxml.h"

// The stored words of the bookmark types.
namespace BMEnums {
extern const char* const DEPOTFILE;    // "depot file"
extern const char* const DEPOTFOLDER;  // "depot directory"
extern const char* const LOCALFILE;    // "local file"
extern const char* const LOCALFOLDER;  // "local directory"
}  // namespace BMEnums

namespace BMNames {
extern const char* const NAME;      // "Name"
extern const char* const BOOKMARK;  // "Bookmark"
extern const char* const TYPE;      // "Type"
extern const char* const SHORTCUT;  // "Shortcut"
}  // namespace BMNames

class BookmarkElement : public DefinitionSerializable {
 protected:
  BookmarkElement() = default;
  // Copies keep the element read (so what they carry is written again) but
  // not the variable name.
  BookmarkElement(const BookmarkElement& other) : DefinitionSerializable(other) {
    variableName.clear();
  }
};

class BookmarkDef : public BookmarkElement, public DefinitionElement {
 public:
  // The numbers are never stored; the words of BMEnums are.
  enum BookmarkType {
    UNDEFINED_TYPE = 0,
    DEPOT_FILE = 1,
    DEPOT_DIRECTORY = 2,
    LOCAL_FILE = 3,
    LOCAL_DIRECTORY = 4
  };

  BookmarkDef() = default;
  BookmarkDef(const QString& bookmarkName, const QString& path, BookmarkType bookmarkType,
              const QString& keys);
  BookmarkDef(const BookmarkDef& other) = default;
  BookmarkDef& operator=(const BookmarkDef&) = delete;

  static QString Tag() { return QStringLiteral("BookmarkDef"); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  int youAre() const override { return Definition; }
  DefinitionElement* clone() const override { return new BookmarkDef(*this); }

  // Exact words; anything else is UNDEFINED_TYPE, written as "".
  static BookmarkType stringToType(const QString& text);
  static QString typeToString(int type);

  // A depot path for the depot types, a local one for the local types.
  QString bookmark;
  BookmarkType type = UNDEFINED_TYPE;
};

class BookmarkFolder : public BookmarkElement, public DefinitionFolder {
 public:
  BookmarkFolder() = default;
  explicit BookmarkFolder(const QString& folderName) : DefinitionFolder(folderName) {}
  BookmarkFolder(const BookmarkFolder& other) = default;

  static QString Tag() { return QStringLiteral("BookmarkFolder"); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  DefinitionElement* clone() const override { return new BookmarkFolder(*this); }
};

class BookmarkSeparator : public BookmarkElement, public DefinitionElement {
 public:
  BookmarkSeparator() = default;
  BookmarkSeparator& operator=(const BookmarkSeparator&) = delete;

  static QString Tag() { return QLatin1String(DefinitionXML::SEPARATOR); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement&) override {}
  QString tag() const override { return Tag(); }
  int youAre() const override { return Separator; }
  DefinitionElement* clone() const override { return new BookmarkSeparator; }
};

struct BookmarkFamily {
  static QString ListTag() { return QStringLiteral("BookmarkDefList"); }
  static DefinitionElement* MakeEntry(const QString& tag) {
    return DefinitionXML::MakeEntry<BookmarkDef, BookmarkFolder, BookmarkSeparator>(tag);
  }
};

class BookmarkDefList : public DefinitionListRoot<BookmarkFamily> {
 public:
  using DefinitionListRoot::DefinitionListRoot;
};

#endif
