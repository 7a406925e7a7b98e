/*
 * Builds and runs the dialog that creates a client spec or edits one. The constructor lays out two
 * tabs and obtains a client, either the given one or one made by NewClientCreator, and init fills
 * the widgets from it. When editing, each watched widget is compared with the client as it
 * changes; those that differ collect in changedWidgets, which turns Apply on and decides whether
 * leaving asks first. A save may look up the owner, then writes the widgets into the client and
 * hands it to an agent, whose signal ends or continues the dialog. The mapping is shown as tree or
 * text, and the checked button says which counts.
 */
#include "desktop/widgets/workspacedialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/path.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/gui/newclientcreator.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/gui/views/mappingview.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/agents/formagents.h"
#include "desktop/agents/newformagent.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objecttype.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/streamlist.h"
#include "desktop/op/configuration.h"
#include "desktop/op/context.h"
#include "desktop/op/formhandler.h"
#include "desktop/op/serverprotocol.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/disclosuretriangle.h"
#include "desktop/widgets/simplestreampicker.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/widgets/uispecpicker.h"
#include "support/msgdm.h"

namespace {

[[maybe_unused]] DebugLog::Category* const sLog = DebugLog::GetCategory("UIWorkspace");

// Holds the triangle's checked state, which viewTriangleClicked treats as folded. The next key
// tells which view was in use last, 0 for the tree and 1 for the text. The constructor reads these
// two and the destructor writes them.
const char kViewShown[] = "ApplicationSettings.xml:WorkspaceDialog/ViewShown";
const char kViewPosition[] = "ApplicationSettings.xml:WorkspaceDialog/ViewPosition";
const char kSwitchAutomatically[] = "ApplicationSettings.xml:WorkspaceDialog/SwitchAutomatically";
const char kSyncAutomatically[] = "ApplicationSettings.xml:WorkspaceDialog/SyncAutomatically";

// The blanks and slashes before a view line's workspace side.
const QString kViewLinePattern = QStringLiteral("([ \t]+//)");

// Indexed by the row of lineEndCombo, so row 3 is "win". The order must match the items added in
// createAdvancedTab, because setLineEnding, testLineEndings and populateClientForSave turn rows
// into words and back through this table.
const char* const kLineEndWords[] = {"local", "unix", "mac", "win", "share"};

// The options with a checkbox of their own, spelled as in the form description's list of values.
// createAdvancedTab takes these pairs out of that list and hands the rest to the additional
// fields, so a pair missing here would be offered twice.
const char* const kStandardOptionPairs[] = {"noallwrite/allwrite", "noclobber/clobber", "nocompress/compress",
                                            "unlocked/locked",     "nomodtime/modtime", "normdir/rmdir"};

// The context is given by hand because this is a free function that the static methods use too:
// texts are looked up under WorkspaceDialog. The second argument is the note for translators and
// is part of the lookup key, so changing it loses the translation.
QString Tr(const char* text, const char* comment = nullptr) {
  return QCoreApplication::translate("WorkspaceDialog", text, comment);
}

// The form description's own comments on a field, one per line; the labels show them as tooltips.
QString Comment(const Op::FormDesc& desc, const char* field) {
  return desc.element(QLatin1String(field)).comments().join(QLatin1Char('\n'));
}

QFrame* SunkenLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QToolButton* ToolButton(QWidget* parent, const char* name, const char* icon, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setIcon(QIcon(QLatin1String(icon)));
  b->setIconSize(QSize(18, 18));
  b->setAutoRaise(true);
  b->setToolTip(tip);
  return b;
}

// Empty parts are kept, so joining the result with newlines gives the same text back and line
// numbers stay true. An empty text gives a list holding one empty string, not an empty list.
QStringList SplitLines(const QString& text) { return text.split(QLatin1Char('\n')); }

}  // namespace

// There are three ways on from here. Edit_Workspace waits until the client, and before it the
// client's stream, is valid and then runs init; another action with a client runs init at once;
// without a client generateClientName starts making one, and newClientCreated calls init. OK stays
// off until init has run.
WorkspaceDialog::WorkspaceDialog(Obj::Stash* stash, Shell::Workspace* workspace, Workspace_Action action,
                                 QWidget* parent, Ptr<Obj::Client> client, Ptr<Obj::Stream> stream)
    : QDialog(parent, Platform::ID() == 1 ? Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                Qt::CustomizeWindowHint
                                          : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      stash(stash),
      workspace(workspace),
      action(action),
      client(client),
      stream(stream) {
  setObjectName(QStringLiteral("WorkspaceDialog"));
  setWindowIcon(Gui::IconManager::FormIcon(Obj::CLIENT));
  Op::Context* context = stash->context();
  // Read before the tabs are built, since both builders decide by it which fields to show.
  serverVersion = context->serverProtocol().serverVersion();
  setWindowTitle(Gui::Form::FormCaption(Obj::CLIENT, client ? client->name() : Tr("New")) + QStringLiteral(" (") +
                 context->configuration().portUserString() + QLatin1Char(')'));
  setMinimumWidth(500);
  auto* layout = new QVBoxLayout(this);
  tabWidget = new QTabWidget(this);
  tabWidget->setObjectName(QStringLiteral("workspaceDialogTabWidget"));
  tabWidget->setMinimumHeight(0);

  const Op::FormDesc desc = stash->formDesc(Obj::CLIENT);
  switchCheckbox = new QCheckBox(Tr("Switch to workspace &immediately"), this);
  switchCheckbox->setObjectName(QStringLiteral("switchCheckbox"));
  syncCheckbox = new QCheckBox(Tr("A&utomatically get all revisions"), this);
  syncCheckbox->setObjectName(QStringLiteral("syncCheckbox"));

  // The order counts: each builder adds the names of the fields it shows to handledNames, and the
  // advanced tab, built last, offers the fields left over in its additional fields widget.
  QWidget* basic = createBasicTab(desc, handledNames);
  QWidget* advanced = createAdvancedTab(desc, handledNames);
  tabWidget->addTab(basic, Tr("&Basic"));
  tabWidget->addTab(advanced, Tr("&Advanced"));

  buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
  buttonBox->addButton(QDialogButtonBox::Apply);
  buttonBox->addButton(QDialogButtonBox::Ok)->setShortcut(QKeySequence(QStringLiteral("Alt+O")));
  buttonBox->addButton(QDialogButtonBox::Cancel);
  buttonBox->addButton(QDialogButtonBox::Help)->setShortcut(QKeySequence(QStringLiteral("Alt+H")));
  ObjectNameUtil::ApplyStandardButtonNames(buttonBox);

  layout->addWidget(tabWidget, 10);
  layout->addWidget(switchCheckbox);
  layout->addWidget(syncCheckbox);
  layout->addWidget(buttonBox);

  // These connections need the widgets that the tab builders have just made. They also have to
  // stand before the stored view settings are applied below, because those work through clicks and
  // rely on the slots.
  connect(tabWidget, &QTabWidget::currentChanged, this, &WorkspaceDialog::basicAdvChanged);
  connect(viewTriangle, &QAbstractButton::clicked, this, &WorkspaceDialog::viewTriangleClicked);
  connect(viewStack, &QStackedWidget::currentChanged, this, &WorkspaceDialog::viewStackSwitched);
  connect(streamCombo, &UIStreamComboBox::streamValidated, this, &WorkspaceDialog::streamChanged);
  connect(nameEdit, &QLineEdit::textChanged, this, &WorkspaceDialog::workspaceNameEdited);
  connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &WorkspaceDialog::okClicked);
  connect(streamBrowseButton, &QPushButton::clicked, this, &WorkspaceDialog::browseForStream);
  connect(buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &WorkspaceDialog::applyClicked);
  connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &WorkspaceDialog::checkReject);
  connect(buttonBox->button(QDialogButtonBox::Help), &QPushButton::clicked, this, &WorkspaceDialog::helpClicked);

  if (Prefs::Value<bool>(Prefs::FQ(kViewShown), true)) viewTriangle->click();
  // A click rather than setCurrentIndex: it checks the button and moves the stack through
  // validateTextView, so button and page agree. view() goes by the button and would otherwise find
  // neither checked.
  if (Prefs::Value<int>(Prefs::FQ(kViewPosition), 0) != 0) {
    textButton->click();
    setMappingButtonsVisible(false);
  } else {
    treeButton->click();
  }

  button(QDialogButtonBox::Ok)->setEnabled(false);
  // Puts the mapping area into its state without a stream: editable, no note and no change number.
  // A valid stream alters this later through streamChanged.
  streamIsInvalid();

  if (client) {
    if (action == Edit_Workspace) {
      // setFields reads the client's stream, so a stream that is not yet valid is waited for
      // first, and initStream then goes on to wait for the client. The slots are passed by name:
      // renaming init or initStream means changing these strings and the one in initStream.
      const Ptr<Obj::Stream> own = client->stream();
      if (!own || own->isValid())
        client->invokeWhenValid(this, "init", stash, true);
      else
        own->invokeWhenValid(this, "initStream", stash, true);
    } else {
      init();
    }
    return;
  }
  // The row is set from the stream list only when the caller gave no stream. A list that is valid,
  // or invalid but not empty, is used as it stands; an empty invalid one is validated, and
  // streamListUpdated runs when it reports its update.
  if (!stream) {
    const Ptr<Obj::FormList> streams = stash->formListForType(Obj::STREAM);
    if (streams && (streams->isValid() || streams->count() > 0)) {
      streamListUpdated();
    } else if (streams) {
      connect(streams.get(), QOverload<>::of(&Obj::Object::updated), this, &WorkspaceDialog::streamListUpdated);
      streams->validate(stash, 0, true);
    }
  }
  generateClientName();
}

