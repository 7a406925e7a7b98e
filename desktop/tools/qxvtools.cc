/*
 * Runs the user's custom tools from the Tools menu and from context menus. Building either menu
 * takes a snapshot of the selection into name and path lists; these decide which entries are
 * enabled and later fill the tool's template, so a run works on the latest snapshot. executeTool
 * resets the state of one run and hands over to executeToolContinue, which asks the prompt,
 * expands the "$" and "%" codes and ends in spawnProcess or in the desktop's own opener. That pass
 * may be entered again from its start while opened files are still being fetched. The process
 * signals then log, report errors, refresh objects and free the process.
 */
#include "desktop/tools/qxvtools.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QProcessEnvironment>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "desktop/agents/openedfilesagent.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/definitions/customtoolmodel.h"
#include "desktop/gui/actionutil.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/contextmenuhandler.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/op/message.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/application.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/tools/toolsconsole.h"
#include "desktop/tools/toolsprompt.h"

namespace {

// Names the stored list both in restoreSettings and in saveSettings, so a change here would leave
// lists saved earlier unread.
const char* const kListName = "customtooldeflist";
// Compared with the view's objectName in GetSelectedObjects; a renamed view would silently count
// as no tree.
const char* const kDepotTree = "DepotTree";
const char* const kWorkspaceTree = "WorkspaceTree";
const int kOpenedRetryMs = 500;

Shell::Workspace* ActiveWorkspace() {
  return Shell::Application::dApp ? Shell::Application::dApp->getActiveWorkspace() : nullptr;
}

QString WithoutMnemonics(QString name) { return name.remove(QLatin1Char('&')); }

// "$$" stands for "$" and "$%" for "%".
QString Unescape(QString text) {
  QString out;
  out.reserve(text.size());
  // One pass from left to right, taking an escape as a pair: "$$$%" gives "$%", and "$$u" gives
  // "$u". A "$" before any other character, or at the end, is copied as it is.
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('$') && i + 1 < text.size() &&
        (text[i + 1] == QLatin1Char('$') || text[i + 1] == QLatin1Char('%'))) {
      out += text[++i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// The $-code's value, or false when the letter has none.
bool DollarValue(QChar letter, const QXVTools::DollarValues& values, QString* value) {
  switch (letter.unicode()) {
    case 'u': *value = values.user; return true;
    case 'c': *value = values.client; return true;
    case 'p': *value = values.port; return true;
    case 'r': *value = values.root; return true;
    case 'D': *value = values.answer; return true;
    default: return false;
  }
}

// Uses the same scan as FillWord, so a letter counts here just where it would also be filled in.
// FindDollarArg returns a position with a character after it, which makes the look at p + 1 valid.
bool HasDollarCode(const QString& text, QChar letter) {
  for (int p = QXVTools::FindDollarArg(text, 0); p >= 0; p = QXVTools::FindDollarArg(text, p + 2))
    if (text[p + 1] == letter) return true;
  return false;
}

// Template text, a selected item, or a word typed into the prompt.
enum class WordKind { Template, Item, Typed };
struct Word {
  QString text;
  WordKind kind;
};

// Words at single blanks. The blanks that only set the text apart from an
// inserted item at its end (atEnd) or start (atStart) make no empty word,
// which would be one more blank inside a quoted group.
void AppendSplit(QList<Word>& words, const QString& text, WordKind kind, bool atStart = false,
                 bool atEnd = false) {
  if (text.isEmpty()) return;
  // Double blanks survive as empty words on purpose: "a  b" inside quotes becomes three words, the
  // middle one empty, and Group puts one blank before each later word, which restores both blanks.
  // Outside quotes Group drops the empty word.
  QStringList parts = text.split(QLatin1Char(' '));
  if (atEnd && parts.size() > 1 && parts.last().isEmpty()) parts.removeLast();
  if (atStart && parts.size() > 1 && parts.first().isEmpty()) parts.removeFirst();
  for (const QString& part : parts) words.append(Word{part, kind});
}

// A lone double quote, or a quoted word, stays as it is.
bool OpensGroup(const QString& w) { return w.startsWith(QLatin1Char('"')) && !w.endsWith(QLatin1Char('"')); }

// The grouping of concatQuotedArgs over words of every kind: items never
// open or close a group, and template words get their $-codes filled.
QStringList Group(const QList<Word>& words, const QXVTools::DollarValues* values) {
  const QChar quote = QLatin1Char('"');
  QStringList out;
  QString group;
  bool inside = false;
  for (const Word& word : words) {
    const bool literal = word.kind == WordKind::Item;
    QString text = word.text;
    if (word.kind == WordKind::Template && values) text = QXVTools::FillWord(text, *values);
    if (!inside) {
      // The quote test looks at the word before filling, so a quote inside a user name, root or
      // prompt answer can't open a group. Example: the words "my and file" (quote before my, quote
      // after file) open a group with my, add a blank and file, and come out as the one argument
      // my file without quotes.
      if (!literal && OpensGroup(word.text)) {
        group = text.mid(1);
        inside = true;
      } else if (!text.isEmpty()) {
        // Outside a group an empty word makes no argument, which also holds for a "$D" filled from
        // an empty answer.
        out << text;
      }
    } else {
      group += QLatin1Char(' ');
      if (!literal && word.text.endsWith(quote)) {
        group += text.left(text.size() - 1);
        out << group;
        inside = false;
      } else {
        group += text;
      }
    }
  }
  return out;
}

// The folder of a local file when the file exists.
QString ExistingFolderOf(const QString& path) {
  // For a folder's own path this gives the folder above it, as absolutePath leaves out the last
  // name. An empty result means that nothing exists at the path, and callers then fall back to
  // another start folder.
  const QFileInfo info(path);
  return info.exists() ? info.absolutePath() : QString();
}

}  // namespace

QXVTools* QXVTools::Instance() {
  // A QPointer turns null when the application object deletes its child, so the test below sees a
  // deleted runner instead of using a dangling pointer.
  static QPointer<QXVTools> instance;
  if (!instance) {
    instance = new QXVTools;
    // Goes before the application object, whose children die with it.
    instance->setParent(QCoreApplication::instance());
  }
  return instance;
}

QXVTools::QXVTools() : Responder(this) {
  qRegisterMetaType<CustomToolDef>("CustomToolDef");
  qRegisterMetaType<Obj::ObjectTreeItem*>("Obj::ObjectTreeItem*");
  // Both agentDone and onGotAnOpenedFile end a fetch with this signal, and the slot resumes the
  // waiting run.
  connect(this, &QXVTools::signalOpenedFinished, this, &QXVTools::onOpenedFinished);
  // The handler's list is a reference: it must be filled before emit returns.
  connect(Gui::ContextMenuHandler::GetHandler(), &Gui::ContextMenuHandler::customizeActionList, this,
          &QXVTools::customizeActionList, Qt::DirectConnection);
}

QXVTools::~QXVTools() {
  if (ownsTools) DefinitionUtil::deleteAll(toolList);
  // A tool still running ends with its process object: no word of it
  // reaches what is left of the runner.
  for (QProcess* process : findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly))
    disconnect(process, nullptr, this, nullptr);
  if (toolProcess) toolProcess->deleteLater();
}

void QXVTools::init(QMenu* toolsMenu) {
  restoreSettings();
  // A tool still running isn't stopped here; its own finished signal frees it through sender(),
  // without this pointer.
  toolProcess = nullptr;
  // The unique connection keeps a second init with the same menu from filling the menu twice at
  // one showing. Without a menu just the settings are loaded.
  if (toolsMenu) connect(toolsMenu, &QMenu::aboutToShow, this, &QXVTools::onAboutToShow, Qt::UniqueConnection);
}

void QXVTools::restoreSettings() {
  // The entries are owned by raw pointer, so the old ones are freed before the list is filled
  // again. Pointers into toolList don't survive this call.
  if (!toolList.isEmpty()) {
    DefinitionUtil::deleteAll(toolList);
    toolList.clear();
  }
  const QString dir = XMLManager::configDir();
  const QString fileName = QLatin1String(CUSTOMTOOLFILENAME);
  const QString path = QDir(dir).filePath(fileName);
  if (QFileInfo::exists(path)) {
    XMLManager::loadModule(dir, fileName, QLatin1String(CUSTOMTOOLMODULE), true);
    XMLSerializable* stored = XMLManager::createObject(QLatin1String(CUSTOMTOOLMODULE), QLatin1String(kListName));
    // The entries pass to toolList and the object that carried them is deleted next, so a
    // CustomToolDefList must leave its entries alone when it is destroyed. saveSettings relies on
    // the same when its local list goes out of scope. A missing or different object leaves the
    // tool list empty.
    if (auto* list = dynamic_cast<CustomToolDefList*>(stored)) toolList = list->definitions;
    delete stored;
  } else {
    // With no settings file yet, an empty one is created and the tool list stays empty. A failed
    // open isn't reported.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) file.close();
  }
}

void QXVTools::saveSettings() {
  const QString module = QLatin1String(CUSTOMTOOLMODULE);
  // The order matters: the module is loaded if it isn't yet, then the list is serialized into it,
  // and the module is written to disk last.
  if (!XMLManager::isModuleLoaded(module))
    XMLManager::loadModule(XMLManager::configDir(), QLatin1String(CUSTOMTOOLFILENAME), module, false);
  CustomToolDefList list{QString::fromLatin1(kListName)};
  list.definitions = toolList;
  XMLManager::serializeObject(&list, module);
  XMLManager::saveModule(module);
}

CustomToolModel* QXVTools::model(QWidget* parent) {
  // The model owns and frees what it holds.
  QList<DefinitionElement*> copy;
  // The model gets copies because it frees its entries; sharing them with toolList would free them
  // twice. Changes made in the model reach the runner when a list is handed to setTools.
  DefinitionUtil::copyDefinitionList(toolList, copy);
  return new CustomToolModel(copy, parent);
}

// Takes over the entries. The old ones are freed first, so the new list must not share a pointer
// with toolList. Nothing is written to disk until saveSettings.
void QXVTools::setTools(const QList<DefinitionElement*>& entries) {
  DefinitionUtil::deleteAll(toolList);
  toolList = entries;
}

// ---- the template language ----

int QXVTools::FindDollarArg(const QString& text, int from) {
  const int n = text.size();
  // A code is "$" and a letter, followed by the end of the text, a blank or control character, or
  // a slash of either kind. So "$r/bin" has one at 0 and "$rx" has none. The search moves on by
  // two, which takes "$$" as a pair: in "$$u" the second "$" isn't looked at again. The result is
  // the position of the "$", or -1.
  for (int p = text.indexOf(QLatin1Char('$'), from); p >= 0; p = text.indexOf(QLatin1Char('$'), p + 2)) {
    // Here the "$" is the last character, so there is no letter after it and no later "$" to look
    // for.
    if (p + 2 > n) return -1;
    if (p + 2 < n) {
      const QChar c = text[p + 2];
      if (c.unicode() > 0x20 && c != QLatin1Char('/') && c != QLatin1Char('\\')) continue;
    }
    if (text[p + 1].isLetter()) return p;
  }
  return -1;
}

int QXVTools::FindPercentArg(const QString& text, int from) {
  // Unlike the "$" scan this one doesn't look at what follows the letter: "%fx" has a code at 0.
  // Stepping by two makes "%%f" hold none, since the pair "%%" is skipped and only the "f" is
  // left.
  for (int p = text.indexOf(QLatin1Char('%'), from); p >= 0; p = text.indexOf(QLatin1Char('%'), p + 2)) {
    if (p + 2 > text.size()) return -1;
    if (text[p + 1].isLetter()) return p;
  }
  return -1;
}

// The position must be that of the "$"; the code is two characters long. "$r/x" at 0 with the
// value "/w" gives "/w/x".
QString QXVTools::ReplaceDollarArg(const QString& text, int position, const QString& value) {
  return text.left(position) + value + text.mid(position + 2);
}

QString QXVTools::FillWord(const QString& word, const DollarValues& values) {
  QString out;
  int done = 0;
  // The scan runs over the template word and not over the output, so a "$u" inside an inserted
  // value isn't expanded again. Only the template's own pieces are unescaped: "$r/a$%b" with the
  // root "/w$$" gives "/w$$/a%b", with the root's two "$" untouched.
  for (int p = FindDollarArg(word, 0); p >= 0; p = FindDollarArg(word, p + 2)) {
    QString value;
    // A letter without a value leaves "done" where it is, so the code is copied as plain text with
    // the next piece. The range test keeps characters beyond Latin-1, which isLetter accepts too,
    // out of the lookup.
    if (word[p + 1].unicode() > 0xFF || !DollarValue(word[p + 1], values, &value)) continue;
    out += Unescape(word.mid(done, p - done)) + value;
    done = p + 2;
  }
  return out + Unescape(word.mid(done));
}

QStringList QXVTools::concatQuotedArgs(const QStringList& words) {
  QList<Word> list;
  // Marked as typed, the words can open and close quoted groups but don't get their codes filled,
  // so no values are needed.
  for (const QString& w : words) list.append(Word{w, WordKind::Typed});
  return Group(list, nullptr);
}

QStringList QXVTools::BuildArguments(const QString& left, const QStringList& items, const QString& right,
                                     const QString& typed, const QString& last, const DollarValues& values) {
  QList<Word> words;
  // The template is split before anything is inserted, so a path with blanks stays one argument.
  // Example: left "-a ", the item "/x y" and right " -b" give the three arguments -a, /x y and -b;
  // the blanks next to the item make no words of their own.
  AppendSplit(words, left, WordKind::Template, false, !items.isEmpty());
  for (const QString& item : items) words.append(Word{item, WordKind::Item});
  AppendSplit(words, right, WordKind::Template, !items.isEmpty(), false);
  AppendSplit(words, typed, WordKind::Typed);
  // A null string means no extra argument, so callers pass QString() and not an empty text to
  // leave it out.
  if (!last.isNull()) words.append(Word{last, WordKind::Item});
  return Group(words, &values);
}

// ---- the selection snapshot ----

void QXVTools::GetSelectedObjects() {
  // Everything a former snapshot gathered is dropped first, since the lists below are appended to
  // and would otherwise mix two selections.
  fromDepotTree = fromWorkspaceTree = directorySelected = false;
  for (QStringList* list : {&branchNames, &labelNames, &jobNames, &streamNames, &clientNames, &userNames,
                            &pendingChangeNames, &submittedChangeNames, &changeNames, &depotPaths, &localPaths,
                            &openedPaths})
    list->clear();
  openedFetchObjects.clear();
  selectedObjects.clear();
  openedFiles.clear();

  // Receivers write straight into the list through the pointer, so they have to do it before emit
  // returns; the code below reads the list at once.
  emit getCurrentSelection(&selectedObjects);

  QAbstractItemView* view = Shell::Application::dApp ? Shell::Application::dApp->currentItemView() : nullptr;
  if (view) {
    if (view->objectName() == QLatin1String(kDepotTree))
      fromDepotTree = true;
    else if (view->objectName() == QLatin1String(kWorkspaceTree))
      fromWorkspaceTree = true;
    if (QItemSelectionModel* selection = view->selectionModel()) {
      QModelIndexList rows = selection->selectedRows(0);
      // The selection model gives no promise about the order of its rows, so they are put in
      // QModelIndex order, which compares the row number first. The order of the arguments follows
      // from this.
      if (rows.size() > 1) std::sort(rows.begin(), rows.end());
      for (const QModelIndex& row : rows) {
        auto* item = row.data(Qt::UserRole + 1).value<Obj::ObjectTreeItem*>();
        if (!item) continue;
        if (Ptr<Obj::Object> object = item->object()) selectedObjects.append(object);
      }
    }
  }

  for (const Ptr<Obj::Object>& object : selectedObjects) {
    if (!object) continue;
    switch (object->objectType()) {
      case Obj::FILE_REVISION:
        if (object->isValid())
          if (auto* revision = dynamic_cast<Obj::FileRevision*>(object.get())) depotPaths << revision->depotPath();
        break;
      case Obj::FILE:
        if (auto* file = dynamic_cast<Obj::File*>(object.get())) {
          // An invalid file adds nothing. A valid one goes into both path lists, and an opened one
          // also into the opened list and the objects to ask the agent about. A file revision, by
          // contrast, has just a depot path here.
          if (!file->isValid()) break;
          depotPaths << file->depotPath();
          localPaths << file->localPath();
          if (file->openAction() != 0) {
            openedPaths << file->localPath();
            openedFetchObjects << object;
          }
        }
        break;
      case Obj::DIRECTORY:
        // A folder counts as one depot path with the recursive wildcard and adds no local path, so
        // a selection of folders alone leaves localPaths empty.
        if (auto* directory = dynamic_cast<Obj::Directory*>(object.get()))
          depotPaths << directory->filePath(Core::Wildcard::Recurse());
        openedFetchObjects << object;
        directorySelected = true;
        break;
      case Obj::USER: userNames << object->name(); break;
      case Obj::STREAM: streamNames << object->name(); break;
      case Obj::CLIENT: clientNames << object->name(); break;
      case Obj::LABEL: labelNames << object->name(); break;
      case Obj::BRANCH: branchNames << object->name(); break;
      case Obj::JOB: jobNames << object->name(); break;
      case Obj::PENDING_CHANGE:
        // Changes of both kinds go into changeNames as well, so "%c" takes any change, while "%p"
        // and "%s" are limited to pending and submitted ones.
        pendingChangeNames << object->name();
        changeNames << object->name();
        break;
      case Obj::CHANGE:
        submittedChangeNames << object->name();
        changeNames << object->name();
        break;
      default:
        break;
    }
  }
  // selectedObjects is just the collecting list and is emptied again. The objects live on in
  // snapshotObjects, from which spawnProcess copies them for the refresh after the tool ends.
  snapshotObjects = selectedObjects;
  selectedObjects.clear();
}

void QXVTools::GetOpenedFiles(Obj::Stash* stash) {
  if (!stash) return;
  auto* agent = new Obj::OpenedFilesAgent(stash);
  agent->addPathArguments(
      Obj::FileSpec::GenerateQXPathList(openedFetchObjects, Op::FileSpecLimit(), Core::Wildcard::RecurseWildcard));
  connect(agent, &Obj::OpenedFilesAgent::done, this, &QXVTools::agentDone);
  // Cleared before the agent runs, so that agentDone has the last word however early it comes.
  // Until then a pass that needs opened files waits.
  openedFilesReady = false;
  agent->run(-1);
}

void QXVTools::agentDone(bool, const Obj::Agent& agent) {
  const auto* opened = qobject_cast<const Obj::OpenedFilesAgent*>(&agent);
  openedFiles = opened ? opened->fileVector() : QVector<Ptr<Obj::File>>();
  // Counts the files whose local path isn't known yet. With three files, two of them with a path,
  // it falls from 3 to 1, and the run goes on when the third reports its update. An empty result
  // leaves 0 and finishes at once.
  pendingOpenedCount = openedFiles.size();
  openedPaths.clear();
  for (const Ptr<Obj::File>& file : openedFiles) {
    const QString path = file->localPath();
    if (!path.isEmpty()) {
      openedPaths << path;
      --pendingOpenedCount;
    } else {
      connect(file.get(), qOverload<>(&Obj::Object::updated), this, &QXVTools::onGotAnOpenedFile);
    }
  }
  if (pendingOpenedCount == 0) {
    openedFilesReady = true;
    emit signalOpenedFinished();
  }
}

void QXVTools::onGotAnOpenedFile() {
  auto* file = qobject_cast<Obj::File*>(sender());
  if (!file) return;
  // Disconnected on the first update, so that later updates of the same file can't be counted
  // again and end the wait too early.
  disconnect(file, qOverload<>(&Obj::Object::updated), this, &QXVTools::onGotAnOpenedFile);
  openedPaths << file->localPath();
  if (--pendingOpenedCount <= 0) {
    openedFilesReady = true;
    emit signalOpenedFinished();
  }
}

void QXVTools::onOpenedFinished() {
  openedFilesReady = true;
  // Starts the pass over from the top; promptAnswered keeps the user from being asked twice.
  executeToolContinue();
}

// ---- a run ----

void QXVTools::setPromptText(const QString& text) { promptAnswer = text; }

void QXVTools::executeTool(QVariant definition) {
  if (toolProcess && toolProcess->state() == QProcess::NotRunning) {
    toolProcess->deleteLater();
    toolProcess = nullptr;
  }
  promptAnswer = QString();
  // The opened paths of the last snapshot count as complete. A fetch started by GetOpenedFiles
  // clears this flag again.
  openedFilesReady = true;
  promptAnswered = false;
  // A variant of another type gives a default definition instead of what an earlier run left in
  // currentTool.
  currentTool =
      definition.userType() == qMetaTypeId<CustomToolDef>() ? definition.value<CustomToolDef>() : CustomToolDef();
  executeToolContinue();
}

// Both cases of a letter share one list; the case matters to the caller, which decides between one
// run per name and one run for all. The pointer is to a member, so the next snapshot changes what
// it points to. Null means that the letter stands for no list of names.
QStringList* QXVTools::nameListFor(QChar code) {
  switch (code.unicode()) {
    case 'A': case 'a': return &labelNames;
    case 'B': case 'b': return &branchNames;
    case 'C': case 'c': return &changeNames;
    case 'I': case 'i': return &clientNames;
    case 'J': case 'j': return &jobNames;
    case 'P': case 'p': return &pendingChangeNames;
    case 'S': case 's': return &submittedChangeNames;
    case 'T': case 't': return &streamNames;
    case 'U': case 'u': return &userNames;
    default: return nullptr;
  }
}

void QXVTools::executeToolContinue() {
  // Looked up again on each pass, as the active workspace may have changed while the run waited.
  // Without one the run ends quietly.
  activeWorkspace = ActiveWorkspace();
  if (!activeWorkspace) return;
  Obj::Stash* stash = activeWorkspace->stash();
  // Without a stash the workspace's own configuration is used and the root path stays empty.
  const Op::Configuration config = stash ? stash->configuration() : activeWorkspace->configuration();
  const QString port = config.port(), client = config.client(), user = config.user(), charset = config.charset();
  const QString rootPath = stash ? stash->rootDirectoryPath() : QString();

  const QString name = currentTool.name;
  QString command = currentTool.command;
  QString initDir = currentTool.initDir;
  const bool console = currentTool.console, refresh = currentTool.refresh;
  const bool ignoreQXConfig = currentTool.ignoreQXConfig;
  closeOnExit = currentTool.closeOnExit;
  const QString arguments = currentTool.arguments;
  expandedArguments = arguments;
  const int platform = Platform::ID();

  if (platform == Platform::MacID) {
    command = command.trimmed();
    // With this default the branches for an empty command further down don't apply on the Mac.
    if (command.isEmpty()) command = QStringLiteral("open");
  }
  QStringList leading;  // the explorer's own argument
  if (initDir.startsWith(QLatin1String("$r"))) {
    // Just the prefix is replaced: "$r/src" with the root "/w" becomes "/w/src".
    initDir = rootPath + initDir.mid(2);
  } else if (command.isEmpty() && arguments.isEmpty()) {
    if (initDir == QLatin1String("%f")) {
      initDir = localPaths.isEmpty() ? QString() : QDir::toNativeSeparators(ExistingFolderOf(localPaths.first()));
    }
    if (platform == Platform::WindowsID) {
      command = QStringLiteral("explorer");
      QString folder = initDir.trimmed();
      if (folder.contains(QLatin1Char(' '))) folder = QLatin1Char('"') + folder + QLatin1Char('"');
      // The explorer takes the switch and the folder as one word. It is kept apart from the
      // template because splitting at blanks would break up a folder such as "C:\my dir".
      leading << QStringLiteral("/e,") + folder;
    }
  }
  effectiveCommand = command;

  // Asked on the first pass alone; a pass repeated by the timer or after a fetch finds the answer
  // already there.
  if (currentTool.prompt && !promptAnswered) {
    promptAnswer = QString::fromLatin1("");
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint;
    flags |= platform == Platform::MacID ? Qt::CustomizeWindowHint : Qt::WindowSystemMenuHint;
    auto* prompt = new ToolsPrompt(QString(), WithoutMnemonics(name), currentTool.promptText, currentTool.showBrowse,
                                   QApplication::activeWindow(), "prompt", flags);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    // Connected before exec, because the answer arrives through this signal while the dialog is
    // running. Any result other than 1 ends the run before a process exists.
    connect(prompt, &ToolsPrompt::setPromptText, this, &QXVTools::setPromptText);
    if (prompt->exec() != 1) return;
    promptAnswered = true;
  }

  dollarValues = DollarValues{user, client, port, rootPath, promptAnswered ? promptAnswer : QString()};
  // The answer goes to the end of the arguments only if the template has no "$D", or it would
  // appear twice. With the answer "a b", the template "-m $D" gives -m and a b as one argument,
  // while plain "-m" gives -m, a and b, because typed text is split at blanks.
  const QString typed =
      promptAnswered && !HasDollarCode(arguments, QLatin1Char('D')) && !promptAnswer.isEmpty() ? promptAnswer
                                                                                                 : QString();
  // What the messages show of the arguments.
  const QString shown = FillWord(arguments, dollarValues);

  const int first = FindPercentArg(arguments, 0);
  // Counted in the raw template, so a "%" inside a filled value can't trip this check. "%f %d" is
  // refused because the later code splits the template at one place.
  if (first >= 0 && FindPercentArg(arguments, first + 1) >= 0) {
    PMessageBox::critical(nullptr, tr("Error"),
                          tr("More than one replaceable file argument of type %X is not allowed\n\n%1").arg(shown),
                          QMessageBox::Ok);
    return;
  }

  // A letter that stands for nothing keeps the whole template on the left, so "%x" reaches the
  // program as written.
  QString left = arguments, right;
  QStringList items;
  bool pathInserted = false;
  int itemCount = 1;
  if (first >= 0) {
    const QChar code = arguments[first + 1];
    const bool inTree = fromDepotTree || fromWorkspaceTree;
    const ushort letter = code.unicode();
    // These letters start the tool once per entry. The lower-case a, b, i and u aren't among them:
    // like the capitals they put all selected names into a single run.
    const bool perEntry = letter == 'c' || letter == 'd' || letter == 'f' || letter == 'j' || letter == 'l' ||
                          letter == 'o' || letter == 'p' || letter == 'r' || letter == 's' || letter == 't';
    const bool allFiles = letter == 'D' || letter == 'F' || letter == 'L' || letter == 'R' || letter == 'O';
    // "%l" and "%L" belong to the two trees, "%r" and "%R" to the other views. In the wrong place
    // the run ends without a message; itemEnabled applies the same split.
    if (((letter == 'L' || letter == 'l') && !inTree) || ((letter == 'R' || letter == 'r') && inTree)) return;
    if (perEntry) {
      currentObjectList = nameListFor(code);
      ExecOnceForEachFile(first, command, arguments, code, initDir, command.isEmpty(), console, closeOnExit, refresh,
                          ignoreQXConfig, port, client, user, charset, rootPath, name, stash);
      currentObjectList = nullptr;
      if (!refresh) clearRunObjects();
      return;
    }
    QStringList argumentList;
    if (allFiles) {
      QString text = shown;
      const int result =
          InsertAllSelectedFilesIntoArgs(text, argumentList, first, letter == 'O', letter == 'D', stash);
      // Not an error: the opened files aren't there yet, and the called method has set a timer
      // that starts this pass again.
      if (result == -9) return;
      if (result == 0) {
        const QString message = letter == 'O' ? tr("No opened files selected in active pane\nCannot run %1")
                                              : tr("No files selected in active pane\nCannot run %1");
        PMessageBox::critical(nullptr, tr("Error"), message.arg(shown), QMessageBox::Ok);
        return;
      }
      items = argumentList;
      itemCount = result;
      pathInserted = true;
      // Cut from the raw template, to which the position belongs. In the filled text shown in
      // messages the code may sit elsewhere.
      left = arguments.left(first);
      right = arguments.mid(first + 2);
    } else if ((currentObjectList = nameListFor(code))) {
      QString text = shown;
      const int result = InsertAllSelectedObjecstIntoArgs(text, argumentList, first);
      currentObjectList = nullptr;
      if (result == 0) {
        PMessageBox::critical(nullptr, tr("Error"),
                              tr("No object selected in active pane\nCannot run %1").arg(effectiveCommand),
                              QMessageBox::Ok);
        return;
      }
      items = argumentList;
      left = arguments.left(first);
      right = arguments.mid(first + 2);
    }
  } else {
    selectedObjects.clear();
  }

  // The folder of the first selected file, as the start folder or, where
  // the program is started from the root, as one more argument.
  QString last;
  if (initDir == QLatin1String("%f")) {
    const QString folder = localPaths.isEmpty() ? QString() : ExistingFolderOf(localPaths.first());
    // Cleared so that the literal "%f" isn't taken for a folder. If it stays empty, the workspace
    // root becomes the start folder below.
    initDir = QString();
    if (platform == Platform::WindowsID)
      initDir = folder;
    else if (!folder.isEmpty())
      last = folder;
  }

  QStringList argumentList = leading + BuildArguments(left, items, right, typed, last, dollarValues);
  if (command.isEmpty()) {
    // The desktop opener gets a single path. Names don't count here, as itemCount stays 1 for them
    // however many there are.
    if (itemCount > 1) {
      currentTool.name = WithoutMnemonics(currentTool.name);
      PMessageBox::critical(nullptr, tr("Error"),
                            tr("Tools > %1 requires that only one file be selected").arg(currentTool.name),
                            QMessageBox::Ok);
      return;
    }
    // An inserted path is taken straight from the list, without the words of the template around
    // it.
    openWithDesktop(pathInserted ? items.first() : argumentList.join(QLatin1Char(' ')));
    clearRunObjects();
    return;
  }
  if (initDir.isEmpty()) initDir = rootPath;
  // Set before the process starts, since the log entry is written from the state change inside
  // start().
  expandedArguments = argumentList.join(QLatin1Char(' '));
  spawnProcess(name, effectiveCommand, argumentList, initDir, port, client, user, charset, console, closeOnExit,
               refresh, ignoreQXConfig);
  if (!refresh) clearRunObjects();
}

int QXVTools::InsertAllSelectedFilesIntoArgs(QString&, QStringList& argumentList, int, bool opened, bool depot,
                                             Obj::Stash*) {
  const QStringList& source = opened ? openedPaths : depot ? depotPaths : localPaths;
  if (!opened && source.isEmpty()) return 0;
  // Tested before the empty list, because openedPaths can be empty just because the fetch is still
  // running. The timer repeats the whole pass and not only this step.
  if (opened && !openedFilesReady) {
    QTimer::singleShot(kOpenedRetryMs, this, &QXVTools::executeToolContinue);
    return -9;
  }
  if (source.isEmpty()) return 0;
  // The template's own words are put around the paths by the caller, which
  // splits them before anything is filled in.
  argumentList << source;
  return source.size();
}

int QXVTools::InsertAllSelectedObjecstIntoArgs(QString&, QStringList& argumentList, int) {
  if (!currentObjectList || currentObjectList->isEmpty()) return 0;
  argumentList << *currentObjectList;
  // Tells that names were inserted, not how many; the caller only compares with 0.
  return 1;
}

void QXVTools::ExecOnceForEachFile(int codePosition, QString command, QString arguments, QChar code,
                                   QString initDir, bool commandEmpty, bool console, bool closeOnExit, bool refresh,
                                   bool ignoreQXConfig, QString port, QString client, QString user, QString charset,
                                   QString rootPath, QString toolName, Obj::Stash*) {
  const ushort letter = code.unicode();
  if (letter != 'o') {
    const bool noNames = !currentObjectList || currentObjectList->isEmpty();
    // "%o" is left out of this check because its list may still be on the way. "%d" needs depot
    // paths; the others are content with either a local path or a name.
    if ((letter != 'd' && localPaths.isEmpty() && noNames) || (letter == 'd' && depotPaths.isEmpty())) {
      log(tr("Error: The current selection cannot be used to run %1").arg(command));
      return;
    }
  }
  expandedArguments = arguments;
  const QString left = arguments.left(codePosition);
  const QString right = arguments.mid(codePosition + 2);
  QStringList entries;
  if (letter == 'o') {
    if (!openedFilesReady) {
      QTimer::singleShot(kOpenedRetryMs, this, &QXVTools::executeToolContinue);
      return;
    }
    entries = openedPaths;
  } else if (letter == 'd') {
    entries = depotPaths;
  } else if (letter == 'p' || letter == 'c' || letter == 's' || letter == 't' || letter == 'j') {
    // In the depot tree these letters take the local paths, elsewhere the names the caller has put
    // in currentObjectList.
    entries = fromDepotTree ? localPaths : currentObjectList ? *currentObjectList : QStringList();
  } else {
    entries = localPaths;
  }
  if (entries.isEmpty()) {
    PMessageBox::critical(nullptr, tr("Error"), tr("No files selected in active pane\nCannot run %1").arg(command),
                          QMessageBox::Ok);
    return;
  }
  const QString typed = promptAnswered && !HasDollarCode(arguments, QLatin1Char('D')) && !promptAnswer.isEmpty()
                            ? promptAnswer
                            : QString();
  for (const QString& entry : entries) {
    QString startIn = initDir;
    // Any start folder beginning with "%" means the entry's own folder. "C:\w\a.txt" is cut to
    // "C:\w". An entry without a backslash, such as "/w/a.txt", passes whole, and spawnProcess
    // reduces it to "/w" since it isn't a folder.
    if (initDir.startsWith(QLatin1Char('%'))) {
      const int cut = entry.lastIndexOf(QLatin1Char('\\'));
      startIn = cut < 0 ? entry : entry.left(cut);
    }
    if (commandEmpty) {
      expandedArguments = entry;
      openWithDesktop(entry);
      continue;
    }
    const QStringList list = BuildArguments(left, {entry}, right, typed, QString(), dollarValues);
    if (startIn.isEmpty()) startIn = rootPath;
    expandedArguments = list.join(QLatin1Char(' '));
    // Doesn't wait for the process, so the tools of several entries can run side by side;
    // toolProcess then names the last one started.
    spawnProcess(toolName, command, list, startIn, port, client, user, charset, console, closeOnExit, refresh,
                 ignoreQXConfig);
  }
}

void QXVTools::openWithDesktop(QString text) {
  text = text.trimmed();
  // A leading quote removes all quotes in the text, not just the outer pair. What is left is read
  // as a local path and not as a web address.
  if (text.startsWith(QLatin1Char('"'))) text.remove(QLatin1Char('"'));
  if (text.isEmpty()) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(text));
}

