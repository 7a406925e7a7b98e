// Keeps a context's client view from the specs of its current workspace:
// it watches every "client -o" of that workspace, builds the view from the
// spec's Root, AltRoots and View fields, announces changes, and turns a
// workspace locked to another host, one without a usable root and an
// unloaded one into messages of the operation that read the spec. After
// the workspace's spec is saved it reads it back with a tagged "client -o".
// A child of its context. GUI thread only.

#ifndef QX_DESKTOP_OP_CLIENTROOTSNIFFER_H
#define QX_DESKTOP_OP_CLIENTROOTSNIFFER_H

#include <QMetaType>
#include <QString>
#include <QStringList>

#include "desktop/op/clientview.h"
#include "desktop/op/message.h"
#include "desktop/op/sniffer.h"
#include "desktop/op/tagdict.h"

namespace Op {

// Tagged field names of a client spec.
extern const QString CLIENT;
extern const QString HOST;
extern const QString ROOT;
extern const QString ALTROOT;
extern const QString VIEW;
extern const QString ISUNLOADED;

// What changed between two client views.
class ClientChangeEvent {
 public:
  ClientChangeEvent() = default;
  ClientChangeEvent(const ClientView& oldView, const ClientView& newView);

  bool clientsDifferent() const { return oldClientName != newClientName; }
  bool rootsDifferent() const { return oldRootDirectory != newRootDirectory; }
  bool viewsDifferent() const { return oldView != newView; }
  bool rootsDifferentAndNeitherEmpty() const {
    return !oldRootDirectory.isEmpty() && !newRootDirectory.isEmpty() && rootsDifferent();
  }
  bool viewsDifferentAndNeitherEmpty() const {
    return !oldView.isEmpty() && !newView.isEmpty() && viewsDifferent();
  }
  bool anyDifference() const { return clientsDifferent() || rootsDifferent() || viewsDifferent(); }

  QString oldClientName;
  QString newClientName;
  QString oldRootDirectory;
  QString newRootDirectory;
  QStringList oldView;
  QStringList newView;
};

class ClientRootSniffer : public Sniffer {
  Q_OBJECT
 public:
  explicit ClientRootSniffer(Context* context);

  ClientView clientView() const { return current; }

 signals:
  void clientChanged(const Op::ClientChangeEvent& event);

 public slots:
  void configurationChanging(const Op::Configuration& newConfiguration,
                             const Op::Configuration& oldConfiguration) override;
  void connectOperation(const Op::Operation& op) override;

 private slots:
  void clientSavedMessage(const Op::Operation& op, const Op::Message& message);
  void onClientUpdatedMessage(const Op::Operation& op, const Op::TagDict& record);

 private:
  ClientView current;
  ClientView previous;
};

}  // namespace Op

Q_DECLARE_METATYPE(Op::ClientChangeEvent)

#endif