WorkspaceDialog::~WorkspaceDialog() {
  Prefs::SetValue<bool>(Prefs::FQ(kViewShown), viewTriangle->isChecked());
  Prefs::SetValue<int>(Prefs::FQ(kViewPosition), treeButton->isChecked() ? 0 : 1);
  // A disabled box holds a state that was forced, for example by setDontAllowSwitch or
  // setForceAutoSwitch, and not a choice of the user, so it must not overwrite the stored
  // preference. The sync box follows the same rule.
  if (switchCheckbox->isEnabled())
    Prefs::SetValue<bool>(Prefs::FQ(kSwitchAutomatically), switchCheckbox->isChecked());
  if (syncCheckbox->isVisibleTo(this) && syncCheckbox->isEnabled())
    Prefs::SetValue<bool>(Prefs::FQ(kSyncAutomatically), syncCheckbox->isChecked());
}

QPushButton* WorkspaceDialog::button(int standardButton) const {
  return buttonBox->button(static_cast<QDialogButtonBox::StandardButton>(standardButton));
}

QWidget* WorkspaceDialog::createBasicTab(Op::FormDesc desc, QSet<QString>& handled) {
  auto* tab = new QWidget(tabWidget);
  tab->setObjectName(QStringLiteral("basic"));
  auto* layout = new QVBoxLayout(tab);
  auto* grid = new QGridLayout();
  grid->setContentsMargins(0, 0, 0, 0);

  nameEdit = new QLineEdit(tab);
  nameEdit->setObjectName(QStringLiteral("nameEdit"));
  // Keeps / @ # * % and the backslash out while typing; an empty field counts as unfinished, so it
  // can be cleared. workspaceNameEdited puts the name behind \1 in a replacement text, where a
  // backslash would have a meaning of its own. setText goes past a validator, and nameOkayToUse
  // checks the name again.
  nameEdit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/@#*%\\\\]+")), nameEdit));
  QLabel* nameLabel = DisplayLabel::Create(tab).text(Tr("&Workspace name:")).buddy(nameEdit);
  nameLabel->setToolTip(Comment(desc, "Client"));
  handled.insert(QStringLiteral("Client"));

  rootEdit = new UILineEdit(tab, "rootEdit");
  QLabel* rootLabel = DisplayLabel::Create(tab).text(Tr("Wor&kspace root:")).buddy(rootEdit);
  rootLabel->setToolTip(Comment(desc, "Root"));
  auto* rootBrowse = new QPushButton(Tr("B&rowse..."), tab);
  rootBrowse->setObjectName(QStringLiteral("rootBrowse"));
  handled.insert(QStringLiteral("Root"));

  streamCombo = new UIStreamComboBox(tab);
  streamLabel = DisplayLabel::Create(tab).text(Tr("&Stream:")).buddy(streamCombo);
  streamLabel->setToolTip(Comment(desc, "Stream"));
  streamBrowseButton = new QPushButton(Tr("Brows&e..."), tab);
  streamBrowseButton->setObjectName(QStringLiteral("streamBrowse"));
  handled.insert(QStringLiteral("Stream"));

  streamAtChangeEdit = new QLineEdit(tab);
  streamAtChangeEdit->setObjectName(QStringLiteral("streamAtChangeEdit"));
  streamAtChangeEdit->setMaximumWidth(120);
  streamAtChangeLabel = DisplayLabel::Create(tab).text(Tr("Str&eam at change:")).buddy(streamAtChangeEdit);
  handled.insert(QStringLiteral("StreamAtChange"));

  rootEdit->init(true, false, 5);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 0, 0, 0);
  viewTriangle = new DisclosureTriangle(tab);
  viewTriangle->setObjectName(QStringLiteral("viewTriangle"));
  auto* viewLabel = new QLabel(Tr("Workspace &Mappings:"), tab);
  viewLabel->setBuddy(viewTriangle);
  viewLabel->setToolTip(Comment(desc, "View"));
  header->addWidget(viewTriangle);
  header->addWidget(viewLabel);
  header->addStretch(10);
  handled.insert(QStringLiteral("View"));

  mappingArea = new QWidget(tab);
  mappingArea->setObjectName(QStringLiteral("mappingArea"));
  auto* areaLayout = new QVBoxLayout(mappingArea);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  streamMappingNote = new QLabel(Tr("To edit these mappings, you must edit the stream's path configuration"), this);
  streamMappingNote->setObjectName(QStringLiteral("streamMappingNote"));

  // Without streams the row is greyed, and the combo is not given the stash at all; its init runs
  // only in the other branch.
  if (!stash->context()->streamsEnabled()) {
    for (QWidget* w : {static_cast<QWidget*>(streamLabel), static_cast<QWidget*>(streamCombo),
                       static_cast<QWidget*>(streamBrowseButton), static_cast<QWidget*>(streamAtChangeEdit)})
      w->setEnabled(false);
  } else {
    streamCombo->init(stash);
  }
  // The two tests build on each other: at 30 or less both blocks apply and the stream and its
  // change number are hidden, while at exactly 31 only the change number goes.
  if (serverVersion <= 30) {
    streamLabel->hide();
    streamCombo->hide();
    streamBrowseButton->hide();
    streamMappingNote->hide();
  }
  if (serverVersion <= 31) {
    streamAtChangeLabel->hide();
    streamAtChangeEdit->hide();
  }

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(3);
  addLineButton = ToolButton(mappingArea, "addLineButton", ":/include_mapping_button.png",
                             Tr("Include selected in workspace mapping"));
  deleteLineButton = ToolButton(mappingArea, "deleteLineButton", ":/exclude_mapping_button.png",
                                Tr("Exclude selected from workspace mapping"));
  clearLineButton = ToolButton(mappingArea, "clearLineButton", ":/clear_mapping_button.png",
                               Tr("Clear selected from workspace mapping"));
  treeButton = ToolButton(mappingArea, "treeButton", ":/depot_tree_tab_icon.png", Tr("View workspace mapping as tree"));
  textButton = ToolButton(mappingArea, "textButton", ":/plain_text_icon.png", Tr("View workspace mapping as text"));
  treeButton->setCheckable(true);
  textButton->setCheckable(true);
  buttons->addWidget(streamMappingNote);
  buttons->addStretch(10);
  buttons->addWidget(addLineButton);
  buttons->addWidget(deleteLineButton);
  buttons->addWidget(clearLineButton);
  buttons->addSpacing(8);
  buttons->addWidget(treeButton);
  buttons->addWidget(textButton);

  // The ids double as page indexes of viewStack, tree 0 and text 1, and as the values stored under
  // kViewPosition. validateTextView passes the id straight to the stack, so the two pages below
  // must be added in this order. The group is exclusive: checking one button clears the other.
  auto* group = new QButtonGroup(mappingArea);
  group->setExclusive(true);
  group->addButton(treeButton, 0);
  group->addButton(textButton, 1);
  connect(group, &QButtonGroup::idClicked, this, &WorkspaceDialog::validateTextView);
  connect(addLineButton, &QToolButton::clicked, this, &WorkspaceDialog::addLineClicked);
  connect(deleteLineButton, &QToolButton::clicked, this, &WorkspaceDialog::delLineClicked);
  connect(clearLineButton, &QToolButton::clicked, this, &WorkspaceDialog::clearLineClicked);
  viewStack = new QStackedWidget(mappingArea);
  viewStack->setObjectName(QStringLiteral("viewStack"));
  mappingView = new Gui::MappingView(viewStack);
  mappingView->setObjectName(QStringLiteral("mappingView"));
  mappingView->init(stash, Obj::CLIENT);
  mappingView->setRootIsDecorated(true);
  mappingView->setDragDropMode(QAbstractItemView::NoDragDrop);
  mappingView->setAcceptDrops(false);
  textView = new QTextEdit(viewStack);
  textView->setObjectName(QStringLiteral("textView"));
  textView->setLineWrapMode(QTextEdit::NoWrap);
  textView->setAcceptRichText(false);
  viewStack->addWidget(mappingView);
  viewStack->addWidget(textView);
  connect(rootBrowse, &QPushButton::clicked, this, &WorkspaceDialog::browseForRoot);

  grid->addWidget(nameLabel, 0, 0);
  grid->addWidget(nameEdit, 0, 1);
  grid->addWidget(rootLabel, 1, 0);
  grid->addWidget(rootEdit, 1, 1);
  grid->addWidget(rootBrowse, 1, 2);
  grid->addWidget(streamLabel, 2, 0);
  grid->addWidget(streamCombo, 2, 1);
  grid->addWidget(streamBrowseButton, 2, 2);
  grid->addWidget(streamAtChangeLabel, 3, 0);
  grid->addWidget(streamAtChangeEdit, 3, 1);

  areaLayout->addLayout(buttons);
  areaLayout->addWidget(viewStack, 10);

  layout->addLayout(grid);
  layout->addLayout(header);
  layout->addWidget(mappingArea, 100);
  layout->addStretch(1);
  return tab;
}