// The path and name lists stay, so a further run can still use the same snapshot.
void QXVTools::clearRunObjects() {
  selectedObjects.clear();
  openedFiles.clear();
}

// ---- tool processes ----

void QXVTools::spawnProcess(const QString& title, const QString& program, const QStringList& arguments,
                            QString startIn, const QString& port, const QString& client, const QString& user,
                            const QString& charset, bool console, bool closeOnExit, bool refresh,
                            bool ignoreQXConfig) {
  if (!startIn.isEmpty()) {
    const QFileInfo info(startIn);
    // A path that isn't a folder stands for the folder it lies in. The check for existence comes
    // before the process is created, so there is nothing to clean up when it fails.
    if (!info.isDir()) startIn = info.absolutePath();
    if (!QDir(startIn).exists()) {
      PMessageBox::critical(QApplication::activeWindow(), tr("Error"),
                            tr("The 'Start In' directory '%1' does not exist.").arg(startIn), QMessageBox::Ok);
      return;
    }
  }
  // The connection only: no password or ticket ever goes to a tool.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // These are set on top of the inherited environment and replace inherited values of the same
  // names.
  environment.insert(QStringLiteral("QXPORT"), port);
  environment.insert(QStringLiteral("QXCLIENT"), client);
  environment.insert(QStringLiteral("QXUSER"), user);
  environment.insert(QStringLiteral("QXCHARSET"), charset);
  if (ignoreQXConfig) environment.remove(QStringLiteral("QXCONFIG"));

  // The runner is the parent, and the slots for finishing and for a failed start delete the
  // process earlier with deleteLater.
  auto* process = new QProcess(this);
  // Its own messages name its own program, also when a newer run started.
  process->setProperty("toolCommand", program);
  toolProcess = process;
  if (!startIn.isEmpty()) process->setWorkingDirectory(startIn);
  process->setProcessEnvironment(environment);

  if (console) {
    auto* window = new ToolsConsole(QApplication::activeWindow(),
                                    Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    window->setObjectName(QStringLiteral("ToolsConsole"));
    connect(window, &QObject::destroyed, this, &QXVTools::consoleDestroyed);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!title.isEmpty()) window->setWindowTitle(title);
    window->setProcess(process, closeOnExit);
    process->setProperty("toolsConsole", QVariant::fromValue<QObject*>(window));
    consoleWindow = window;
    if (activeWorkspace)
      activeWorkspace->windowManager()->showWindow(window);
    else
      window->show();
  }

  QString started = program;
  QStringList words = arguments;
  if (Platform::ID() == Platform::MacID) {
    started = Platform::EnsureDotApp(program);
    if (!Platform::IsCommandLineTool(started)) {
      // A Mac program that isn't a command line tool is started through "open -a", with its own
      // arguments after the name.
      words = QStringList{QStringLiteral("-a"), started} + words;
      started = QStringLiteral("open");
    }
  }

  // With a console the output is left to its window. Otherwise the runner reads both channels and
  // throws the text away, so that it doesn't pile up in the process object.
  if (!console) {
    connect(process, &QProcess::readyReadStandardOutput, this, &QXVTools::readFromStdout);
    connect(process, &QProcess::readyReadStandardError, this, &QXVTools::readFromStderr);
  }
  connect(process, &QProcess::stateChanged, this, &QXVTools::processStateChanged);
  connect(process, &QProcess::errorOccurred, this, &QXVTools::processError);
  connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &QXVTools::processFinished);
  // Entered before start(), because the end of a process that fails at once looks it up. The entry
  // holds its own copies of the lists, so a later snapshot or clearRunObjects doesn't change what
  // gets refreshed.
  if (refresh) refreshTable.insert(process, RefreshEntry{activeWorkspace, snapshotObjects, openedFiles});
  process->start(started, words, QIODevice::ReadWrite);
}

