// FileModel: a flat list of depot files known first by path only. Each path
// enters as a light text row answering its name, folder and kind from the
// path; when a view paints the row (FetchObjectRole) it becomes the store's
// file object in place, which fetches its state. Bulk additions serve the
// event loop every 50 ms. SpecFileModel fills one from a change's file list
// or, for a label, from the fstat revision agent, within the store's file
// limit, and emits done() when the list is complete. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_FILEMODEL_H
#define QX_DESKTOP_AGENTS_FILEMODEL_H

#include <QString>
#include <QStringList>

#include "desktop/core/util/processeventstimer.h"
#include "desktop/core/util/ptr.h"
#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/form.h"

namespace Obj {

// The dynamic property that marks the message row of a list over the limit.
extern const char* const MaxFilesMessage;

// No meta-object of its own.
class FileModel : public BaseObjectModel {
 public:
  // Event passes of a long addition are at least this far apart.
  static const int kEventPassMs = 50;

  FileModel(Stash* stash, QObject* parent = nullptr);

  void addFiles(const QStringList& paths);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  using BaseObjectModel::index;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 protected:
  bool isEmptyMessageRow(int row) const;
  // Serves the event loop when the last pass is kEventPassMs ago; one
  // clock for every loop, so loops run one after another do not add up.
  void passEvents();

 private:
  ProcessEventsTimer passTimer;
};

class SpecFileModel : public FileModel {
  Q_OBJECT
 public:
  SpecFileModel(Stash* stash, QObject* parent = nullptr);

  // "%1" is the number of files.
  void setMaxFilesText(const QString& text) { maxFilesText = text; }
  Ptr<Form> form() const { return mForm; }
  bool fetchingFiles() const { return mFetchingFiles; }
  QStringList files() const { return mFiles; }

  void setForm(Ptr<Form> form);
  void fetchFiles();
  void addFilesFromRevs(const QStringList& revs);

  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void done();

 private slots:
  void changelistUpdated();
  void appendText(const QString& path, const QString& revision, int action);
  void finishList();

 private:
  bool isOnlyMessageRow(const QModelIndex& index) const;

  QString maxFilesText;
  Ptr<Form> mForm;
  bool mFetchingFiles = false;
  QStringList mFiles;
};

}  // namespace Obj

#endif
