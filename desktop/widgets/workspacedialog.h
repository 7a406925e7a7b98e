// The window in which the user creates a client workspace spec or edits an
// existing one: a basic tab (name, root, stream, mappings) and an advanced
// tab (owner, options, line ends, submit options and the spec's other
// fields). Every edit is compared with the spec as loaded; Apply is enabled
// exactly while something differs. Owned by its parent (or deleted on
// close by the caller); writes its settings when destroyed. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_WORKSPACEDIALOG_H
#define QX_DESKTOP_WIDGETS_WORKSPACEDIALOG_H

#include <QDialog>
#include <QHash>
#include <QVariant>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/gui/formwidget.h"
#include "desktop/obj/client.h"
#include "desktop/obj/stream.h"
#include "desktop/op/formdesc.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"
#include "desktop/widgets/uistreamcombobox.h"

class DisclosureTriangle;
class QCloseEvent;
class QEventLoop;
class DisplayLabel;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTextEdit;
class QToolButton;
class UILineEdit;

namespace Gui {
class MappingView;
}
namespace Obj {
class Form;
class Stash;
}
namespace Shell {
class Workspace;
}

class WorkspaceDialog : public QDialog {
  Q_OBJECT
 public:
  enum Workspace_Action { New_Workspace = 1, New_Named_Workspace = 2, Edit_Workspace = 3, Edit_Workspace_View = 4 };

  WorkspaceDialog(Obj::Stash* stash, Shell::Workspace* workspace, Workspace_Action action, QWidget* parent,
                  Ptr<Obj::Client> client = Ptr<Obj::Client>(), Ptr<Obj::Stream> stream = Ptr<Obj::Stream>());
  ~WorkspaceDialog() override;

  QString clientName() const;
  void setDontAllowSwitch();
  void setForceAutoSwitch();
  bool needsWorkspaceSwitch() const;
  bool needsWorkspaceSync() const;
  // Adds mapping lines for the files and folders; needs the dialog's
  // workspace.
  void appendToView(const QVector<Ptr<Obj::Object>>& objects);

  static QString BuildRootPath(const QString& root);
  // The number (from 1) of the first view line that is not two paths; 0
  // when every line is. Blank lines are skipped.
  static int FirstBadViewLine(const QString& text);
  static QString CreateErrorMessage(Ptr<Obj::Form> form, const Op::Message& message);

  // The current view lines: the tree's while it shows, else the text's.
  QStringList view() const;
  bool nameOkayToUse();
  bool rootOkayToUse();

  Workspace_Action workspaceAction() const { return action; }
  Ptr<Obj::Client> clientForm() const { return client; }
  int protocolLevel() const { return serverVersion; }
  const QSet<QWidget*>& changed() const { return changedWidgets; }
  QSet<QString> additionalFields() const { return additionalFieldNames; }
  QSet<QString> handledFields() const { return handledNames; }
  QPushButton* button(int standardButton) const;

 signals:
  void initComplete();

 public slots:
  void init();

 protected:
  // The close button asks as Cancel does; only a finished answer closes.
  void closeEvent(QCloseEvent* event) override;
  // Escape asks as the close button does instead of dropping the edits.
  void keyPressEvent(QKeyEvent* event) override;

 private slots:
  void okClicked();
  void applyClicked();
  void handleSave(bool close);
  void verifyOwnerMessage(const Op::Operation& operation, const Op::Message& message);
  void verifyOwnerDone(const Op::Operation& operation);
  void message(const Op::Message& message, const Op::Operation* operation);
  void formCreated(bool success);
  void initStream();
  void basicAdvChanged(int index);
  void viewTriangleClicked();
  void viewStackSwitched();
  void streamListUpdated();
  void checkReject();
  void helpClicked();
  void newClientCreated(bool success);
  void workspaceNameEdited(const QString& name);
  void handleClientSaved(bool success);
  void delayedAccept();
  void delayedReject();
  void disableButtons();
  void streamChanged(UIStreamComboBox::ValidationResult result);
  void streamEdited();
  void clientViewTaggedData(const Op::Operation& operation, const Op::TagDict& dataDict);
  void browseForRoot();
  void rootDirPicked(const QString& path);
  void streamSelected(Ptr<Obj::Stream> stream);
  void validateTextView(int id);
  void addLineClicked();
  void delLineClicked();
  void clearLineClicked();
  void browseForStream();
  void handleSelectedStream(Obj::Form** forms, int count);
  void handleSwitchCheckbox(int state);
  void testWorkspaceRoot(const QString& text);
  void testStream();
  void testView();
  void testOwner(const QString& text);
  void testLockedCheckbox(bool checked);
  void testHost(const QString& text);
  void testAltRoots();
  void testDescription();
  void testSubmitBehavior(int index);
  void testReopen(bool checked);
  void testLineEndings(int index);
  void testAllwrite(bool checked);
  void testClobber(bool checked);
  void testCompress(bool checked);
  void testModtime(bool checked);
  void testRmdir(bool checked);
  void testAtChange(const QString& text);
  void checkServerId(bool checked);
  void testServerId(const QString& text);
  void formWidgetModified(Gui::FormWidget::FieldChanges changes);
  void checkChanged();
  void processInfoTaggedData(const Op::Operation& operation, const Op::TagDict& dataDict);