QWidget* WorkspaceDialog::createAdvancedTab(Op::FormDesc desc, QSet<QString>& handled) {
  auto* tab = new QWidget(tabWidget);
  tab->setObjectName(QStringLiteral("advanced"));
  // Basic is the page shown first, so this one starts with the policy that basicAdvChanged gives
  // to pages in the back. Without it the hidden page's size hint would count in the dialog's first
  // size.
  tab->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto* layout = new QVBoxLayout(tab);
  auto* grid = new QGridLayout();
  grid->setContentsMargins(0, 0, 0, 0);

  ownerEdit = new UILineEdit(tab, "ownerEdit");
  QLabel* ownerLabel = DisplayLabel::Create(tab).text(Tr("Ow&ner:")).buddy(ownerEdit);
  ownerLabel->setToolTip(Comment(desc, "Owner"));
  handled.insert(QStringLiteral("Owner"));
  lockedCheckbox = new QCheckBox(Tr("Loc&ked: only the owner can edit workspace settings"), tab);
  lockedCheckbox->setObjectName(QStringLiteral("lockedCheckbox"));
  descriptionEdit = new QTextEdit(tab);
  descriptionEdit->setObjectName(QStringLiteral("descriptionEdit"));
  descriptionEdit->setAcceptRichText(false);
  QLabel* descriptionLabel = DisplayLabel::Create(tab).text(Tr("&Description:")).buddy(descriptionEdit);
  descriptionLabel->setAlignment(Qt::AlignTop);
  descriptionLabel->setToolTip(Comment(desc, "Description"));
  handled.insert(QStringLiteral("Description"));
  hostEdit = new QLineEdit(tab);
  hostEdit->setObjectName(QStringLiteral("hostEdit"));
  QLabel* hostLabel = DisplayLabel::Create(tab).text(Tr("Ho&st:")).buddy(hostEdit);
  hostLabel->setToolTip(Comment(desc, "Host"));
  handled.insert(QStringLiteral("Host"));
  altRootsEdit = new QTextEdit(tab);
  altRootsEdit->setObjectName(QStringLiteral("altRootsEdit"));
  altRootsEdit->setAcceptRichText(false);
  QLabel* altRootsLabel = DisplayLabel::Create(tab).text(Tr("Al&t roots:")).buddy(altRootsEdit);
  altRootsLabel->setAlignment(Qt::AlignTop);
  altRootsLabel->setToolTip(Comment(desc, "AltRoots"));
  handled.insert(QStringLiteral("AltRoots"));
  ownerEdit->init(true, false, 64);
  altRootsEdit->setMaximumHeight(4 * ownerEdit->sizeHint().height());

  auto* serverIdRow = new QHBoxLayout();
  serverIdRow->setContentsMargins(10, 0, 10, 0);
  // Below 32 the box and the edit stay null, and later code tests serverIdCheckbox or the version
  // before touching them. ServerID is then not marked as handled either, so a description that has
  // the field passes it on to the additional fields.
  if (serverVersion >= 32) {
    serverIdCheckbox = new QCheckBox(Tr("Restrict to Ser&ver ID:"), tab);
    serverIdCheckbox->setObjectName(QStringLiteral("serverIdCheckbox"));
    serverIdEdit = new QLineEdit(tab);
    serverIdEdit->setObjectName(QStringLiteral("serverIdEdit"));
    serverIdRow->addWidget(serverIdCheckbox);
    serverIdRow->addWidget(serverIdEdit);
    handled.insert(QStringLiteral("ServerID"));
  }

  auto* optionsHeader = new QHBoxLayout();
  optionsHeader->setContentsMargins(0, 0, 0, 0);
  auto* optionsLabel = new QLabel(Tr("File Options:   "), tab);
  optionsLabel->setToolTip(Comment(desc, "Options"));
  optionsHeader->addWidget(optionsLabel);
  optionsHeader->addWidget(SunkenLine(tab), 10);

  auto* options = new QVBoxLayout();
  options->setContentsMargins(10, 0, 0, 0);
  // The member is taken by reference, so one call makes the checkbox, stores it and adds it to the
  // column. The last argument becomes the object name.
  auto box = [&](QCheckBox*& member, const char* text, const char* name) {
    member = new QCheckBox(Tr(text), tab);
    member->setObjectName(QLatin1String(name));
    options->addWidget(member);
  };
  box(allwriteCheckbox, "All&write: leave all workspace files writeable when getting revisions", "allwrite");
  box(clobberCheckbox, "C&lobber: overwrite writeable workspace files when getting revisions", "clobber");
  box(compressCheckbox, "Com&press: speed up slow connections by compressing files when submitting or getting revisions",
      "compress");
  box(modtimeCheckbox, "Modtim&e: set file modification times to what they were in the submitter's workspace",
      "modtime");
  box(rmdirCheckbox, "&Rmdir: delete workspace directories when empty", "Removedir");

  auto* lineEndRow = new QHBoxLayout();
  lineEndRow->setContentsMargins(10, 0, 0, 0);
  lineEndRow->setSpacing(10);
  lineEndCombo = new QComboBox(tab);
  lineEndCombo->setObjectName(QStringLiteral("lineEndCombo"));
  lineEndCombo->setEditable(false);
  lineEndCombo->addItems({Tr("Local: defaults to the current operating system"), Tr("Unix: UNIX style linefeed"),
                          Tr("Mac: Macintosh style carriage return"), Tr("Win: WIndows style carriage return linefeed"),
                          Tr("Shared: writes UNIX style and reads local style")});
  QLabel* lineEndLabel = DisplayLabel::Create(tab).text(Tr("Line ending characters for te&xt files:")).buddy(lineEndCombo);
  lineEndLabel->setToolTip(Comment(desc, "LineEnd"));
  lineEndRow->addWidget(lineEndLabel);
  lineEndRow->addWidget(lineEndCombo);
  lineEndRow->addStretch(100);
  handled.insert(QStringLiteral("LineEnd"));

  auto* submitRow = new QHBoxLayout();
  submitRow->setContentsMargins(10, 0, 0, 0);
  submitRow->setSpacing(10);
  submitOptionsCombo = new QComboBox(tab);
  submitOptionsCombo->setObjectName(QStringLiteral("submitOptionsCombo"));
  submitOptionsCombo->setEditable(false);
  // The rows stand in the order of kSubmitWords in populateClientForSave and of the numbers
  // submitBehavior returns, which setFields uses as row indexes. A new row has to fit all three.
  submitOptionsCombo->addItems(
      {Tr("Submit all selected files"), Tr("Don't submit unchanged files"), Tr("Revert unchanged files")});
  reopenCheckbox = new QCheckBox(Tr("Check out submitted &files after submit"), tab);
  reopenCheckbox->setObjectName(QStringLiteral("reopenCheckbox"));
  QLabel* submitLabel = DisplayLabel::Create(tab).text(Tr("On s&ubmit:")).buddy(submitOptionsCombo);
  submitLabel->setToolTip(Comment(desc, "SubmitOptions"));
  submitRow->addWidget(submitLabel);
  submitRow->addWidget(submitOptionsCombo);
  submitRow->addWidget(reopenCheckbox);
  submitRow->addStretch(100);
  handled.insert(QStringLiteral("SubmitOptions"));

  grid->addWidget(ownerLabel, 0, 0);
  grid->addWidget(ownerEdit, 0, 1);
  grid->addWidget(lockedCheckbox, 1, 1);
  grid->addWidget(descriptionLabel, 2, 0, Qt::AlignTop);
  grid->addWidget(descriptionEdit, 2, 1);
  grid->addWidget(hostLabel, 3, 0);
  grid->addWidget(hostEdit, 3, 1);
  grid->addWidget(altRootsLabel, 4, 0, Qt::AlignTop);
  grid->addWidget(altRootsEdit, 4, 1);

  layout->addLayout(grid);
  layout->addSpacing(3);
  // A layout has no owner until it is added to another one, so the row that is not used must be
  // deleted here.
  if (serverIdCheckbox)
    layout->addLayout(serverIdRow);
  else
    delete serverIdRow;
  layout->addLayout(optionsHeader);
  layout->addSpacing(3);
  layout->addLayout(options);
  layout->addLayout(lineEndRow);
  layout->addLayout(submitRow);

  // Options the dialog's own boxes do not cover go to the form widget.
  QVector<Op::FormDesc::Element> additional;
  // This is a copy whose values can be cut down. From "noallwrite/allwrite,a/b" the first pair is
  // removed, and Options goes to the additional fields offering a/b alone. If no pair is left,
  // Options is not passed on.
  Op::FormDesc::Element optionsElement = desc.element(QStringLiteral("Options"));
  handled.insert(QStringLiteral("Options"));
  QStringList values = optionsElement.values().split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (const char* pair : kStandardOptionPairs) values.removeAll(QLatin1String(pair));
  if (!values.isEmpty()) {
    optionsElement.setValues(values.join(QLatin1Char(',')));
    additional.append(optionsElement);
    additionalFieldNames.insert(QStringLiteral("Options"));
  }
  // Fields already shown on either tab and read-only fields are passed over. The names kept in
  // additionalFieldNames tell populateClientForSave and fieldsForOverride what to fetch later, so
  // the set and the widget's elements must stay in step.
  for (const Op::FormDesc::Element& e : desc.elements()) {
    if (handled.contains(e.name()) || e.isReadOnly()) continue;
    additional.append(e);
    additionalFieldNames.insert(e.name());
  }
  // With nothing left over additionalFieldsWidget stays null; the code that fills, connects or
  // reads it tests for that.
  if (additional.isEmpty()) return tab;
  Op::FormDesc extra;
  extra.setElements(additional);
  additionalFieldsWidget = new Gui::FormWidget(tab);
  additionalFieldsWidget->setObjectName(QStringLiteral("additionalFields"));
  additionalFieldsWidget->init(stash, Obj::STREAM, extra);
  additionalFieldsWidget->setEditable(1);
  auto* extraHeader = new QHBoxLayout();
  extraHeader->setContentsMargins(0, 0, 0, 0);
  auto* extraLabel = new QLabel(Tr("Additional Fields:   "), tab);
  extraLabel->setObjectName(QStringLiteral("additionalFieldsHeader"));
  extraHeader->addWidget(extraLabel);
  extraHeader->addWidget(SunkenLine(tab), 10);
  layout->addSpacing(3);
  layout->addLayout(extraHeader);
  layout->addWidget(additionalFieldsWidget);
  return tab;
}

