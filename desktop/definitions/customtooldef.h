// The custom tool family of definition trees: external programs the user
// runs from the tools and context menus, folders of them, separators, and
// the list root "CustomToolDefList" of "customtools.xml". A tool is also a
// value that travels in a QVariant (the data of the actions that run it).
// Ownership and threads as for every definition tree.

#ifndef QX_DESKTOP_DEFINITIONS_CUSTOMTOOLDEF_H
#define QX_DESKTOP_DEFINITIONS_CUSTOMTOOLDEF_H

#include <QMetaType>
#include <QString>

#include "desktop/core/util/stringid.h"
#include "desktop/definitions/definitionelement.h"
#include "desktop/definitions/definitionxml.h"

// The settings module of the tool list and its file in the settings folder.
extern const char* const CUSTOMTOOLMODULE;    // "CustomToolModule"
extern const char* const CUSTOMTOOLFILENAME;  // "customtools.xml"

// The command of every action that runs a custom tool.
extern const StringID CMD_EXECUTE_TOOL;  // "executeTool"

namespace CTNames {
extern const QString NAME;          // "Name"
extern const QString DEFINITION;    // "Definition"
extern const QString COMMAND;       // "Command"
extern const QString ARGUMENTS;     // "Arguments"
extern const QString INITDIR;       // "InitDir"
extern const QString PROMPTTEXT;    // "PromptText"
extern const QString CONSOLE;       // "Console"
extern const QString PROMPT;        // "Prompt"
extern const QString CLOSEONEXIT;   // "CloseOnExit"
extern const QString SHOWBROWSE;    // "ShowBrowse"
extern const QString ADDTOCONTEXT;  // "AddToContext"
extern const QString REFRESH;       // "Refresh"
extern const QString QXCONFIG;      // "IgnoreQXConfig"
}  // namespace CTNames

class CustomToolElement : public DefinitionSerializable {
 public:
  // The entry's youAre(), answered through its XML side.
  virtual int kind() const = 0;

  // Offered in the context menus too; separators never set it.
  bool addToContext = false;

 protected:
  CustomToolElement() = default;
  // Copies share the element read (so they carry what it held) but take no
  // variable name.
  CustomToolElement(const CustomToolElement& other) : DefinitionSerializable(other) {
    addToContext = other.addToContext;
    variableName.clear();
  }
  CustomToolElement& operator=(const CustomToolElement& other) {
    DefinitionSerializable::operator=(other);
    addToContext = other.addToContext;
    variableName.clear();
    return *this;
  }
};

class CustomToolDef : public CustomToolElement, public DefinitionElement {
 public:
  CustomToolDef() = default;
  CustomToolDef(const CustomToolDef& other) = default;
  CustomToolDef& operator=(const CustomToolDef& other) = default;

  static QString Tag() { return QStringLiteral("CustomToolDef"); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  int kind() const override { return youAre(); }
  int youAre() const override { return Definition; }
  DefinitionElement* clone() const override { return new CustomToolDef(*this); }

  QString command;
  // The template the runner expands into the argument list.
  QString arguments;
  // The start-in folder.
  QString initDir;
  // The label of the line asked for before the run.
  QString promptText;
  bool console = false;
  bool closeOnExit = false;
  bool prompt = false;
  bool showBrowse = false;
  bool refresh = false;
  bool ignoreQXConfig = false;
};

class CustomToolFolder : public CustomToolElement, public DefinitionFolder {
 public:
  CustomToolFolder() = default;
  explicit CustomToolFolder(const QString& folderName) : DefinitionFolder(folderName) {}
  CustomToolFolder(const CustomToolFolder& other) = default;

  static QString Tag() { return QStringLiteral("CustomToolFolder"); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  int kind() const override { return youAre(); }
  DefinitionElement* clone() const override { return new CustomToolFolder(*this); }
};

class CustomToolSeparator : public CustomToolElement, public DefinitionElement {
 public:
  CustomToolSeparator() = default;
  CustomToolSeparator& operator=(const CustomToolSeparator&) = delete;

  static QString Tag() { return QLatin1String(DefinitionXML::SEPARATOR); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement&) override {}
  QString tag() const override { return Tag(); }
  int kind() const override { return youAre(); }
  int youAre() const override { return Separator; }
  DefinitionElement* clone() const override { return new CustomToolSeparator; }
};

struct CustomToolFamily {
  static QString ListTag() { return QStringLiteral("CustomToolDefList"); }
  static DefinitionElement* MakeEntry(const QString& tag) {
    return DefinitionXML::MakeEntry<CustomToolDef, CustomToolFolder, CustomToolSeparator>(tag);
  }
};

// Carries the entries for reading and writing; owns none of them.
class CustomToolDefList : public DefinitionListRoot<CustomToolFamily> {
 public:
  using DefinitionListRoot::DefinitionListRoot;
};

Q_DECLARE_METATYPE(CustomToolDef)

#endif