namespace {

QString StartErrorText(QProcess::ProcessError error, const QString& command) {
  switch (error) {
    case QProcess::FailedToStart: return QXVTools::tr("Error: Unable to run %1").arg(command);
    case QProcess::Crashed: return QXVTools::tr("Error: %1 crashed").arg(command);
    case QProcess::Timedout: return QXVTools::tr("Error: %1 timed out").arg(command);
    case QProcess::WriteError: return QXVTools::tr("Error: %1 failed to write").arg(command);
    case QProcess::ReadError: return QXVTools::tr("Error: %1 failed to read").arg(command);
    default: return QString();
  }
}

QString CommandOf(QProcess* process, const QString& fallback) {
  // The property is set per process, while the fallback is shared by all runs and holds the
  // command of the latest.
  const QVariant command = process ? process->property("toolCommand") : QVariant();
  return command.isValid() ? command.toString() : fallback;
}

ToolsConsole* ConsoleOf(QProcess* process) {
  // A process without a console has no such property, and the cast then gives null; callers show a
  // message box instead.
  return process ? qobject_cast<ToolsConsole*>(process->property("toolsConsole").value<QObject*>()) : nullptr;
}

}  // namespace

void QXVTools::log(const QString& text) {
  if (!Shell::Application::dApp) return;
  Obj::Stash* stash = activeWorkspace ? activeWorkspace->stash() : nullptr;
  Shell::Application::dApp->handleLog(Op::LogDesc(Op::LogDesc::ToolOutput, text, stash ? stash->context() : nullptr));
}

