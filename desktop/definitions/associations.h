// Which external application, with which argument line, compares or merges
// files of a kind: a definition per file suffix, a default, and the switch
// that lets the default serve files without one of their own. Values kept
// in the application's settings (the shell's accessors read and store
// copies); an Associations owns its definitions. GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_ASSOCIATIONS_H
#define QX_DESKTOP_DEFINITIONS_ASSOCIATIONS_H

#include <QString>

#include "desktop/settings/propertylist.h"
#include "desktop/settings/xmlserializable.h"

namespace XMLAssociationNames {
extern const char* const APPLICATION;   // "Application"
extern const char* const ARGUMENTS;     // "Arguments"
extern const char* const RUNEXTERNAL;   // "RunExternal"
extern const char* const DEFAULT;       // "Default Association"
extern const char* const ASSOCIATIONS;  // "Associations"
}  // namespace XMLAssociationNames

class AssociationDefinition : public XMLSerializable {
 public:
  AssociationDefinition() = default;
  AssociationDefinition(const QString& application, const QString& arguments)
      : application(application), arguments(arguments) {}
  AssociationDefinition(const AssociationDefinition& other) = default;
  AssociationDefinition& operator=(const AssociationDefinition& other) = default;

  static QString Tag() { return QStringLiteral("Association"); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  QString varName() const override { return Tag(); }

  // Either field empty is enough.
  bool isNull() const { return application.isEmpty() || arguments.isEmpty(); }

  QString application;
  QString arguments;
};

class Associations : public XMLSerializable {
 public:
  Associations();
  Associations(const Associations&) = delete;
  Associations& operator=(const Associations&) = delete;

  static QString Tag() { return QLatin1String(XMLAssociationNames::ASSOCIATIONS); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  QString varName() const override { return Tag(); }

  // Under a suffix (exact, then in lower case on Windows); else the default
  // when runExternal is set, also a null one. Null when none applies; the
  // caller owns the copy. The suffix follows the last dot of the file name.
  static AssociationDefinition* definitionFor(const Associations& associations,
                                              const QString& filePath);
  // The text after the last dot of the path's last name; empty when none.
  static QString SuffixOf(const QString& filePath);

  bool runExternal = false;
  AssociationDefinition defaultAssociation;
  // AssociationDefinitions keyed by suffix, owned by the list.
  PropertyList bySuffix;
};

#endif
