// The registration rows of the model's classes. The registry runs them when
// it is first asked for, so that no row is lost when the linker leaves out
// an object file nobody else refers to.

#ifndef QX_DESKTOP_OBJ_REGISTRATION_H
#define QX_DESKTOP_OBJ_REGISTRATION_H

namespace Obj {

class ObjectTypeRegistry;

namespace Registration {

void RegisterFormTypes(ObjectTypeRegistry* registry);
void RegisterFileTypes(ObjectTypeRegistry* registry);
void RegisterDirectoryType(ObjectTypeRegistry* registry);
void RegisterRevisionTypes(ObjectTypeRegistry* registry);

}  // namespace Registration
}  // namespace Obj

#endif