// The text is captured by value. With the runner as the timer's context, the message is dropped if
// the runner is deleted first.
void QXVTools::showProcessError(const QString& text) {
  // Not inside the process's own signal: the box runs an event loop.
  QTimer::singleShot(0, this, [text] {
    PMessageBox::critical(QApplication::activeWindow(), tr("Error"), text, QMessageBox::Ok);
  });
}

void QXVTools::processStateChanged(QProcess::ProcessState state) {
  auto* process = qobject_cast<QProcess*>(sender());
  if (!process) return;
  if (state == QProcess::Starting) {
    // UnknownError is what QProcess reports when nothing has gone wrong yet, so this is the normal
    // start and the full command line goes to the log.
    if (process->error() == QProcess::UnknownError) {
      log(effectiveCommand + QLatin1Char(' ') + expandedArguments);
      return;
    }
    const QString text = StartErrorText(process->error(), CommandOf(process, effectiveCommand));
    log(text);
    if (ToolsConsole* console = ConsoleOf(process))
      console->error(text);
    else
      showProcessError(text);
    return;
  }
  if (state != QProcess::NotRunning) return;
  // Consumed when the process has ended, so the refresh sees what it did.
  const auto found = refreshTable.find(process);
  if (found != refreshTable.end()) {
    // Copied before the erase, which destroys the entry in the table.
    const RefreshEntry entry = found.value();
    refreshTable.erase(found);
    if (Shell::Workspace* workspace = entry.workspace) {
      Obj::Stash* stash = workspace->stash();
      const bool fromTree = fromDepotTree || fromWorkspaceTree;
      // In a tree the selected objects are marked; elsewhere the opened files are, or the selected
      // objects when there are none. Marking comes before refreshData.
      if (entry.openedFiles.isEmpty() || fromTree)
        for (const Ptr<Obj::Object>& object : entry.objects)
          if (object) object->dirty(stash);
      if (!fromTree)
        for (const Ptr<Obj::File>& file : entry.openedFiles)
          if (file) file->dirty(stash);
      workspace->refreshData();
    }
  }
  // A program that never started sends no finished signal.
  if (process->error() == QProcess::FailedToStart) {
    if (toolProcess == process) toolProcess = nullptr;
    // Deferred, as the process is still in the middle of emitting its own signal.
    process->deleteLater();
  }
}