 private:
  friend class WorkspaceDialogTest;

  QWidget* createBasicTab(Op::FormDesc desc, QSet<QString>& handled);
  QWidget* createAdvancedTab(Op::FormDesc desc, QSet<QString>& handled);
  void initNewWorkspace();
  void hookupConnections();
  void setFields();
  void setClientOptionsFields();
  void setLineEnding();
  void generateClientName();
  void editExistingClient();
  bool isNewMode() const;
  void verifyOwner(const QString& owner);
  void handleSave2();
  void promptForSave();
  void populateClientForSave();
  QHash<QString, QVariant> fieldsForOverride() const;
  void createNewClient();
  void streamIsInvalid();
  void setMappingButtonsVisible(bool visible);
  void mark(QWidget* widget, bool equal);
  void testOption(QCheckBox* box, const char* word);
  QString fieldText(const char* field) const;
  QString currentViewText() const;
  void loadView(const QString& text);

  Obj::Stash* stash;
  Shell::Workspace* workspace;
  Workspace_Action action;
  Ptr<Obj::Client> client;
  Ptr<Obj::Stream> stream;
  QTabWidget* tabWidget = nullptr;
  int serverVersion = 0;
  QLineEdit* nameEdit = nullptr;
  QString lastWorkspaceName;
  UILineEdit* rootEdit = nullptr;
  DisplayLabel* streamLabel = nullptr;
  UIStreamComboBox* streamCombo = nullptr;
  QPushButton* streamBrowseButton = nullptr;
  QLabel* streamAtChangeLabel = nullptr;
  QLineEdit* streamAtChangeEdit = nullptr;
  DisclosureTriangle* viewTriangle = nullptr;
  QWidget* mappingArea = nullptr;
  QLabel* streamMappingNote = nullptr;
  QToolButton* addLineButton = nullptr;
  QToolButton* deleteLineButton = nullptr;
  QToolButton* clearLineButton = nullptr;
  QToolButton* treeButton = nullptr;
  QToolButton* textButton = nullptr;
  Gui::MappingView* mappingView = nullptr;
  QTextEdit* textView = nullptr;
  QCheckBox* switchCheckbox = nullptr;
  QCheckBox* syncCheckbox = nullptr;
  QStackedWidget* viewStack = nullptr;
  UILineEdit* ownerEdit = nullptr;
  QCheckBox* lockedCheckbox = nullptr;
  QTextEdit* descriptionEdit = nullptr;
  QLineEdit* hostEdit = nullptr;
  QTextEdit* altRootsEdit = nullptr;
  QComboBox* submitOptionsCombo = nullptr;
  QCheckBox* reopenCheckbox = nullptr;
  QComboBox* lineEndCombo = nullptr;
  QCheckBox* allwriteCheckbox = nullptr;
  QCheckBox* clobberCheckbox = nullptr;
  QCheckBox* compressCheckbox = nullptr;
  QCheckBox* modtimeCheckbox = nullptr;
  QCheckBox* rmdirCheckbox = nullptr;
  QCheckBox* serverIdCheckbox = nullptr;
  QLineEdit* serverIdEdit = nullptr;
  Gui::FormWidget* additionalFieldsWidget = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
  QSet<QWidget*> changedWidgets;
  Op::Message lastErrorMessage;
  bool closeAfterSave = false;
  bool ownerPromptOpen = false;
  // The wait of a finished owner lookup for its open question.
  QEventLoop* ownerWait = nullptr;
  bool carryingView = false;
  QSet<QString> additionalFieldNames;
  QSet<QString> handledNames;
};

#endif
