// The sandbox wizard of qxsandbox-config: five pages through which a user
// creates a sandbox or edits one the broker lists. The program's arguments
// choose how it starts (create, create for a given central server, edit a
// given sandbox) and on which page it opens; it walks there itself through
// every earlier page's validatePage. The pages reach the wizard only
// through the provider interfaces. Finish turns the pages' values into
// broker and server steps with their rollback and runs them in the step
// dialog, which then holds the new sandbox's connection. GUI thread only;
// the wizard owns its pages and, after Finish, the step dialog.

#ifndef QX_DESKTOP_SANDBOXCONFIG_UISANDBOXCONFIGURATIONWIZARD_H
#define QX_DESKTOP_SANDBOXCONFIG_UISANDBOXCONFIGURATIONWIZARD_H

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QWizard>
#include <memory>

#include "desktop/op/configuration.h"
#include "desktop/sandboxconfig/sandboxactionpage.h"
#include "desktop/sandboxconfig/sandboxwizardproviders.h"
#include "desktop/sandboxconfig/setuprecord.h"

class QCloseEvent;
class QKeyEvent;
class SandboxCentralServerPage;
class SandboxPropertiesPage;
class SandboxReplicationPage;
class SandboxSummaryPage;
class UISandboxConfigExecuteDialog;