void QXVTools::processError(QProcess::ProcessError error) {
  // Crashes and read or write errors aren't reported here; this slot covers only programs that
  // couldn't be started.
  if (error != QProcess::FailedToStart) return;
  auto* process = qobject_cast<QProcess*>(sender());
  const QString text = tr("Error: Unable to run %1").arg(CommandOf(process, effectiveCommand));
  log(text);
  if (ToolsConsole* console = ConsoleOf(process))
    console->error(text);
  else
    showProcessError(text);
}

void QXVTools::processFinished(int, QProcess::ExitStatus) {
  auto* process = qobject_cast<QProcess*>(sender());
  if (!process) return;
  // Compared first, so that the end of an older tool doesn't make the runner lose track of a newer
  // one.
  if (toolProcess == process) toolProcess = nullptr;
  process->deleteLater();
}

void QXVTools::readFromStdout() {
  if (auto* process = qobject_cast<QProcess*>(sender())) process->readAllStandardOutput();
}

void QXVTools::readFromStderr() {
  if (auto* process = qobject_cast<QProcess*>(sender())) process->readAllStandardError();
}

void QXVTools::consoleDestroyed() {
  // Just the pointers are compared, because the window is already being destroyed. Closing an
  // older console leaves the newest one recorded.
  if (consoleWindow == sender()) consoleWindow = nullptr;
}