// Fills the dialog from the client and sets it up for the action; without a client it does
// nothing. New_Workspace leaves through initNewWorkspace with an editable name, the other actions
// lock the name. Only the edit actions connect the field tests, and they do so after setFields, so
// that filling the widgets is not taken for an edit.
void WorkspaceDialog::init() {
  if (!client) return;
  button(QDialogButtonBox::Ok)->setEnabled(true);
  nameEdit->setText(client->name());
  mappingView->setClientName(client->name());
  switchCheckbox->setChecked(true);
  syncCheckbox->setChecked(false);
  // Connected after the two boxes have their first values, so on the first run setting those does
  // not call the handler, while the setChecked further down does. UniqueConnection keeps a
  // repeated init from connecting twice.
  connect(switchCheckbox, &QCheckBox::stateChanged, this, &WorkspaceDialog::handleSwitchCheckbox,
          Qt::UniqueConnection);
  setFields();
  switch (action) {
    case New_Workspace:
      initNewWorkspace();
      return;
    case New_Named_Workspace:
      button(QDialogButtonBox::Apply)->hide();
      break;
    case Edit_Workspace:
    case Edit_Workspace_View:
      hookupConnections();
      if (serverVersion >= 32) {
        // The workspace already in use needs no switch: its box is hidden, and
        // needsWorkspaceSwitch then returns false. For another workspace the stored preference
        // decides, and if that is false the handler also clears and disables the sync box.
        const Ptr<Obj::Client> current = stash->client();
        if (current && current.get() == client.get()) {
          switchCheckbox->hide();
          disconnect(switchCheckbox, &QCheckBox::stateChanged, this, &WorkspaceDialog::handleSwitchCheckbox);
        } else {
          switchCheckbox->setChecked(Prefs::Value<bool>(Prefs::FQ(kSwitchAutomatically), true));
        }
      } else {
        switchCheckbox->hide();
        syncCheckbox->hide();
      }
      break;
  }
  nameEdit->setReadOnly(true);
  // The widgets now show what the client holds, so this is the state that edits are measured
  // against. Apply goes off until a test finds a difference.
  changedWidgets.clear();
  checkChanged();
  if (action == Edit_Workspace_View) {
    // This action starts with the mapping counted as changed, so Apply is on and OK saves even
    // when the user touches nothing.
    changedWidgets.insert(mappingArea);
    checkChanged();
  }
  emit initComplete();
}

void WorkspaceDialog::initStream() {
  if (client) client->invokeWhenValid(this, "init", stash, true);
}

void WorkspaceDialog::initNewWorkspace() {
  const Op::Configuration config = stash->context()->configuration();
  const Ptr<Obj::Client> current = stash->client();
  const QString name = client->name();
  const QString user = config.user();
  ownerEdit->setText(user);
  hostEdit->setText(fieldText("Host"));
  if (client->description().isEmpty()) descriptionEdit->setPlainText(Tr("Created by %1.").arg(user));
  mappingView->setClientName(name);
  const QString currentRoot = current ? current->value("Root").toString() : QString();
  // The new root lies beside the current workspace's: if that one is in /home/u and the new name
  // is ws2, the field gets /home/u/ws2. Without a current root BuildRootPath falls back on a
  // folder in the home directory.
  rootEdit->setText(BuildRootPath(currentRoot) + QDir::separator() + name);
  button(QDialogButtonBox::Apply)->hide();
  // With a stream the mapping is not taken from the client. The name goes into the combo, whose
  // streamValidated signal leads to streamChanged, and that asks the server for the stream's
  // lines.
  if (stream) {
    streamSelected(stream);
  } else {
    QString text = client->view();
    // The spec's lines may still carry the placeholder for an unnamed form; it is swapped for the
    // real name before the tree and the text are filled.
    text.replace(QLatin1String(Obj::NEW_FORM_VALUE), name);
    loadView(text);
  }
  switchCheckbox->setText(Tr("Switch to new workspace &immediately"));
}

void WorkspaceDialog::newClientCreated(bool success) {
  auto* creator = qobject_cast<Gui::NewClientCreator*>(sender());
  if (!creator) {
    accept();
    return;
  }
  // The creator is still emitting the signal that led here, so it may only be deleted once control
  // is back in the event loop. The new form is still read from it below.
  creator->deleteLater();
  // A creator that failed has shown the server's error already; there is
  // no spec to edit.
  if (!success || !qobject_cast<Obj::Client*>(creator->newForm().get())) {
    // The timer lets this slot return before the dialog is closed.
    QTimer::singleShot(0, this, &WorkspaceDialog::delayedReject);
    return;
  }
  client = Ptr<Obj::Client>(qobject_cast<Obj::Client*>(creator->newForm().get()));
  init();
}

// A client field as one text: a list is joined with newlines, and without a client the result is
// empty. Several field tests compare a widget's text with this value, so they treat a missing
// field and an empty one alike.
QString WorkspaceDialog::fieldText(const char* field) const {
  if (!client) return QString();
  const QVariant v = client->value(field);
  if (v.type() == QVariant::StringList) return v.toStringList().join(QLatin1Char('\n'));
  return v.toString();
}

// Fills both views with the same lines, so that whichever button is checked shows this mapping.
void WorkspaceDialog::loadView(const QString& text) {
  mappingView->readView(SplitLines(text));
  textView->setPlainText(text);
}

QString WorkspaceDialog::clientName() const { return client ? client->name() : QString(); }

void WorkspaceDialog::setDontAllowSwitch() {
  switchCheckbox->setChecked(false);
  switchCheckbox->setEnabled(false);
  syncCheckbox->setChecked(false);
  syncCheckbox->setEnabled(false);
}

void WorkspaceDialog::setForceAutoSwitch() {
  switchCheckbox->setChecked(true);
  switchCheckbox->setEnabled(false);
}

// isVisibleTo and not isVisible: delayedAccept hides the dialog before it accepts, and isVisible
// would then be false even for a box the user was offered. A box hidden by init still answers
// false here.
bool WorkspaceDialog::needsWorkspaceSwitch() const {
  return switchCheckbox->isVisibleTo(this) && switchCheckbox->isChecked();
}

bool WorkspaceDialog::needsWorkspaceSync() const { return syncCheckbox->isVisibleTo(this) && syncCheckbox->isChecked(); }

// The checked button decides, because edits made in one view reach the other only when the stack
// switches, and the page in the back may hold older lines. With neither button checked the list is
// empty.
QStringList WorkspaceDialog::view() const {
  if (treeButton->isChecked()) return mappingView->formatView();
  if (textButton->isChecked()) return SplitLines(textView->toPlainText());
  return QStringList();
}

QString WorkspaceDialog::currentViewText() const {
  if (textButton->isChecked()) return textView->toPlainText();
  if (treeButton->isChecked()) return mappingView->formatView().join(QLatin1Char('\n'));
  return QString();
}

// Pages in the back get the ignored policy and so add nothing to the size hint; the dialog then
// adjusts to the visible page alone.
void WorkspaceDialog::basicAdvChanged(int index) {
  for (int i = 0; i < tabWidget->count(); ++i) {
    const QSizePolicy::Policy p = i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored;
    tabWidget->widget(i)->setSizePolicy(p, p);
  }
  // The layout still holds the hints and the minimum of the tab left; without
  // taking the new ones first the dialog never shrinks back.
  tabWidget->updateGeometry();
  layout()->activate();
  adjustSize();
}

void WorkspaceDialog::viewTriangleClicked() {
  // Taken while the old size still holds. A dialog 600 high with an area of 250 folds to 350; a
  // hidden widget keeps its last size, so opening it adds the same 250 and the dialog is back at
  // 600.
  const int h = mappingArea->height();
  // The layout has to know of the change first, or its minimum height
  // holds the old size.
  if (viewTriangle->isChecked()) {
    const int target = height() - h;
    mappingArea->hide();
    layout()->activate();
    resize(width(), target);
  } else {
    const int target = height() + h;
    mappingArea->show();
    layout()->activate();
    resize(width(), target);
  }
}

void WorkspaceDialog::viewStackSwitched() {
  // Carrying the lines across is no edit of the view.
  carryingView = true;
  bool buttons = true;
  // The stack has already turned, so the page now shown is filled from the one just left, and
  // unsaved edits travel along in both directions. testView returns early while carryingView is
  // set; the flag has to be cleared afterwards, or later edits would go unnoticed.
  if (viewStack->currentWidget() == mappingView) {
    mappingView->readView(SplitLines(textView->toPlainText()));
  } else {
    textView->setText(mappingView->formatView().join(QLatin1Char('\n')));
    buttons = false;
  }
  carryingView = false;
  setMappingButtonsVisible(buttons);
}

void WorkspaceDialog::setMappingButtonsVisible(bool visible) {
  addLineButton->setVisible(visible);
  deleteLineButton->setVisible(visible);
  clearLineButton->setVisible(visible);
}

// Returns the number, counted from 1, of the first line with fewer than two words or with an empty
// one among its first two, and 0 if there is none. For "//depot/a/... //ws/a/...", a blank line
// and "//depot/b/..." the answer is 3: the blank line is passed over but still counted.
int WorkspaceDialog::FirstBadViewLine(const QString& text) {
  const QStringList lines = SplitLines(text);
  for (int i = 0; i < lines.size(); ++i) {
    const QStringList words = Op::FormHandler::SplitWords(lines[i]);
    // A blank line ends nothing: the lines after it still count.
    if (words.isEmpty()) continue;
    if (words.size() < 2 || words[0].isEmpty() || words[1].isEmpty()) return i + 1;
  }
  return 0;
}

void WorkspaceDialog::validateTextView(int id) {
  // The text is checked whenever it is left, also while the area is folded,
  // so that no line is dropped by the tree unseen.
  if (viewStack->currentWidget() == textView && id == 0) {
    const int bad = FirstBadViewLine(textView->toPlainText());
    if (bad > 0) {
      PMessageBox::plainWarning(QApplication::activeWindow(), Platform::ApplicationName(),
                                Tr("Error at line %1 of field 'View' in client specification.\n"
                                   "Wrong number of words for field 'View'.")
                                    .arg(bad));
      // setChecked moves the mark back without emitting idClicked, so this slot is not entered
      // again. The stack has not turned, and the text with its bad line stays in view.
      textButton->setChecked(true);
      return;
    }
  }
  viewStack->setCurrentIndex(id);
}

