// One side of the diff chooser: a path (typed, dropped, picked or filled in
// from the command's objects) and which version of it takes part: the
// workspace file on disk, the latest or the have revision, or a revision
// named in an option stack. The side looks at the object behind the path to
// enable the choices that fit and suggest one, keeps the user's own recent
// choices first (remembered per side in the settings), and builds the
// side's diff query. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_UIDIFFPATHSPEC_H
#define QX_DESKTOP_WINDOWS_DIFF_UIDIFFPATHSPEC_H

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

// The stash comes first: the object headers hold guarded pointers to one.
#include "desktop/obj/stash.h"
// clang-format off
#include "desktop/agents/diffquery.h"
#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringtable.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/filespeclimit.h"
#include "desktop/widgets/uicombooptions.h"
// clang-format on

class QButtonGroup;
class QRadioButton;
namespace Obj {
class PathValidateAgent;
}
class UIDiffDialog;
class UILineEdit;

namespace Shell {
class Workspace;
}

// The texts of one side.
struct DiffDialogSpec {
  QString pathLabel;
  // Its first occurrence in pathLabel gets the mnemonic.
  QString pathShortcut;
  QString browseLabel;
  QString workspaceLabel;
  QString latestLabel;
  QString haveLabel;
  QString specifyLabel;
  QString optionsBrowseLabel;
};

class UIDiffPathSpec : public QWidget {
  Q_OBJECT
 public:
  // The radios' ids, stored in the settings as words.
  enum Type { Workspace = 0, Latest = 1, Have = 2, Other = 3, NoType = 4 };

  UIDiffPathSpec(Shell::Workspace* workspace, UIDiffDialog* dialog, DiffDialogSpec spec, int index);
  ~UIDiffPathSpec() override;

  UILineEdit* pathEdit() const { return mEdit; }
  UIComboOptions* optionsSpecifier() const { return mOptions; }
  QString pathInput() const;
  void setEditText(const QString& text);
  void setObject(const Ptr<Obj::Object>& object);
  // -1 when none is selected.
  Type selectedRadio() const;
  void reset();
  void setLatest();
  void setWorkspace();
  // Null when the side cannot be diffed; errorText() says why.
  Obj::DiffQuery* getQuery();
  QString errorText() const { return mErrorText; }
  int index() const { return mIndex; }
  QList<Type> radioHistory() const { return mRadioHistory; }
  QList<Type> suggestedRadios() const { return mSuggestedRadios; }
  QRadioButton* radio(Type type) const;

  static Obj::DiffQuery* CreateQuery(const Ptr<Obj::Object>& object, const QString& path, Obj::Stash* stash,
                                     Type type, const Op::FileSpecLimit& limit, QString& error);
  static void MoveRadioToFront(Type type, QList<Type>& list);
  // The settings keys of a side.
  static QString RadioHistoryKey(int index);
  static QString SpecifyOptionsKey(int index);

 signals:
  void textChanged(const QString& text);

 public slots:
  void browse();
  void handlePathDropped(const QString& path);
  void handleTextChanged(const QString& text);
  void pathValidated(bool success, const Obj::Agent& agent);
  void objectUpdated();
  void buttonGroupClicked(int id);

 private:
  void createUI();
  void updateState();
  void updateStateForFile();
  void updateStateForRevision();
  void updateStateForChange();
  void updateStateForLabel();
  void updateStateForDirectory();
  void validateDirectory();
  void startValidation(bool directory);
  void suggestRadio(Type a, Type b = NoType, Type c = NoType, Type d = NoType);
  void selectGoodRadio();
  bool selectFirstEnabledRadio(const QList<Type>& list);
  void setButtonEnabledState(unsigned mask, bool enabled);
  void setHaveNoRevisionText();
  bool connected() const;

  Shell::Workspace* mWorkspace;
  UIDiffDialog* mDialog;
  bool mTyped = false;
  int mInputSource = 0;
  UILineEdit* mEdit = nullptr;
  Obj::ObjectType mObjectKind = Obj::UNKNOWN;
  QButtonGroup* mGroup = nullptr;
  QRadioButton* mWorkspaceRadio = nullptr;
  QRadioButton* mLatestRadio = nullptr;
  QRadioButton* mHaveRadio = nullptr;
  QRadioButton* mSpecifyRadio = nullptr;
  UIComboOptions* mOptions = nullptr;
  Ptr<Obj::Object> mObject;
  DiffDialogSpec mSpec;
  QString mErrorText;
  bool mDirectoryMapped = false;
  bool mValidationStarted = false;
  // The path checks this side started; one still running when the side
  // goes is deleted with it, as its agency would keep it for ever.
  QList<QPointer<Obj::PathValidateAgent>> mChecks;
  QList<Type> mRadioHistory;
  QList<Type> mSuggestedRadios;
  int mIndex;
};

class DiffButtonStringTable : public StringTableT<UIDiffPathSpec::Type> {
 public:
  void init() override;
};

class UIComboOptionsStringTable : public StringTableT<UIComboOptions::IndexType> {
 public:
  void init() override;
};

extern DiffButtonStringTable sDiffButtonStringTable;
extern UIComboOptionsStringTable sUIComboOptionsStringTable;

#endif
