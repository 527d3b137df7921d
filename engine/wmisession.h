#pragma once
// The WMI side of one drive scan: the COM apartment of the scanning thread,
// the services of "\\.\root\cimv2", and the small steps every WMI stage
// repeats (run a query, fetch the next object, read a property).
//
// A session belongs to one scan on one thread. It holds the services
// pointer for the whole scan; enumerators and objects are held by the
// stages in ComRef values, so an exception that leaves a stage still
// releases what the stage had open.
#include "platform/wmi.h"

#include <QString>
#include <utility>

// An owned reference to a COM interface: released when it goes out of
// scope or is reset.
template <typename T>
class ComRef
{
public:
    ComRef() = default;
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;
    ComRef(ComRef &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComRef &operator=(ComRef &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }
    ~ComRef() { reset(); }

    void reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    // For the out parameter of a COM call; releases what was held first.
    T **put()
    {
        reset();
        return &m_p;
    }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T *m_p = nullptr;
};

class WmiSession
{
public:
    WmiSession() = default;
    WmiSession(const WmiSession &) = delete;
    WmiSession &operator=(const WmiSession &) = delete;
    ~WmiSession();

    // CoInitialize on the calling thread. Only an initialisation that
    // succeeded is balanced by uninitializeCom().
    HRESULT initializeCom();
    void uninitializeCom();

    // The services of the connection, once the scan has made it.
    IWbemServices *services() const { return m_services.get(); }
    IWbemServices **putServices() { return m_services.put(); }
    void releaseServices() { m_services.reset(); }

    // Runs one WQL query, forward only and returning at once. The query
    // text goes through _bstr_t, so a text that cannot be allocated throws
    // _com_error (E_OUTOFMEMORY), as the stages expect.
    HRESULT query(const QString &wql, ComRef<IEnumWbemClassObject> &enumerator) const;

    // The next object of an enumeration, waiting at most 10 seconds. False
    // when the fetch failed or gave no object: the enumeration has ended.
    static bool next(IEnumWbemClassObject *enumerator, ComRef<IWbemClassObject> &object);
    // The same, also telling a failed fetch (false, *failed true) from one
    // that returned no object (false, *failed false).
    static bool next(IEnumWbemClassObject *enumerator, ComRef<IWbemClassObject> &object,
                     bool *failed);

    // A property is present when reading it succeeds and its value is
    // neither empty nor null. Texts come from string values; integer
    // values are also given as their decimal text.
    static bool readText(IWbemClassObject *object, const char *name, QString *out);
    static bool readInt(IWbemClassObject *object, const char *name, int *out);

    // A DeviceID as a WQL string literal needs it: every backslash doubled.
    static QString escapeDeviceId(const QString &deviceId);

private:
    ComRef<IWbemServices> m_services;
    bool m_comInitialized = false;
};
