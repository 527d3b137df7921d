/*
 * Maps handle values to shared objects in one table guarded by one mutex. Registering stores the
 * object under a fresh number, a lookup copies the shared pointer out, and CloseHandle goes
 * through releaseHandle, which removes the entry. An object therefore outlives its handle for as
 * long as some caller still holds a copy.
 */
#include "platform/sim/handles.h"
#include "platform/fileapi.h"

#include <mutex>
#include <unordered_map>

namespace sim {

HandleObject::~HandleObject() = default;

namespace {
struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<HandleObject>> objects;
    // Starts above zero, so a null handle finds nothing; the first values given out are 0x1000,
    // 0x1004 and 0x1008.
    uintptr_t next = 0x1000;
};
Table &table()
{
    static Table t;
    return t;
}
} // namespace

HANDLE registerHandle(std::shared_ptr<HandleObject> object)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HandleObject> lookupHandle(HANDLE handle)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool releaseHandle(HANDLE handle)
{
    // Declared before the locked block so that it is destroyed after the mutex is released: a
    // destructor that closes another handle would otherwise lock the same non-recursive mutex
    // twice.
    std::shared_ptr<HandleObject> doomed;
    {
        Table &t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.objects.end())
            return false;
        doomed = std::move(it->second);
        t.objects.erase(it);
    }
    // The object goes when its last user lets go, outside the table lock.
    return true;
}

int openHandleCount()
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return int(t.objects.size());
}

} // namespace sim

BOOL CloseHandle(HANDLE object)
{
    if (!sim::releaseHandle(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