void WorkspaceDialog::addLineClicked() { mappingView->handleCommand(CMD_INCLUDE_ENTRY, QVariant()); }
void WorkspaceDialog::delLineClicked() { mappingView->handleCommand(CMD_EXCLUDE_ENTRY, QVariant()); }
void WorkspaceDialog::clearLineClicked() { mappingView->handleCommand(CMD_REMOVE_ENTRY, QVariant()); }

// Undoes what streamChanged and clientViewTaggedData set for a stream: buttons and text can be
// used again, the tree loses its restriction and gets its edit trigger back, and the change number
// is emptied and disabled. The tree is then filled from the client's stored view, if there is a
// client.
void WorkspaceDialog::streamIsInvalid() {
  for (QWidget* w : {static_cast<QWidget*>(addLineButton), static_cast<QWidget*>(deleteLineButton),
                     static_cast<QWidget*>(clearLineButton), static_cast<QWidget*>(mappingView)})
    w->setEnabled(true);
  textView->setReadOnly(false);
  streamMappingNote->setVisible(false);
  mappingView->clear();
  mappingView->setRestrictType(Obj::DirsRestrict_None, QString());
  mappingView->setEditTriggers(QAbstractItemView::SelectedClicked);
  streamAtChangeEdit->clear();
  streamAtChangeEdit->setEnabled(false);
  if (client) mappingView->readView(SplitLines(client->view()));
}

void WorkspaceDialog::streamListUpdated() {
  const Ptr<Obj::FormList> streams = stash->formListForType(Obj::STREAM);
  if (!streams) return;
  // Serves a single update: later changes of the list must not alter the row again. When the
  // constructor calls this directly there is nothing connected, and the call has no effect.
  disconnect(streams.get(), QOverload<>::of(&Obj::Object::updated), this, &WorkspaceDialog::streamListUpdated);
  // A server found to have no stream depots since the row was built turns
  // the row off too.
  const bool any = streams->count() > 0 && stash->context()->streamsEnabled();
  streamLabel->setEnabled(any);
  streamCombo->setEnabled(any);
  streamBrowseButton->setEnabled(any);
}

// A stream found in the list and one found on the server are treated alike. The mapping now
// belongs to the stream, so editing is shut off at once, while the lines themselves come later
// with the server's answer.
void WorkspaceDialog::streamChanged(UIStreamComboBox::ValidationResult result) {
  if (result == UIStreamComboBox::StreamInvalid) {
    streamIsInvalid();
    return;
  }
  streamMappingNote->setVisible(true);
  for (QWidget* w : {static_cast<QWidget*>(addLineButton), static_cast<QWidget*>(deleteLineButton),
                     static_cast<QWidget*>(clearLineButton)})
    w->setEnabled(false);
  textView->setReadOnly(true);
  streamAtChangeEdit->setEnabled(true);
  streamAtChangeEdit->setText(fieldText("StreamAtChange"));
  const Ptr<Obj::Stream> chosen = streamCombo->streamObj();
  if (!chosen) return;
  // Asks for the spec a client of this stream would have; -o prints it and saves nothing. It is
  // requested under a placeholder name, which clientViewTaggedData replaces. "clientView" is the
  // first part of that slot's name, so the two must be renamed together.
  Op::Operation* op = Op::Operation::Create(Op::OP_CLIENT);
  op->setIsTagged(true);
  op->addArgs({QStringLiteral("-o"), QStringLiteral("-S"), chosen->name(), Op::Configuration::UnsetClient()});
  op->addListener(this, "clientView");
  stash->context()->scheduleTask(op);
}

void WorkspaceDialog::handleSelectedStream(Obj::Form** forms, int count) {
  if (count < 1 || !forms || !forms[0]) return;
  if (auto* chosen = qobject_cast<Obj::Stream*>(forms[0])) streamSelected(Ptr<Obj::Stream>(chosen));
}

void WorkspaceDialog::browseForStream() {
  // With a workspace the picker reports later through handleSelectedStream; without one a simple
  // picker runs modally. Both end in streamSelected, which writes the name into the combo, so a
  // picked stream enters where a typed one does.
  if (workspace) {
    UISpecPicker* picker = UISpecPicker::CreateFormPicker(ShowPage::createFromObjectType(Obj::STREAM), workspace,
                                                          Query(), false, nullptr);
    if (picker) connect(picker, &UISpecPicker::itemsSelected, this, &WorkspaceDialog::handleSelectedStream);
    return;
  }
  SimpleStreamPicker picker(stash, this);
  connect(&picker, &SimpleStreamPicker::selectedStream, this, &WorkspaceDialog::streamSelected);
  picker.exec();
}

void WorkspaceDialog::streamSelected(Ptr<Obj::Stream> chosen) {
  if (chosen) streamCombo->setFilterText(chosen->name());
}

void WorkspaceDialog::workspaceNameEdited(const QString& name) {
  // An empty field leaves lastWorkspaceName alone, so after clearing "ws" and typing "a" the
  // mapping is still searched for ws. The first name to arrive is only remembered, as there is no
  // older one to replace.
  if (name.isEmpty() || name == lastWorkspaceName) return;
  if (lastWorkspaceName.isEmpty()) {
    lastWorkspaceName = name;
    return;
  }
  const QString old = QRegularExpression::escape(lastWorkspaceName);
  // The old name only as a whole path element: //wsx/... and .../news stay.
  QString text = textView->toPlainText();
  // Going from ws to ws2, "//depot/... //ws/..." becomes "//depot/... //ws2/...". The pattern asks
  // for blanks before the slashes, so a depot path at the start of a line is left alone, and the
  // slash after the name is only looked at, not replaced.
  text.replace(QRegularExpression(kViewLinePattern + old + QStringLiteral("(?=/)")), QStringLiteral("\\1") + name);
  textView->setPlainText(text);
  QString root = rootEdit->text();
  // Only the last folder of the root follows the name, and slashes at the end are dropped with it:
  // /home/u/ws/ becomes /home/u/ws2, while /home/u/news and /home/ws/src stay as they are.
  const QRegularExpression rootPattern(QStringLiteral("(^|[/\\\\])") + old + QStringLiteral("[/\\\\]*$"));
  root.replace(rootPattern, QStringLiteral("\\1") + name);
  rootEdit->setText(root);
  lastWorkspaceName = name;
  mappingView->setClientName(name);
  if (treeButton->isChecked()) mappingView->readView(SplitLines(text));
  if (client) client->setValue("View", view());
}

void WorkspaceDialog::appendToView(const QVector<Ptr<Obj::Object>>& objects) {
  const QString name = nameEdit->text();
  QStringList lines = view();
  // The length of the old text is the position where the additions begin. The selection made below
  // runs from here to the end and so marks just the new lines for the user.
  const int start = lines.join(QLatin1Char('\n')).size();
  lines.append(QString());
  Obj::Stash* wsStash = workspace ? workspace->stash() : stash;
  for (const Ptr<Obj::Object>& o : objects) {
    auto* spec = qobject_cast<Obj::FileSpec*>(o.get());
    if (!spec) continue;
    QString path = spec->path();
    // A folder is added with everything below it and without asking whether it is mapped; a file
    // that is mapped already is skipped.
    if (spec->objectType() == Obj::DIRECTORY) {
      path += QStringLiteral("/...");
    } else if (spec->isMapped(wsStash)) {
      continue;
    }
    QString target = path;
    // The workspace name goes in right after the two leading slashes: with the name ws,
    // //depot/a.txt is mapped to //ws/depot/a.txt.
    target.insert(2, name + QLatin1Char('/'));
    lines.append(path + QLatin1Char(' ') + target);
  }
  textButton->click();
  // A checked triangle means the area is folded, so this click opens it and the added lines can be
  // seen.
  if (viewTriangle->isChecked()) viewTriangle->click();
  textView->setPlainText(lines.join(QLatin1Char('\n')));
  QTextCursor cursor = textView->textCursor();
  cursor.setPosition(start);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  textView->setTextCursor(cursor);
  textView->setFocus();
}