class UISandboxConfigurationWizard : public QWizard,
                                     public ISandboxActionOutputProvider,
                                     public ISandboxCentralServerIOProvider,
                                     public ISandboxPropertiesInputProvider,
                                     public ISandboxReplicationInputProvider,
                                     public ISandboxSummaryInputProvider {
  Q_OBJECT

 public:
  // 0 runs the steps on Finish; anything else makes Finish only accept.
  typedef int EExecutionOption;
  enum PageId { ActionPageId = 0, CentralServerPageId = 1, ReplicationPageId = 2, PropertiesPageId = 3,
                SummaryPageId = 4 };

  // The host a new sandbox's central server is proposed on (port 1666).
  static const QString defaultCentralHost;

  // What Finish's steps are made of, as read from the pages.
  struct StepValues {
    SandboxActionPage::EAction action = SandboxActionPage::eCreate;
    QString depot = QStringLiteral("remote");
    bool linked = false;
    QString centralUser, centralHost, centralPort, stream;
    // The user's workspace on the central server, empty for a stream.
    QString centralWorkspace;
    QString port, user, workspace, location, charset;
    // An empty string for "never", hours as text, invalid for a custom one.
    QVariant interval;
    QStringList paths;
    // The files a path leaves out (unescaped), by path.
    QMap<QString, QStringList> leftOut;
    // Paths the count found no files under: copying them would only warn.
    QStringList pathsWithoutFiles;
    // Negative when the count is unknown.
    int files = 0;
    bool hasCentralServer = false;
    // False for a linked sandbox that no copy has reached: its copies then
    // run as for a new one, the remote excepted.
    bool mirrored = true;
  };
  // The steps run in order, and the rollback steps that undo a new sandbox.
  static void BuildCommands(const StepValues& values, QList<QStringList>& steps,
                            QList<QStringList>& rollbackSteps);

  // A "qx" step of the sandbox at port, as its user (and workspace when
  // client is given).
  static QStringList SandboxStep(const QString& label, const QString& port, const QString& user,
                                 const QString& client, const QString& charset, const QString& command,
                                 const QStringList& args);
  // The copy that fills the local stream from the mirror.
  static QStringList LocalCopyStep(const QString& port, const QString& user, const QString& client,
                                   const QString& charset);

  // The record of a run of steps on the sandbox at root: the folder of
  // each copy step is the one of paths its label names.
  static SetupRecord RecordOf(const QString& root, const QList<QStringList>& steps, const QStringList& paths);

  // The file count the steps go by: the one shown, or unknown (-1) while
  // the agent still counts, since what it shows so far is no known 0.
  static int StepFileCount(int shown, const TempFileSizesAgent* agent);

  // The page after current by the flow rules; defaultNext is QWizard's.
  // An edited sandbox linked but not mirrored goes by the central server
  // page, where its workspace or stream is picked again.
  static int NextPage(int current, SandboxActionPage::EAction action, bool hasCentralServer,
                      bool hasLocalChanges, bool linked, int defaultNext, bool mirrored = true);

  explicit UISandboxConfigurationWizard(EExecutionOption option, QWidget* parent = nullptr);
  ~UISandboxConfigurationWizard() override;

  static QString whatAmI();
  static Qt::Alignment labelAlignment() { return Qt::AlignRight; }
  static void version();
  // Of the images the wizard shows, those neither a registered file nor
  // the compiled-in ones hold.
  static QStringList MissingImages(const QStringList& names = ShownImages());
  static QStringList ShownImages();

  int nextId() const override;
  bool validateCurrentPage() override;

  QString getSandboxServerPort() const;
  QString getCharset() const;
  StepValues stepValues();
  void getCommands(QList<QStringList>& steps, QList<QStringList>& rollbackSteps);
  // The new sandbox's port, user, workspace and charset, once the steps ran.
  bool getSandboxConfig(Op::Configuration& configuration, QString& error);

  // Sizes the window for its largest page within the screen's available
  // area, leaving room for the frame the window manager adds, and centres
  // it there: shown once, it keeps its place as the pages change.
  void fitToScreen();
  // That area for the window itself, without the frame.
  QRect screenArea() const;

  // The page the wizard is to open on; -1 once reached.
  int startPage() const { return startPageId; }

  // ISandboxActionOutputProvider
  bool settleSetUp(const SandboxInfo& sandbox, QString& error) override;
  bool brokerPortTaken(SandboxInfo& sandbox, const QString& said, QString& error) override;
  QString sandboxUser() const override { return editedSandboxUser; }
  bool updateSandboxCentralServer(const RemoteServer* remote, bool hasChanges, QString& error) override;
  bool centralServerUnanswered() const override;
  bool resetReplication() override;
  bool updateReplication(const SandboxInfo& sandbox, const QString& branchName, QString& error) override;
  bool resetProperties() override;
  bool updateProperties(const SandboxInfo& sandbox, QString& error) override;
  // ISandboxCentralServerIOProvider
  bool updateReplication(const QStringList& paths, ReplicationViewModes::EViewMode mode) override;
  bool isCentralServerEditable() const override;
  bool isCentralServerFixed() const override;
  bool isExistingSandbox() const override;
  bool updateCharset(const QString& charset) override;
  // ISandboxPropertiesInputProvider
  bool isPropertiesEditable() override;
  bool isLinkedToCentralServer(QString& user, QString& workspace) override;
  bool isCentralServerUnicode() override;
  // ISandboxReplicationInputProvider
  std::shared_ptr<Shell::Workspace> getWorkspace() override;
  QString getStreamName() override;
  // ISandboxSummaryInputProvider
  bool isCreatingNewSandbox() override;
  QString getCentralServerStringPresentation() override;
  QString getLocalServerStringPresentation() override;
  QString getSandboxLocation() override;
  QList<QStringList> getCommandList() override;
  std::shared_ptr<TempFileSizesAgent> getFileSizesAgent() override;
  QString getNotReplicatedText() override;

 public slots:
  void accept() override;
  // Also ends every check still waiting on a server.
  void reject() override;
  // False when the wizard cannot start; the reason has been shown.
  bool init(const QStringList& argList);

 protected slots:
  bool init();
  // An empty user is the placeholder "user".
  bool initDefault(const QString& user = QString());
  bool initWithLocal(const QString& host, const QString& port, const QString& user, const QString& location,
                     const QString& charset);
  bool initWithCentral(const QString& host, const QString& port, const QString& user, const QString& client,
                       const QString& stream, const QString& charset);
  void startPageHack();
  void onAbout();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private slots:
  void pageChanged(int id);
  // Gives the page the room its content asks for, within the screen.
  void growForPage();

 private:
  SandboxActionPage::EAction action() const;
  void showStartError(const QString& text);
  void setEarlierControlsVisible(bool visible);
  void startPageReached();
  // Asks to finish or remove a sandbox whose set-up was cut short; false
  // (with an error, or none when it was removed) when it is not edited.
  bool finishHalfMade(const SandboxInfo& sandbox, const QString& user, const QString& client, QString& error);
  // The same for a sandbox linked to its central server that no copy has
  // reached: Finish goes on to the pages that pick what to copy.
  bool finishUnmirrored(const SandboxInfo& sandbox, QString& error);
  // The question of a cut-short set-up; the button the user chose.
  enum class CutAnswer { Finish, Remove, Leave };
  CutAnswer askToFinish(const QString& root, const QString& what);
  // Runs the steps that finish a cut-short set-up, under a record of
  // their own, watching the central server; false with the error when
  // they did not all end.
  bool runFinishing(const SandboxInfo& sandbox, const QList<QStringList>& steps, const QString& charset,
                    const QString& central, QString& error);
  // What makes the local stream and the workspace whole, as far as state
  // tells they are not.
  static QList<QStringList> LocalFinishing(const CopyState& state, const QString& port, const QString& user,
                                           const QString& client, const QString& charset);
  // Removes the sandbox on the user's word and says so; false, with the
  // error when the removal failed.
  bool removeAsked(const SandboxInfo& sandbox, QString& error);
  // Offers to remove a root whose init was cut short, as "delete" does.
  void askToRemoveCutInit(const QString& root);
  // Asks for the port a sandbox is to move to, proposing a free one and
  // refusing one the properties page would refuse; false when cancelled.
  bool askBrokerPort(const SandboxInfo& sandbox, int& port);

  EExecutionOption executionOption;
  int startPageId = 0;
  SandboxActionPage* actionPage = nullptr;
  bool hasCentralServer = false;
  bool hasLocalChanges = false;
  // Of an edited sandbox with a central server: whether a copy reached it.
  bool mirrored = true;
  // The pull schedule an edited sandbox has stored, for the replication
  // page once the central server page has chosen what it shows.
  QString storedInterval;
  // The user an edit was given (-u), whom the sandbox's queries log in as.
  QString editedSandboxUser;
  SandboxCentralServerPage* centralServerPage = nullptr;
  SandboxReplicationPage* replicationPage = nullptr;
  SandboxPropertiesPage* propertiesPage = nullptr;
  SandboxSummaryPage* summaryPage = nullptr;
  UISandboxConfigExecuteDialog* executeDialog = nullptr;
  bool validating = false;
  QPixmap sidePicture;
  QTimer growTimer;
};

#endif
