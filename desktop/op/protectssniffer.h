// Keeps the highest permission of a context's user: from the output of
// "protects -m" and from the permission refusals of any command, announced
// with maxPermChanged; unknown again after a change of port or user. A
// child of its context. GUI thread only.

#ifndef QX_DESKTOP_OP_PROTECTSSNIFFER_H
#define QX_DESKTOP_OP_PROTECTSSNIFFER_H

#include <QMetaType>

#include "desktop/op/message.h"
#include "desktop/op/sniffer.h"
#include "desktop/op/tagdict.h"

namespace Op {

// 3 to 8 grow with the permission; 9 (review) is no stronger than super.
enum MaxPerm {
  MaxPermUnknown = 0,
  MaxPermNone = 1,
  MaxPermEmptyTable = 2,
  MaxPermList = 3,
  MaxPermRead = 4,
  MaxPermOpen = 5,
  MaxPermWrite = 6,
  MaxPermAdmin = 7,
  MaxPermSuper = 8,
  MaxPermReview = 9
};

class ProtectsSniffer : public Sniffer {
  Q_OBJECT
 public:
  explicit ProtectsSniffer(Context* context);

  MaxPerm maximumPermission() const { return perm; }
  void setMaxPerm(MaxPerm value);

 signals:
  void maxPermChanged(Op::MaxPerm value);

 public slots:
  void configurationChanging(const Op::Configuration& newConfiguration,
                             const Op::Configuration& oldConfiguration) override;
  void connectOperation(const Op::Operation& op) override;

 private slots:
  void protectsMessage(const Op::Operation& op, const Op::Message& message);
  void protectsTaggedData(const Op::Operation& op, const Op::TagDict& data);

 private:
  MaxPerm perm = MaxPermUnknown;
};

}  // namespace Op

Q_DECLARE_METATYPE(Op::MaxPerm)

#endif