// ---- menus ----

QAction* QXVTools::makeToolAction(const CustomToolDef* tool, QObject* parent) {
  auto* action = new CmdAction(CMD_EXECUTE_TOOL, CmdTargetDesc(this, CmdTargetDesc::HolderIsTheTarget), tool->name,
                               parent ? parent : this);
  // The action carries a copy of the definition, so it stays usable after restoreSettings or
  // setTools has freed the original. executeTool and customizeAction both expect a variant of this
  // type.
  action->setData(QVariant::fromValue(*tool));
  action->setCheckable(false);
  return action;
}

QMenu* QXVTools::makeFolderMenu(QMenu* parentMenu, CustomToolFolder* folder) {
  // Menu and entry are both children of the parent menu. loadToolsMenu depends on that: it
  // recognises the entry by its parent and deletes the submenu along with it.
  auto* sub = new QMenu(folder->name, parentMenu);
  auto* entry = new QAction(folder->name, parentMenu);
  entry->setMenu(sub);
  parentMenu->addAction(entry);
  loadToolsFolder(sub, folder);
  return sub;
}

void QXVTools::onAboutToShow() {
  auto* menu = qobject_cast<QMenu*>(sender());
  if (!menu) return;
  // The snapshot has to come first, since itemEnabled reads its lists while the menu is filled.
  GetSelectedObjects();
  loadToolsMenu(menu);
}