void WorkspaceDialog::clientViewTaggedData(const Op::Operation&, const Op::TagDict& dataDict) {
  // The lines are built with the name in the field, so a name that fails the check drops the whole
  // answer. nameOkayToUse has then told the user why, or left that to ValidateID.
  if (!nameOkayToUse()) return;
  QStringList lines;
  // The answer carries its lines as View0, View1 and so on; the first number that is missing or
  // empty ends the list.
  for (int i = 0;; ++i) {
    QString line = dataDict.value(QStringLiteral("View%1").arg(i));
    if (line.isEmpty()) break;
    line.replace(Op::Configuration::UnsetClient(), nameEdit->text());
    lines << line;
  }
  textView->setPlainText(lines.join(QLatin1Char('\n')));
  if (const Ptr<Obj::Stream> s = streamCombo->streamObj()) {
    mappingView->setRestrictType(Obj::DirsRestrict_Stream, s->name());
    mappingView->clear();
  }
  mappingView->readView(lines);
  // With a stream the tree remains enabled for looking around, but its lines cannot be edited.
  // streamIsInvalid gives the trigger back.
  mappingView->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Field tests.

void WorkspaceDialog::mark(QWidget* widget, bool equal) {
  // The set holds the widgets whose value differs now, not those ever touched: changing "a" to "b"
  // enters the widget, and typing "a" again takes it out and may turn Apply off. The widget is
  // only a key here, so each field must always use the same one.
  if (equal)
    changedWidgets.remove(widget);
  else
    changedWidgets.insert(widget);
  checkChanged();
}

void WorkspaceDialog::hookupConnections() {
  // Called only for the edit actions. The checkboxes use clicked, and the submit and line end
  // combos use activated, so that values set by the code do not run their tests. The text signals
  // also fire when the code sets a text, which is why init connects them after filling.
  connect(rootEdit, &QLineEdit::textChanged, this, &WorkspaceDialog::testWorkspaceRoot);
  connect(streamCombo, &UIStreamComboBox::streamValidated, this, &WorkspaceDialog::testStream);
  connect(streamCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WorkspaceDialog::testStream);
  connect(streamCombo, &QComboBox::editTextChanged, this, &WorkspaceDialog::streamEdited);
  connect(mappingView, &Gui::MappingView::viewChanged, this, &WorkspaceDialog::testView);
  connect(textView, &QTextEdit::textChanged, this, &WorkspaceDialog::testView);
  connect(ownerEdit, &QLineEdit::textChanged, this, &WorkspaceDialog::testOwner);
  connect(lockedCheckbox, &QCheckBox::clicked, this, &WorkspaceDialog::testLockedCheckbox);
  connect(descriptionEdit, &QTextEdit::textChanged, this, &WorkspaceDialog::testDescription);
  connect(hostEdit, &QLineEdit::textChanged, this, &WorkspaceDialog::testHost);
  connect(altRootsEdit, &QTextEdit::textChanged, this, &WorkspaceDialog::testAltRoots);
  connect(submitOptionsCombo, QOverload<int>::of(&QComboBox::activated), this, &WorkspaceDialog::testSubmitBehavior);
  connect(reopenCheckbox, &QCheckBox::clicked, this, &WorkspaceDialog::testReopen);
  connect(lineEndCombo, QOverload<int>::of(&QComboBox::activated), this, &WorkspaceDialog::testLineEndings);
  connect(allwriteCheckbox, &QCheckBox::clicked, this, &WorkspaceDialog::testAllwrite);
  connect(clobberCheckbox, &QCheckBox::clicked, this, &WorkspaceDialog::testClobber);
  connect(compressCheckbox, &QCheckBox::clicked, this, &WorkspaceDialog::testCompress);
  connect(modtimeCheckbox, &QCheckBox::clicked, this, &WorkspaceDialog::testModtime);
  connect(rmdirCheckbox, &QCheckBox::clicked, this, &WorkspaceDialog::testRmdir);
  connect(streamAtChangeEdit, &QLineEdit::textChanged, this, &WorkspaceDialog::testAtChange);
  if (serverVersion >= 32) {
    connect(serverIdCheckbox, &QCheckBox::clicked, this, &WorkspaceDialog::checkServerId);
    connect(serverIdEdit, &QLineEdit::textChanged, this, &WorkspaceDialog::testServerId);
  }
  if (additionalFieldsWidget)
    connect(additionalFieldsWidget, &Gui::FormWidget::formModified, this, &WorkspaceDialog::formWidgetModified);
}

void WorkspaceDialog::testWorkspaceRoot(const QString& text) { mark(rootEdit, text == fieldText("Root")); }

void WorkspaceDialog::testStream() {
  // By name: asking the store for the typed stream would enter it in the
  // stream list's cache, and the combo would then find any name typed.
  const Ptr<Obj::Stream> own = client ? client->stream() : Ptr<Obj::Stream>();
  const QString named = streamCombo->streamFromText();
  const QString ownName = own ? own->name() : QString();
  // Two empty names are equal and an empty one differs from any other; only when both are filled
  // does the context compare them, by its own rule for spec names. So a client without a stream is
  // changed as soon as the combo names one.
  const bool same = named.isEmpty() || ownName.isEmpty() ? named.isEmpty() == ownName.isEmpty()
                                                          : stash->context()->compareSpecNames(named, ownName) == 0;
  mark(streamCombo, same);
}

void WorkspaceDialog::streamEdited() { testStream(); }

void WorkspaceDialog::testView() {
  if (carryingView) return;
  // Entered under mappingArea, because the tree and the text are two views of one field. The
  // comparison is on the exact text, so a different blank counts as a change.
  mark(mappingArea, currentViewText() == (client ? client->view() : QString())); }

void WorkspaceDialog::testOwner(const QString& text) { mark(ownerEdit, text == (client ? client->owner() : QString())); }

void WorkspaceDialog::testDescription() {
  mark(descriptionEdit, descriptionEdit->toPlainText() == (client ? client->description() : QString()));
}

void WorkspaceDialog::testHost(const QString& text) { mark(hostEdit, text == fieldText("Host")); }

void WorkspaceDialog::testAltRoots() {
  const QString stored = client ? client->value("AltRoots").toStringList().join(QLatin1Char('\n')) : QString();
  mark(altRootsEdit, altRootsEdit->toPlainText() == stored);
}

void WorkspaceDialog::testSubmitBehavior(int index) {
  mark(submitOptionsCombo, client && index == client->submitBehavior());
}

void WorkspaceDialog::testReopen(bool checked) { mark(reopenCheckbox, client && checked == client->reOpenFiles()); }

void WorkspaceDialog::testLineEndings(int index) {
  // A row outside the table has no word to compare with; then only the Apply button is brought up
  // to date.
  if (index >= 0 && index <= 4)
    mark(lineEndCombo, client && client->lineEnd() == QLatin1String(kLineEndWords[index]));
  else
    checkChanged();
}

// Compares whole words, so "noclobber" in the stored options does not count as "clobber", nor
// "unlocked" as "locked".
void WorkspaceDialog::testOption(QCheckBox* box, const char* word) {
  const QStringList words = fieldText("Options").split(QLatin1Char(' '), Qt::SkipEmptyParts);
  mark(box, box->isChecked() == words.contains(QLatin1String(word)));
}

void WorkspaceDialog::testAllwrite(bool) { testOption(allwriteCheckbox, "allwrite"); }
void WorkspaceDialog::testClobber(bool) { testOption(clobberCheckbox, "clobber"); }
void WorkspaceDialog::testCompress(bool) { testOption(compressCheckbox, "compress"); }
void WorkspaceDialog::testModtime(bool) { testOption(modtimeCheckbox, "modtime"); }
void WorkspaceDialog::testRmdir(bool) { testOption(rmdirCheckbox, "rmdir"); }
void WorkspaceDialog::testLockedCheckbox(bool) { testOption(lockedCheckbox, "locked"); }

void WorkspaceDialog::testAtChange(const QString& text) {
  mark(streamAtChangeEdit, text == fieldText("StreamAtChange"));
}

void WorkspaceDialog::checkServerId(bool checked) {
  serverIdEdit->setEnabled(checked);
  testServerId(serverIdEdit->text());
}

void WorkspaceDialog::testServerId(const QString& text) {
  if (!serverIdCheckbox) return;
  const QString stored = fieldText("ServerID");
  // A cleared box stands for no server id, whatever the field says. With "srv1" stored, clearing
  // the box is a change; with nothing stored and the box clear, no text in the field is one.
  mark(serverIdEdit, serverIdCheckbox->isChecked() ? text == stored : stored.isEmpty());
}

void WorkspaceDialog::formWidgetModified(Gui::FormWidget::FieldChanges changes) {
  mark(additionalFieldsWidget, changes == Gui::FormWidget::Unchanged);
}

// Only Apply follows the set. OK stays on, and okClicked looks at the set itself to choose between
// saving and simply closing.
void WorkspaceDialog::checkChanged() { button(QDialogButtonBox::Apply)->setEnabled(!changedWidgets.isEmpty()); }

void WorkspaceDialog::disableButtons() {
  for (auto b : {QDialogButtonBox::Apply, QDialogButtonBox::Cancel, QDialogButtonBox::Ok, QDialogButtonBox::Help})
    button(b)->setEnabled(false);
}

// Filling.

void WorkspaceDialog::setFields() {
  rootEdit->setText(fieldText("Root"));
  ownerEdit->setText(client->owner());
  descriptionEdit->setPlainText(client->description());
  hostEdit->setText(fieldText("Host"));
  altRootsEdit->setPlainText(client->value("AltRoots").toStringList().join(QLatin1Char('\n')));
  submitOptionsCombo->setCurrentIndex(client->submitBehavior());
  reopenCheckbox->setChecked(client->reOpenFiles());
  setLineEnding();
  setClientOptionsFields();
  if (additionalFieldsWidget) additionalFieldsWidget->setForm(Ptr<Obj::Form>(client.get()), false);
  // The client's stored view is loaded only if it has no stream. With one, the lines come from the
  // server after the combo has reported the name as valid.
  if (const Ptr<Obj::Stream> own = client->stream()) {
    streamSelected(own);
    streamAtChangeEdit->setText(fieldText("StreamAtChange"));
  } else {
    loadView(client->view());
  }
  if (serverIdCheckbox) {
    const QString id = fieldText("ServerID");
    // A stored id ticks the box. Without one the box stays clear and the server is asked for its
    // own id, which processInfoTaggedData puts into the disabled field as a suggestion for when
    // the user ticks the box.
    if (!id.isEmpty()) {
      serverIdCheckbox->setChecked(true);
      serverIdEdit->setText(id);
    } else {
      serverIdCheckbox->setChecked(false);
      serverIdEdit->setEnabled(false);
      Op::Operation* info = Op::Operation::Create(Op::OP_INFO);
      info->setIsTagged(true);
      info->addListener(this, "processInfo");
      stash->context()->scheduleTask(info);
    }
  }
}

void WorkspaceDialog::setLineEnding() {
  const QString word = client->lineEnd();
  // A word that is not in the table leaves the combo on the row it has.
  for (int i = 0; i < 5; ++i)
    if (word == QLatin1String(kLineEndWords[i])) lineEndCombo->setCurrentIndex(i);
}

void WorkspaceDialog::setClientOptionsFields() {
  const QStringList words = fieldText("Options").split(QLatin1Char(' '));
  const std::pair<QCheckBox*, const char*> boxes[] = {{allwriteCheckbox, "allwrite"}, {clobberCheckbox, "clobber"},
                                                      {compressCheckbox, "compress"}, {modtimeCheckbox, "modtime"},
                                                      {rmdirCheckbox, "rmdir"},       {lockedCheckbox, "locked"}};
  // Boxes are ticked here but not cleared, so this relies on them still being clear, as they are
  // when newly built.
  for (const auto& b : boxes)
    if (words.contains(QLatin1String(b.second))) b.first->setChecked(true);
}

void WorkspaceDialog::processInfoTaggedData(const Op::Operation&, const Op::TagDict& dataDict) {
  // The answer may come after the user has ticked the box and begun to type; their text is then
  // kept. Filling the field while the box is clear marks no change, since testServerId looks only
  // at the stored id in that case.
  if (!dataDict.contains(QStringLiteral("ServerID")) || !serverIdCheckbox || serverIdCheckbox->isChecked()) return;
  serverIdEdit->setText(dataDict.value(QStringLiteral("ServerID")));
}

// Checks and suggestions.

bool WorkspaceDialog::nameOkayToUse() {
  // More than a test: a name that passes is written back to the field and stored in the client
  // together with the current mapping. The tree is told the name before view() reads the lines
  // back from it. A name that fails leaves field and client as they were.
  QString name = nameEdit->text();
  if (name == Op::Configuration::UnsetClient()) {
    PMessageBox::plainWarning(
        this, Platform::ApplicationName(),
        Tr("'%1' is a reserved Vostrell workspace name, and considered invalid by Vostrell.").arg(name));
    return false;
  }
  if (!Gui::FormWidget::ValidateID(name, Obj::CLIENT)) return false;
  nameEdit->setText(name);
  if (client) client->setValue("Client", name);
  mappingView->setClientName(name);
  if (client) client->setValue("View", view());
  return true;
}

bool WorkspaceDialog::rootOkayToUse() {
  const QString root = rootEdit->text();
  const QDir dir(root);
  // A root that does not exist yet or is an empty folder passes without a question. Hidden and
  // system entries count, so a folder holding nothing but a dot file is not empty.
  if (!dir.exists() || dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
    return true;
  PMessageBox box(QMessageBox::Question, Platform::ApplicationName(),
                  Tr("A folder named \"%1\" already exists.\nDo you want to choose a different location for the "
                     "workspace?",
                     "%1=workspace location")
                      .arg(root),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Yes);
  // Yes means the user wants another location, so it returns false and createNewClient stops with
  // the dialog still open. Any other answer accepts the existing folder.
  return box.exec() != QMessageBox::Yes;
}

QString WorkspaceDialog::BuildRootPath(const QString& root) {
  QString result;
  if (!root.isEmpty()) result = Core::Path::ToParentLocalPath(QDir::toNativeSeparators(root));
  // Reached when there is no current root, and also when the given root yields no parent.
  if (result.isEmpty())
    result = Tr("%1/Vostrell", "%1=home").arg(QDir::toNativeSeparators(QDir(QDir::homePath()).absolutePath()));
  return result;
}

void WorkspaceDialog::generateClientName() {
  const QString user = stash->context()->configuration().user();
  // The creator works on after this method returns. As a child of the dialog it goes when the
  // dialog does; otherwise newClientCreated deletes it.
  auto* creator = new Gui::NewClientCreator(stash, Ptr<Obj::Form>(), false);
  creator->setParent(this);
  connect(creator, &Gui::NewClientCreator::formCreated, this, &WorkspaceDialog::newClientCreated);
  creator->generateClientName(user, stream, false);
}

void WorkspaceDialog::editExistingClient() {
  auto* agent = new Obj::FormEditAgent(stash);
  agent->setForm(Ptr<Obj::Form>(client.get()));
  agent->setAllowAdminEdit(true);
  connect(agent, &Obj::FormEditAgent::done, this, &WorkspaceDialog::handleClientSaved);
  agent->run();
}

void WorkspaceDialog::handleClientSaved(bool success) {
  // A failed save changes nothing here: the set stays filled and the dialog open, so the user can
  // correct the fields and save again.
  if (!success) return;
  if (closeAfterSave) {
    QTimer::singleShot(0, this, &WorkspaceDialog::delayedAccept);
    return;
  }
  changedWidgets.clear();
  checkChanged();
  // After Apply the saved form takes the place of the old client, and the field tests compare with
  // it from then on.
  if (auto* agent = qobject_cast<Obj::FormEditAgent*>(sender()))
    if (auto* saved = qobject_cast<Obj::Client*>(agent->form().get())) client = Ptr<Obj::Client>(saved);
}

QString WorkspaceDialog::CreateErrorMessage(Ptr<Obj::Form> form, const Op::Message& message) {
  // A form without an update value counts as new. A new form and no error give an empty text,
  // which formCreated takes as success. A form that has one gives "already exists" even if the
  // server sent no error, so the user learns that the name is taken.
  const bool isNew = !form || form->update().isEmpty();
  const bool noMessage = message.formatted().isEmpty();
  if (isNew && noMessage) return QString();
  // The name is in use for another kind of object, and the server's arguments say which; this gets
  // a text of its own in place of the general one.
  if (message.checkId(MsgDm::WrongDomain)) {
    const QHash<QString, QString> args = message.args();
    const QString name = args.value(QStringLiteral("name"));
    return Tr("Unable to create a workspace named \"%1\", because\"%2\" is already in use as a name for a %3.")
        .arg(name, name, args.value(QStringLiteral("type")));
  }
  const QString formName = form ? form->name() : QString();
  QString text = Tr("Unable to create a workspace named '%1'.\n").arg(formName);
  if (!noMessage) text += message.formatted();
  if (!isNew) text += Tr("Workspace '%1' already exists.").arg(formName);
  return text;
}

void WorkspaceDialog::delayedAccept() {
  // Hidden at once, so the user sees the dialog go, but accepted only when the context has no more
  // work; until then it asks again every 50 ms. delayedReject does the same for leaving without a
  // result.
  hide();
  if (stash->context()->isBusy()) {
    QTimer::singleShot(50, this, &WorkspaceDialog::delayedAccept);
    return;
  }
  accept();
}

void WorkspaceDialog::delayedReject() {
  hide();
  if (stash->context()->isBusy()) {
    QTimer::singleShot(50, this, &WorkspaceDialog::delayedReject);
    return;
  }
  reject();
}

// Saving and leaving.

bool WorkspaceDialog::isNewMode() const { return action == New_Workspace || action == New_Named_Workspace; }

void WorkspaceDialog::okClicked() {
  // In the new modes the field tests are not connected and the set says nothing, so OK always
  // saves there. When editing with an empty set the dialog closes without a call to the server.
  if (!changedWidgets.isEmpty() || isNewMode()) {
    handleSave(true);
    return;
  }
  disableButtons();
  QTimer::singleShot(0, this, &WorkspaceDialog::delayedAccept);
}

void WorkspaceDialog::applyClicked() { handleSave(false); }

void WorkspaceDialog::checkReject() {
  // The Cancel button, the Escape key and closing the window all come through here. A question is
  // asked only when editing and only while some field differs.
  if (isNewMode() || changedWidgets.isEmpty()) {
    disableButtons();
    QTimer::singleShot(0, this, &WorkspaceDialog::delayedReject);
    return;
  }
  promptForSave();
}

void WorkspaceDialog::closeEvent(QCloseEvent* event) {
  // Closing here would drop the edits on the prompt's Cancel and leave a
  // save the prompt started without its window.
  event->ignore();
  checkReject();
}

void WorkspaceDialog::keyPressEvent(QKeyEvent* event) {
  // QDialog would answer Escape with reject at once and skip the question about unsaved changes.
  // With a modifier held the key goes the usual way.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    checkReject();
    return;
  }
  QDialog::keyPressEvent(event);
}

void WorkspaceDialog::promptForSave() {
  QString name = client ? client->name() : QString();
  if (name.isEmpty() || name == QLatin1String(Obj::NEW_FORM_VALUE)) name = Tr("New");
  const QString caption = Gui::Form::FormCaption(Obj::CLIENT, name);
  PMessageBox box(QMessageBox::Warning, caption, Tr("Do you want to save changes to %1?").arg(caption),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this,
                  DialogUtil::MessageWindowFlags());
  box.setObjectName(QStringLiteral("closePrompt"));
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::WindowModal);
  box.setWindowFlags(DialogUtil::MessageWindowFlags());
  box.button(QMessageBox::Save)->setText(Tr("&Save"));
  box.button(QMessageBox::Discard)->setText(Tr("&Don't Save"));
  const int answer = box.exec();
  // Save leaves the dialog open until the agent reports success, so a refused save loses nothing.
  // Discard closes at once. Cancel matches neither branch, and the edits stay.
  if (answer == QMessageBox::Save)
    handleSave(true);
  else if (answer == QMessageBox::Discard)
    reject();
}

