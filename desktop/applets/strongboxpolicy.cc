// The command policy of the QXJsApi object: its three command tables, as
// the written policy (commandpolicy.h) fills them, and the flavour each
// command line is judged by.

#include <QVariantMap>

#include "desktop/applets/commandpolicy.h"
#include "desktop/applets/strongbox.h"

namespace {

// Where "-i" is an ordinary flag and not a spec form to read.
const char* const kIIsFlag[] = {"annotate", "changes", "changelists", "filelog", "fixes",
                                "groups",   "integrate", "jobs",      "grep"};

// Commands the server answers alone: the client reads and writes no file
// for them, so they may run through any client. Every other command may
// touch the files under the roots of the client it runs through.
const char* const kServerOnly[] = {
    "annotate", "branches",  "changes",    "clients",      "counter", "counters",   "cstat",    "dbstat",
    "depots",   "describe",  "diff2",      "dirs",         "filelog", "files",      "fixes",    "fstat",
    "grep",     "groups",    "have",       "help",         "info",    "integrated", "interchanges", "istat",
    "jobs",     "labels",    "lockstat",   "logstat",      "logtail", "monitor",    "opened",   "print",
    "protects", "resolved",  "reviews",    "sizes",        "users",   "where"};

template <size_t N>
bool Holds(const char* const (&list)[N], const QString& name) {
  for (const char* entry : list)
    if (name == QLatin1String(entry)) return true;
  return false;
}

Applets::PolicyTable TableOf(StrongBox::flavorsOfSandBoxes flavor) {
  switch (flavor) {
    case StrongBox::CHANGE_SUBMIT:
      return Applets::ChangeSubmitTable;
    case StrongBox::UNRESTRICTED:
    case StrongBox::APPLET_PANE:
      return Applets::FullTable;
    default:
      return Applets::RestrictedTable;
  }
}

}  // namespace

void StrongBox::initCommandMaps() {
  CommandMap* tables[Applets::kPolicyTables] = {&restrictedCommands, &changeSubmitCommands, &fullCommands};
  const auto add = [&](const QString& name) {
    for (int t = 0; t < Applets::kPolicyTables; ++t)
      if (const char* restriction = Applets::PolicyRestriction(Applets::PolicyTable(t), name))
        tables[t]->insert(name, QLatin1String(restriction));
  };
  for (const Applets::PolicyRow* row = Applets::kPolicyRows; row->command; ++row) add(QLatin1String(row->command));
  for (const char* const* alias = Applets::kPolicyAliases; *alias; ++alias) add(QLatin1String(*alias));
}

const StrongBox::CommandMap& StrongBox::commandsByFlavor(flavorsOfSandBoxes flavor) const {
  const CommandMap* tables[Applets::kPolicyTables] = {&restrictedCommands, &changeSubmitCommands, &fullCommands};
  return *tables[TableOf(flavor)];
}

QString StrongBox::refusal(bool otherServer, const QString& command, const QStringList& args) const {
  return Applets::PolicyRefusal(TableOf(otherServer ? OTHER_SERVER : mFlavor), command, args,
                                getClient());
}

bool StrongBox::isAllowed(bool otherServer, const QString& command, QStringList args) const {
  return refusal(otherServer, command, args).isEmpty();
}

QVariant StrongBox::getCommands() const {
  QStringList list;
  const CommandMap& table = commandsByFlavor(mFlavor);
  for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
    const QString& command = it.key();
    if (command == QLatin1String("spec")) continue;
    list << command + QLatin1Char(' ') + Applets::PolicyDescription(TableOf(mFlavor), command);
  }
  QVariantMap result;
  result.insert(QStringLiteral("allowedCommands"), list);
  return result;
}

bool StrongBox::iIsFlag(const QString& command) const { return Holds(kIIsFlag, command); }

bool StrongBox::touchesClientFiles(const QString& command) const {
  return !Holds(kServerOnly, Applets::ServerCommandOf(command));
}

bool StrongBox::isDefaultZTagged(const QString& command) const { return command != QLatin1String("diff2"); }