void QXVTools::loadToolsMenu(QMenu* menu) {
  const QList<QAction*> actions = menu->actions();
  int customize = -1;
  // The entry with CMD_CUSTOMIZE is the anchor: what stands above it is left alone, and what
  // stands below is rebuilt at each showing. With the anchor at 3 and seven entries, 6, 5 and 4
  // are taken out.
  for (int i = 0; i < actions.size() && customize < 0; ++i)
    if (auto* command = qobject_cast<CmdAction*>(actions[i]))
      if (command->commandID() == CMD_CUSTOMIZE) customize = i;
  if (customize >= 0) {
    for (int i = actions.size() - 1; i > customize; --i) {
      QAction* old = actions[i];
      menu->removeAction(old);
      // What the last showing made; anything else added there stays alive.
      if (old->parent() == menu || old->parent() == this) {
        // The submenu isn't owned by its action but by the menu, so it would outlive the action
        // and pile up with each showing.
        if (QMenu* sub = old->menu()) sub->deleteLater();
        old->deleteLater();
      }
    }
  }
  if (toolList.isEmpty()) return;
  menu->addAction(ActionUtil::makeSeparator(menu));
  for (DefinitionElement* entry : toolList) {
    switch (entry->youAre()) {
      case DefinitionElement::Folder:
        makeFolderMenu(menu, static_cast<CustomToolFolder*>(entry));
        break;
      case DefinitionElement::Definition: {
        auto* tool = static_cast<CustomToolDef*>(entry);
        // The menu as parent is what lets the next showing recognise and delete the action.
        QAction* action = makeToolAction(tool, menu);
        menu->addAction(action);
        action->setEnabled(itemEnabled(tool));
        break;
      }
      default:
        menu->addAction(ActionUtil::makeSeparator(menu));
        break;
    }
  }
}

