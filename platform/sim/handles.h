#pragma once
// The process-wide table of handles the layer gives out. Every kind of
// object a HANDLE can stand for derives from HandleObject; the value of a
// handle is never reused, so a handle that was closed stays invalid
// (ERROR_INVALID_HANDLE) instead of reaching a later object.
#include "platform/win32.h"
#include <memory>

namespace sim {

class HandleObject
{
public:
    virtual ~HandleObject();
};

HANDLE registerHandle(std::shared_ptr<HandleObject> object);
// The object behind a handle, or null (the caller then fails with
// ERROR_INVALID_HANDLE). The object stays alive while the caller holds it,
// even when another thread closes the handle meanwhile.
std::shared_ptr<HandleObject> lookupHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}
// Removes the handle; false when it was not open.
bool releaseHandle(HANDLE handle);
// Number of open handles (tests look for leaks).
int openHandleCount();

} // namespace sim
