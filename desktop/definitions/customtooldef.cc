#include "desktop/definitions/customtooldef.h"

#include "desktop/settings/xmlmanager.h"
#include "desktop/settings/xmlutil.h"

const char* const CUSTOMTOOLMODULE = "CustomToolModule";
const char* const CUSTOMTOOLFILENAME = "customtools.xml";

const StringID CMD_EXECUTE_TOOL("executeTool");

namespace CTNames {
const QString NAME = QStringLiteral("Name");
const QString DEFINITION = QStringLiteral("Definition");
const QString COMMAND = QStringLiteral("Command");
const QString ARGUMENTS = QStringLiteral("Arguments");
const QString INITDIR = QStringLiteral("InitDir");
const QString PROMPTTEXT = QStringLiteral("PromptText");
const QString CONSOLE = QStringLiteral("Console");
const QString PROMPT = QStringLiteral("Prompt");
const QString CLOSEONEXIT = QStringLiteral("CloseOnExit");
const QString SHOWBROWSE = QStringLiteral("ShowBrowse");
const QString ADDTOCONTEXT = QStringLiteral("AddToContext");
const QString REFRESH = QStringLiteral("Refresh");
const QString QXCONFIG = QStringLiteral("IgnoreQXConfig");
}  // namespace CTNames

namespace {

struct Registration {
  Registration() {
    XMLManager::registerFactory<CustomToolDefList>();
    qRegisterMetaType<CustomToolDef>("CustomToolDef");
  }
} registration;

// A flag read from the first child of the name; absent means false.
bool ReadFlag(const QDomElement& parent, const QString& tag) {
  bool value = false;
  XMLUtil::readValue(parent, tag, value, false);
  return value;
}

}  // namespace

QDomElement CustomToolDef::createXMLNode(QDomDocument& document) const {
  QDomElement definition = document.createElement(CTNames::DEFINITION);
  definition.appendChild(XMLUtil::createElement(document, CTNames::NAME, name));
  definition.appendChild(XMLUtil::createElement(document, CTNames::COMMAND, command));
  if (!arguments.isEmpty())
    definition.appendChild(XMLUtil::createElement(document, CTNames::ARGUMENTS, arguments));
  if (!initDir.isEmpty())
    definition.appendChild(XMLUtil::createElement(document, CTNames::INITDIR, initDir));

  QList<QDomElement> fields{definition};
  if (prompt) {
    QDomElement promptElement = document.createElement(CTNames::PROMPT);
    promptElement.appendChild(XMLUtil::createElement(document, CTNames::PROMPTTEXT, promptText));
    if (showBrowse)
      promptElement.appendChild(XMLUtil::createElement(document, CTNames::SHOWBROWSE, true));
    fields << promptElement;
  }
  if (console) {
    QDomElement consoleElement = document.createElement(CTNames::CONSOLE);
    consoleElement.appendChild(XMLUtil::createElement(document, CTNames::CLOSEONEXIT, closeOnExit));
    fields << consoleElement;
  }
  if (addToContext) fields << XMLUtil::createElement(document, CTNames::ADDTOCONTEXT, true);
  if (refresh) fields << XMLUtil::createElement(document, CTNames::REFRESH, true);
  if (ignoreQXConfig) fields << XMLUtil::createElement(document, CTNames::QXCONFIG, true);

  // The optional fields count as known even when unset, so that one turned
  // off since the reading is not carried back in from the kept element.
  return DefinitionXML::createDefinitionNode(
      document, *this, fields,
      {CTNames::DEFINITION, CTNames::PROMPT, CTNames::CONSOLE, CTNames::ADDTOCONTEXT,
       CTNames::REFRESH, CTNames::QXCONFIG});
}

void CustomToolDef::initFromXMLNode(const QDomElement& element) {
  setInitialXmlDefinition(element);
  const QDomElement definition = XMLUtil::childElementForTagName(element, CTNames::DEFINITION);
  if (!definition.isNull()) {
    XMLUtil::readValue(definition, CTNames::NAME, name, QString());
    XMLUtil::readValue(definition, CTNames::COMMAND, command, QString());
    XMLUtil::readValue(definition, CTNames::ARGUMENTS, arguments, QString());
    XMLUtil::readValue(definition, CTNames::INITDIR, initDir, QString());
  }
  const QDomElement promptElement = XMLUtil::childElementForTagName(element, CTNames::PROMPT);
  if (!promptElement.isNull()) {
    prompt = true;
    XMLUtil::readValue(promptElement, CTNames::PROMPTTEXT, promptText, QString());
    showBrowse = ReadFlag(promptElement, CTNames::SHOWBROWSE);
  }
  const QDomElement consoleElement = XMLUtil::childElementForTagName(element, CTNames::CONSOLE);
  if (!consoleElement.isNull()) {
    console = true;
    closeOnExit = ReadFlag(consoleElement, CTNames::CLOSEONEXIT);
  }
  addToContext = ReadFlag(element, CTNames::ADDTOCONTEXT);
  refresh = ReadFlag(element, CTNames::REFRESH);
  ignoreQXConfig = ReadFlag(element, CTNames::QXCONFIG);
}

QDomElement CustomToolFolder::createXMLNode(QDomDocument& document) const {
  QList<QDomElement> further;
  if (addToContext) further << XMLUtil::createElement(document, CTNames::ADDTOCONTEXT, true);
  return DefinitionXML::createFolderNode(document, *this, *this, CustomToolFamily::ListTag(),
                                         further, {CTNames::ADDTOCONTEXT});
}

void CustomToolFolder::initFromXMLNode(const QDomElement& element) {
  DefinitionXML::readFolderNode(element, *this, *this, CustomToolFamily::ListTag(),
                                &CustomToolFamily::MakeEntry);
  addToContext = ReadFlag(element, CTNames::ADDTOCONTEXT);
}

QDomElement CustomToolSeparator::createXMLNode(QDomDocument& document) const {
  return DefinitionXML::createElement(document, tag(), varName());
}