void QXVTools::loadToolsFolder(QMenu* menu, CustomToolFolder* folder) {
  for (DefinitionElement* child : folder->children) {
    switch (child->youAre()) {
      case DefinitionElement::Folder:
        makeFolderMenu(menu, static_cast<CustomToolFolder*>(child));
        break;
      case DefinitionElement::Definition: {
        auto* tool = static_cast<CustomToolDef*>(child);
        QAction* action = makeToolAction(tool, menu);
        menu->addAction(action);
        action->setEnabled(itemEnabled(tool));
        break;
      }
      default:
        menu->addSeparator();
        break;
    }
  }
}

void QXVTools::customizeActionList(QWidget* widget, QList<QAction*>& actions) {
  GetSelectedObjects();
  appendContextActions(toolList, widget, actions);
}

QList<QAction*> QXVTools::folderActionList(CustomToolFolder* folder, QObject* parent) {
  QList<QAction*> actions;
  // A parent that isn't a widget counts as none, and the actions then belong to the runner. A null
  // folder gives an empty list.
  if (folder) appendContextActions(folder->children, qobject_cast<QWidget*>(parent), actions);
  return actions;
}

void QXVTools::appendContextActions(const QList<DefinitionElement*>& entries, QWidget* owner,
                                    QList<QAction*>& actions) {
  for (DefinitionElement* entry : entries) {
    if (entry->youAre() == DefinitionElement::Folder) {
      auto* folder = static_cast<CustomToolFolder*>(entry);
      if (!folder->addToContext) {
        // A folder kept out of the context menu doesn't hide its contents: tools in it that are
        // marked for the menu move up to the level around it.
        appendContextActions(folder->children, owner, actions);
        continue;
      }
      QList<QAction*> inner;
      appendContextActions(folder->children, owner, inner);
      // Built from the inside out, so a folder with no usable tool leaves no empty submenu behind.
      if (inner.isEmpty()) continue;
      auto* sub = new QMenu(folder->name, owner);
      sub->addActions(inner);
      QObject* holder = owner ? static_cast<QObject*>(owner) : this;
      auto* item = new QAction(folder->name, holder);
      item->setMenu(sub);
      // Without an owner the submenu has no parent to free it, so it is tied to the life of its
      // action.
      if (!owner) connect(item, &QObject::destroyed, sub, &QObject::deleteLater);
      actions << item;
    } else if (entry->youAre() == DefinitionElement::Definition) {
      auto* tool = static_cast<CustomToolDef*>(entry);
      // A tool that can't run is left out here, while the Tools menu shows it disabled.
      if (tool->addToContext && itemEnabled(tool)) actions << makeToolAction(tool, owner);
    }
  }
}

void QXVTools::customizeAction(const StringID& command, QAction* action) {
  if (command != CMD_EXECUTE_TOOL || !action) return;
  // Validation would otherwise enable every tool whose runner exists.
  const QVariant data = action->data();
  if (data.userType() == qMetaTypeId<CustomToolDef>()) {
    const CustomToolDef tool = data.value<CustomToolDef>();
    action->setEnabled(itemEnabled(&tool));
  }
  action->setCheckable(false);
}

bool QXVTools::itemEnabled(const CustomToolDef* tool) const {
  if (!tool || !ActiveWorkspace()) return false;
  if (tool->initDir == QLatin1String("%f") && localPaths.isEmpty()) return false;
  // The menus' own rule: a code is "%", a letter or digit, and no letter or
  // digit after it; the command counts too.
  const QString text = tool->command + QLatin1Char(' ') + tool->arguments;
  QChar code;
  for (int from = 0;;) {
    const int p = text.indexOf(QLatin1Char('%'), from);
    // No code, or a "%" as the last character: the tool doesn't depend on the selection and is
    // enabled.
    if (p < 0 || p + 2 > text.size()) return true;
    // Stricter than FindPercentArg: "%fx" isn't a code here, and the search goes on after it. The
    // first code found decides alone.
    if ((p + 2 < text.size() && text[p + 2].isLetterOrNumber()) || !text[p + 1].isLetterOrNumber()) {
      from = p + 2;
      continue;
    }
    code = text[p + 1];
    break;
  }
  if (code.unicode() > 0xFF) return true;
  const bool command = !tool->command.isEmpty();
  // Without a command the files go to the desktop opener, which a run with "%F" allows for a
  // single file only, so two selected files disable such a tool. "%f" opens them one by one and
  // has no such limit.
  const bool localF = !localPaths.isEmpty() && (command || localPaths.size() == 1);
  const bool localf = !localPaths.isEmpty();
  switch (code.unicode()) {
    case 'A': case 'a': return !labelNames.isEmpty();
    case 'B': case 'b': return !branchNames.isEmpty();
    case 'C': case 'c': return !changeNames.isEmpty();
    // A depot path needs a command, because the desktop opener takes its text as a local path.
    case 'D': case 'd': return !depotPaths.isEmpty() && command;
    case 'F': return localF;
    case 'f': return localf;
    case 'I': case 'i': return !clientNames.isEmpty();
    case 'J': case 'j': return !jobNames.isEmpty();
    case 'L': return fromWorkspaceTree || (fromDepotTree && localF);
    case 'l': return fromWorkspaceTree || (fromDepotTree && localf);
    case 'P': case 'p': return !pendingChangeNames.isEmpty();
    case 'R': return !fromDepotTree && !fromWorkspaceTree && localF;
    case 'r': return !fromDepotTree && !fromWorkspaceTree && localf;
    case 'S': case 's': return !submittedChangeNames.isEmpty();
    case 'T': case 't': return !streamNames.isEmpty();
    case 'U': case 'u': return !userNames.isEmpty();
    default: return true;
  }
}