void WorkspaceDialog::handleSave(bool close) {
  // Kept in a member because the save ends later, in handleClientSaved, which reads it to choose
  // between closing and staying open.
  closeAfterSave = close;
  if (!client) return;
  bool lookup = false;
  switch (action) {
    case New_Workspace:
      lookup = true;
      break;
    case New_Named_Workspace:
      // The field tests are not connected in this mode, so the text itself is compared with the
      // client's owner. The edit actions can go by the set, which spares a lookup when the owner
      // is as stored.
      lookup = ownerEdit->text() != client->owner() || changedWidgets.contains(ownerEdit);
      break;
    case Edit_Workspace:
    case Edit_Workspace_View:
      lookup = changedWidgets.contains(ownerEdit);
      break;
  }
  if (lookup)
    verifyOwner(ownerEdit->text());
  else
    handleSave2();
}

// The answer comes later: "verifyOwner" is the first part of the names of verifyOwnerMessage and
// verifyOwnerDone, which must be renamed along with it. The standard error dialog is held back
// because verifyOwnerMessage puts its own question about an unknown user.
void WorkspaceDialog::verifyOwner(const QString& owner) {
  Op::Operation* op = Op::Operation::Create(Op::OP_USERS);
  op->setIsTagged(true);
  op->setSuppressErrorDialog(true);
  op->addArg(owner);
  op->addListener(this, "verifyOwner");
  stash->context()->scheduleTask(op);
}

