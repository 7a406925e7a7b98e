// getPBField<T>: the first singular field of message type T of any
// request, through reflection; an absent field reads as its default
// instance. ok with out filled; otherwise a current error of notInitialized
// (no message, or a required field incomplete), notFound (no descriptor, or
// no field of that type) or missing (an optional field absent or
// incomplete).

#ifndef QX_DESKTOP_CORE_UTIL_PROTOCOL_BUFFERS_UTIL_H
#define QX_DESKTOP_CORE_UTIL_PROTOCOL_BUFFERS_UTIL_H

#include <memory>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "desktop/core/error/qxerror.h"

#define QX_PB_UTIL_ERROR(code) \
  ::qx::setError((code), __PRETTY_FUNCTION__, "core/util/protocol_buffers_util", QX_ERROR_STR(__LINE__), nullptr)

template <typename T>
qx::ECode getPBField(const std::shared_ptr<google::protobuf::Message>& message, T& out) {
  if (!message) {
    QX_PB_UTIL_ERROR(qx::notInitialized);
    return qx::notInitialized;
  }
  const google::protobuf::Descriptor* descriptor = message->GetDescriptor();
  if (!descriptor) {
    QX_PB_UTIL_ERROR(qx::notFound);
    return qx::notFound;
  }
  const google::protobuf::Descriptor* wanted = T::descriptor();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const google::protobuf::FieldDescriptor* field = descriptor->field(i);
    if (field->is_repeated() || field->message_type() != wanted) continue;
    const google::protobuf::Message& value = message->GetReflection()->GetMessage(*message, field);
    if (value.IsInitialized()) {
      out.CopyFrom(value);
      return qx::ok;
    }
    if (field->is_optional()) {
      QX_PB_UTIL_ERROR(qx::missing);
      return qx::missing;
    }
    QX_PB_UTIL_ERROR(qx::notInitialized);
    return qx::notInitialized;
  }
  QX_PB_UTIL_ERROR(qx::notFound);
  return qx::notFound;
}

#undef QX_PB_UTIL_ERROR

#endif
