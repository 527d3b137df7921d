/*
 * Runs WMI queries for one scan and turns the returned properties into Qt values. The working
 * order is initializeCom(), a connection stored through putServices(), query(), repeated next()
 * calls, and readText() or readInt() on each object. Both readers go through readVariant() and
 * integerOf(), so they share one test for a present value. The services pointer and the COM flag
 * are the state kept between calls; fetching and reading are static and use neither.
 */
#include "engine/wmisession.h"
#include "platform/wstr.h"

namespace {
const LONG kFetchTimeoutMs = 10000;

// Reads one property into v; true when it is present.
bool readVariant(IWbemClassObject *object, const char *name, VARIANT *v)
{
    // Set up before the null check, so v is a valid VARIANT on each path. After false it holds
    // nothing to free; after true the caller has to VariantClear it.
    VariantInit(v);
    if (!object)
        return false;
    const QString wide = QString::fromLatin1(name);
    const HRESULT hr = object->Get(reinterpret_cast<const WCHAR *>(wide.utf16()), 0, v, nullptr, nullptr);
    if (FAILED(hr)) {
        VariantClear(v);
        return false;
    }
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) {
        VariantClear(v);
        return false;
    }
    return true;
}

bool integerOf(const VARIANT &v, qint64 *out)
{
    switch (v.vt) {
    case VT_I2: *out = v.iVal; return true;
    case VT_I4:
    case VT_INT: *out = v.lVal; return true;
    case VT_UI1: *out = v.bVal; return true;
    case VT_UI2: *out = v.uiVal; return true;
    case VT_UI4:
    case VT_UINT: *out = v.ulVal; return true;
    case VT_I8: *out = v.llVal; return true;
    case VT_UI8: *out = qint64(v.ullVal); return true;
    // VARIANT_TRUE is -1, so it is mapped to 1 rather than copied.
    case VT_BOOL: *out = v.boolVal ? 1 : 0; return true;
    default: return false;
    }
}
} // namespace

WmiSession::~WmiSession()
{
    // Members are destroyed after this body, so without the explicit reset the services would be
    // released after CoUninitialize.
    m_services.reset();
    uninitializeCom();
}

HRESULT WmiSession::initializeCom()
{
    const HRESULT hr = CoInitialize(nullptr);
    // S_FALSE (already initialised on this thread) counts too: it must be
    // balanced like S_OK. A refusal (another apartment model) must not.
    if (SUCCEEDED(hr))
        m_comInitialized = true;
    return hr;
}

void WmiSession::uninitializeCom()
{
    if (m_comInitialized) {
        m_comInitialized = false;
        CoUninitialize();
    }
}

HRESULT WmiSession::query(const QString &wql, ComRef<IEnumWbemClassObject> &enumerator) const
{
    enumerator.reset();
    if (!m_services)
        return E_POINTER;
    const _bstr_t language("WQL");
    const _bstr_t text(reinterpret_cast<const WCHAR *>(wql.utf16()));
    // With these flags the call can return before the query has run, so an error in it may first
    // show up in next().
    return m_services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                 nullptr, enumerator.put());
}

bool WmiSession::next(IEnumWbemClassObject *enumerator, ComRef<IWbemClassObject> &object)
{
    bool failed = false;
    return next(enumerator, object, &failed);
}

bool WmiSession::next(IEnumWbemClassObject *enumerator, ComRef<IWbemClassObject> &object,
                      bool *failed)
{
    object.reset();
    *failed = false;
    if (!enumerator) {
        *failed = true;
        return false;
    }
    ULONG returned = 0;
    const HRESULT hr = enumerator->Next(kFetchTimeoutMs, 1, object.put(), &returned);
    if (FAILED(hr)) {
        object.reset();
        *failed = true;
        return false;
    }
    // A timeout is a success code with a count of 0, so after 10 seconds without an object the
    // caller sees an end, not a failure.
    if (returned != 1 || !object) {
        object.reset();
        return false;
    }
    return true;
}

bool WmiSession::readText(IWbemClassObject *object, const char *name, QString *out)
{
    VARIANT v;
    if (!readVariant(object, name, &v))
        return false;
    bool present = true;
    qint64 n = 0;
    if (v.vt == VT_BSTR)
        *out = v.bstrVal ? wstr::toQString(v.bstrVal, int(SysStringLen(v.bstrVal))) : QString();
    else if (integerOf(v, &n))
        *out = QString::number(n);
    else
        present = false;
    VariantClear(&v);
    return present;
}

bool WmiSession::readInt(IWbemClassObject *object, const char *name, int *out)
{
    VARIANT v;
    if (!readVariant(object, name, &v))
        return false;
    bool present = true;
    qint64 n = 0;
    if (integerOf(v, &n)) {
        *out = int(n);
    } else if (v.vt == VT_BSTR && v.bstrVal) {
        bool ok = false;
        // WMI hands 64-bit integers over as strings, hence the parse: " 42 " gives 42, while "12
        // GB" fails and leaves *out untouched.
        n = wstr::toQString(v.bstrVal, int(SysStringLen(v.bstrVal))).trimmed().toLongLong(&ok);
        present = ok;
        if (ok)
            *out = int(n);
    } else {
        present = false;
    }
    VariantClear(&v);
    return present;
}

QString WmiSession::escapeDeviceId(const QString &deviceId)
{
    QString escaped = deviceId;
    // \\.\PHYSICALDRIVE0 has three backslashes and leaves with six, as \\\\.\\PHYSICALDRIVE0.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return escaped;
}