void WorkspaceDialog::verifyOwnerMessage(const Op::Operation&, const Op::Message& message) {
  if (!message.isBad() || !message.checkId(MsgDm::ExUSER)) return;
  // The owner field is on the advanced tab, at index 1, so the user sees the name in question
  // behind the prompt.
  tabWidget->setCurrentIndex(1);
  ownerPromptOpen = true;
  PMessageBox box(QMessageBox::Warning, Platform::ApplicationName(),
                  Tr("This user does not exist:\n") + ownerEdit->text() + Tr("\n\nContinue with saving workspace?"),
                  QMessageBox::Save | QMessageBox::Cancel, this, DialogUtil::MessageWindowFlags());
  box.setObjectName(QStringLiteral("ownerPrompt"));
  // The text holds what the user typed.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::WindowModal);
  box.setWindowFlags(DialogUtil::MessageWindowFlags());
  box.button(QMessageBox::Cancel)->setText(Tr("&Save Workspace"));
  box.button(QMessageBox::Save)->setText(Tr("&Cancel"));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  if (box.exec() == QMessageBox::Save) {
    ownerEdit->setText(client ? client->owner() : QString());
  } else if (isNewMode()) {
    setDontAllowSwitch();
  }
  ownerPromptOpen = false;
  if (ownerWait) ownerWait->quit();
}

void WorkspaceDialog::verifyOwnerDone(const Op::Operation&) {
  if (ownerPromptOpen) {
    // The lookup may end while its question is still open.
    QEventLoop loop;
    ownerWait = &loop;
    loop.exec();
    ownerWait = nullptr;
  }
  handleSave2();
}

void WorkspaceDialog::handleSave2() {
  if (!client) return;
  // Must come first: editExistingClient hands this very client to its agent, and createNewClient
  // takes its values from it through fieldsForOverride.
  populateClientForSave();
  if (isNewMode())
    createNewClient();
  else
    editExistingClient();
}

void WorkspaceDialog::populateClientForSave() {
  client->setValue("Client", nameEdit->text());
  client->setValue("Root", rootEdit->text());
  client->setValue("Stream", streamCombo->streamFromText());
  client->setValue("View", view());
  client->setValue("Owner", ownerEdit->text());
  client->setValue("Description", descriptionEdit->toPlainText());
  client->setValue("Host", hostEdit->text());
  client->setValue("AltRoots", altRootsEdit->toPlainText().split(QLatin1Char('\n')));
  client->setValue("StreamAtChange", streamAtChangeEdit->text());
  if (serverIdCheckbox)
    client->setValue("ServerID", serverIdCheckbox->isChecked() ? serverIdEdit->text() : QString());

  const std::pair<QCheckBox*, const char*> options[] = {
      {lockedCheckbox, "locked"},   {allwriteCheckbox, "allwrite"}, {clobberCheckbox, "clobber"},
      {compressCheckbox, "compress"}, {modtimeCheckbox, "modtime"},   {rmdirCheckbox, "rmdir"}};
  QStringList words;
  for (const auto& o : options) {
    const QString word = QLatin1String(o.second);
    // Both states are written out, so each option is stated in the line: with only allwrite ticked
    // it reads "unlocked allwrite noclobber nocompress nomodtime normdir". Of these words only
    // locked is negated with "un".
    words << (o.first->isChecked() ? word : (word == QLatin1String("locked") ? QStringLiteral("un") : QStringLiteral("no")) + word);
  }
  QString line = words.join(QLatin1Char(' '));
  // Options that have no checkbox were given to the additional fields widget and are joined to the
  // same line here. That is why the loop at the end skips Options: it would overwrite the line
  // with the extra part alone.
  if (additionalFieldsWidget && additionalFieldNames.contains(QStringLiteral("Options"))) {
    const QStringList more = additionalFieldsWidget->getData(QStringLiteral("Options"));
    if (!more.isEmpty()) line += QLatin1Char(' ') + more.first();
  }
  client->setValue("Options", line);

  static const char* const kSubmitWords[] = {"submitunchanged", "leaveunchanged", "revertunchanged"};
  const int submit = submitOptionsCombo->currentIndex();
  // Row 1 with the reopen box ticked gives "leaveunchanged+reopen".
  QString submitLine = submit >= 0 && submit < 3 ? QLatin1String(kSubmitWords[submit]) : QString();
  if (reopenCheckbox->isChecked()) submitLine += QStringLiteral("+reopen");
  client->setValue("SubmitOptions", submitLine);

  const int lineEnd = lineEndCombo->currentIndex();
  client->setValue("LineEnd", lineEnd >= 0 && lineEnd < 5 ? QLatin1String(kLineEndWords[lineEnd]) : QString());

  if (!additionalFieldsWidget) return;
  for (const QString& name : additionalFieldNames) {
    if (name == QLatin1String("Options")) continue;
    const QStringList values = additionalFieldsWidget->getData(name);
    client->setValue(name, values.isEmpty() ? QString() : values.first());
  }
}

QHash<QString, QVariant> WorkspaceDialog::fieldsForOverride() const {
  // Reads the client and not the widgets, so populateClientForSave must have run before. The extra
  // options are already part of the Options value, hence the test in the second loop.
  QHash<QString, QVariant> fields;
  for (const char* name : {"Client", "Root", "Stream", "View", "Owner", "Description", "Host", "AltRoots", "Options",
                           "SubmitOptions", "LineEnd"})
    fields.insert(QLatin1String(name), client->value(name));
  for (const QString& name : additionalFieldNames)
    if (name != QLatin1String("Options")) fields.insert(name, client->value(name));
  return fields;
}

void WorkspaceDialog::createNewClient() {
  // Both checks stand before the wait cursor is set, since a refusal returns from here and it is
  // formCreated that takes the cursor off again. The name comes first, so a bad one is reported
  // before the user is asked about the folder.
  if (!nameOkayToUse() || !rootOkayToUse()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto* agent = new Obj::NewFormAgent(stash, Obj::CLIENT);
  agent->setName(nameEdit->text().trimmed());
  agent->setOverriddenValues(fieldsForOverride());
  agent->setSuppressErrorDialog(true);
  connect(agent, &Obj::Agent::message, this, &WorkspaceDialog::message);
  connect(agent, &Obj::AgentSingleShot::done, this, &WorkspaceDialog::formCreated);
  // Emptied before the agent runs, so that an error from an earlier attempt is not taken for one
  // of this attempt.
  lastErrorMessage = Op::Message();
  agent->run();
}

void WorkspaceDialog::message(const Op::Message& m, const Op::Operation*) {
  // Keeps the latest bad message; warnings and plain information are passed over. The agent shows
  // no error dialog of its own, so this is what formCreated has to report.
  if (m.isBad()) lastErrorMessage = m;
}

void WorkspaceDialog::formCreated(bool) {
  auto* agent = qobject_cast<Obj::NewFormAgent*>(sender());
  if (!agent) return;
  const Ptr<Obj::Form> form = agent->fetchedForm();
  // The signal's own flag is not used: the outcome is read from the fetched form and the last
  // error, and an empty text means success. On failure the warning is shown and the dialog stays
  // open for another try.
  const QString text = CreateErrorMessage(form, lastErrorMessage);
  // Restored before the warning opens, or the user would face it with the wait cursor.
  QApplication::restoreOverrideCursor();
  if (!text.isEmpty()) {
    PMessageBox::plainWarning(this, Platform::ApplicationName(), text);
    return;
  }
  client = Ptr<Obj::Client>(qobject_cast<Obj::Client*>(form.get()));
  if (client) QTimer::singleShot(0, this, &WorkspaceDialog::delayedAccept);
}

void WorkspaceDialog::helpClicked() {
  // The button sends the dialog an F1 key press, so whatever answers that key answers the button
  // as well.
  QKeyEvent event(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier, QString());
  event.setAccepted(false);
  QCoreApplication::sendEvent(this, &event);
}

void WorkspaceDialog::browseForRoot() {
  // Opens one level above the root in the field, so that the folder itself can be seen and picked.
  // If that place does not exist, an empty path leaves the choice of the starting folder to the
  // file dialog.
  QDir start(rootEdit->text() + QDir::separator() + QStringLiteral(".."));
  QFileDialog dialog(this, Tr("Select Root Folder"), start.exists() ? start.absolutePath() : QString());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  connect(&dialog, &QFileDialog::fileSelected, this, &WorkspaceDialog::rootDirPicked);
  dialog.exec();
}

void WorkspaceDialog::rootDirPicked(const QString& path) {
  if (!path.isEmpty()) rootEdit->setText(path);
}

void WorkspaceDialog::handleSwitchCheckbox(int state) {
  // Getting the revisions is offered only together with the switch. Without it the sync box is
  // cleared too, so needsWorkspaceSync cannot answer true for a box the user can no longer change.
  if (state == Qt::Checked) {
    syncCheckbox->setEnabled(true);
  } else {
    syncCheckbox->setChecked(false);
    syncCheckbox->setEnabled(false);
  }
}
