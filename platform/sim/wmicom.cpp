// COM initialisation and security, the WMI locator, services, enumerators
// and class objects over the machine's WMI repository.
//
// Every query runs on the repository of the current machine.json (built
// again only when the file changed), so a drive plugged in shows in the
// next query; the objects a query returned keep the snapshot they came from.
#include "platform/wmi.h"
#include "platform/wstr.h"
#include "platform/sim/machine.h"
#include "platform/sim/wmimodel.h"
#include "platform/sim/wmiservice.h"
#include "platform/sim/wql.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <cstring>

namespace {

// Answers COM and WMI calls inside the process from the simulated machine's description instead of
// from the operating system. A thread initialises COM, creates a locator with CoCreateInstance,
// connects it to a namespace and runs queries there; the resulting enumerator hands out class
// objects, whose values toVariant turns into VARIANTs. The stages on this path consult the
// failures.wmi switches after their argument checks, so a configured error surfaces where a real
// one would. The initialisation count belongs to a thread, the security flag to the process.
// sim::wmi::query shares the parse and run steps but bypasses the COM objects and the switches.
struct ComThread {
    int count = 0;
    // Holds just the COINIT_APARTMENTTHREADED bit and means something only while count is above
    // zero.
    DWORD model = 0;
};
thread_local ComThread t_com;
// Atomic because threads with separate t_com records share it. CoUninitialize leaves it set.
std::atomic<bool> g_securitySet{false};

QJsonObject wmiFailures()
{
    // A missing level yields an empty object, so a later lookup gives an undefined value, which
    // switchCode reads as no failure.
    return sim::Machine::instance()
        .root()
        .value(QStringLiteral("failures"))
        .toObject()
        .value(QStringLiteral("wmi"))
        .toObject();
}

// A switch is false/absent (no failure), true (the stage's usual error) or
// the HRESULT to fail with, as a number or a text ("0x80041003").
HRESULT switchCode(const QJsonValue &v, HRESULT usual)
{
    // Stays S_OK for an absent or null value, an array or an object.
    HRESULT code = S_OK;
    if (v.isBool()) {
        code = v.toBool() ? usual : S_OK;
    } else if (v.isDouble()) {
        // Going through qint64 and uint32_t accepts both spellings of a code: 2147749891 and
        // -2147217405 both become 0x80041003.
        code = HRESULT(uint32_t(qint64(v.toDouble())));
    } else if (v.isString()) {
        qint64 n = 0;
        // A text that is not a number still asks for a failure, so it gets the stage's usual
        // error.
        code = sim::wmi::integerText(v.toString(), &n) ? HRESULT(uint32_t(n)) : usual;
    }
    // Success codes are dropped: a switch of 0 or 1 leaves the stage working, and callers can rely
    // on getting S_OK or a real failure.
    return FAILED(code) ? code : S_OK;
}

HRESULT stageFailure(const char *stage, HRESULT usual)
{
    return switchCode(wmiFailures().value(QLatin1String(stage)), usual);
}

QString simplified(const QString &query) { return query.simplified(); }

// failures.wmi.queries and failures.wmi.stalled: keys are whole query
// texts (blanks and case do not matter) or, for SELECT queries, the class
// they read. The switch of the first key that matches, undefined for none.
QJsonValue querySwitch(const char *table, const QString &query, const sim::wql::Query &parsed)
{
    const QJsonObject queries = wmiFailures().value(QLatin1String(table)).toObject();
    const QString text = simplified(query);
    // QJsonObject iterates in key order, not file order, so when a class key and a whole-text key
    // both match, the one that sorts first decides.
    for (auto it = queries.begin(); it != queries.end(); ++it) {
        const QString key = simplified(it.key());
        // A key without an inner blank is taken as a class name: "Win32_DiskDrive" hits every
        // SELECT on that class, "SELECT * FROM Win32_DiskDrive" only that exact text.
        const bool byClass = !key.contains(QLatin1Char(' '));
        const bool hit = byClass ? (parsed.kind == sim::wql::Query::Select
                                    && parsed.className.compare(key, Qt::CaseInsensitive) == 0)
                                 : text.compare(key, Qt::CaseInsensitive) == 0;
        if (hit)
            return it.value();
    }
    return QJsonValue(QJsonValue::Undefined);
}

HRESULT queryFailure(const QString &query, const sim::wql::Query &parsed)
{
    const QJsonValue v = querySwitch("queries", query, parsed);
    return v.isUndefined() ? S_OK : switchCode(v, WBEM_E_FAILED);
}

// A stalled query's enumerator hands out no object: each Next waits its
// whole timeout and reports WBEM_S_TIMEDOUT, as a service that does not
// answer does.
bool queryStalls(const QString &query, const sim::wql::Query &parsed)
{
    // Only a JSON true stalls a query; a number or text, which would count as an error code in the
    // queries table, has no effect here.
    return querySwitch("stalled", query, parsed).toBool(false);
}

// Reference counting and interface lookup for the COM classes below. An object starts with one
// reference owned by its creator and deletes itself when the last one goes, so it must be created
// with new.
template <typename Interface>
class ComObject : public Interface
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // Success adds a reference that the caller has to release. The object answers to IUnknown
        // and to the one interface its class names.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, interfaceId())) {
            AddRef();
            *ppv = static_cast<Interface *>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The result of the decrement is kept, because once it has happened another thread may
        // release the last reference and m_refs must not be read again.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Protected, so outside code ends an object's life through Release; virtual, so the delete
    // there also destroys the derived class's members.
    virtual ~ComObject() = default;
    virtual const IID &interfaceId() const = 0;

private:
    std::atomic<ULONG> m_refs{1};
};

class ClassObject final : public ComObject<IWbemClassObject>
{
public:
    explicit ClassObject(sim::wmi::ObjectPtr object) : m_object(std::move(object)) {}

    // The three outputs are optional. An unknown name returns before any of them is written. A
    // VARIANT passed in is overwritten without being cleared, so a caller that reuses one has to
    // clear it first.
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG lFlags, VARIANT *pVal, CIMTYPE *pType,
                                  LONG *plFlavor) override
    {
        if (!wszName || lFlags != 0)
            return WBEM_E_INVALID_PARAMETER;
        const QString name = wstr::toQString(wszName);
        sim::wmi::Value value;
        // The class name is not looked up among the properties; it is answered from the object
        // itself.
        if (name.compare(QLatin1String("__CLASS"), Qt::CaseInsensitive) == 0) {
            value = sim::wmi::Value::string(m_object->className);
        } else {
            const sim::wmi::Property *p = m_object->find(name);
            if (!p)
                return WBEM_E_NOT_FOUND;
            value = p->value;
        }
        if (pVal) {
            const HRESULT hr = sim::wmi::toVariant(value, pVal);
            if (FAILED(hr))
                return hr;
        }
        // This is the CIM type, which can differ from the VARIANT's: a CIM_UINT64 value arrives as
        // VT_BSTR, and a null value still reports its declared type.
        if (pType)
            *pType = value.type;
        if (plFlavor)
            *plFlavor = 0;
        return WBEM_S_NO_ERROR;
    }

protected:
    const IID &interfaceId() const override { return IID_IWbemClassObject; }

private:
    sim::wmi::ObjectPtr m_object;
};

// A cursor over the rows found when the query ran; later changes to the machine do not alter them.
// Reset, Next and Skip move the shared position under the mutex.
class Enumerator final : public ComObject<IEnumWbemClassObject>
{
public:
    Enumerator(QVector<sim::wmi::ObjectPtr> rows, bool forwardOnly, bool stalled = false)
        : m_rows(std::move(rows)), m_forwardOnly(forwardOnly), m_stalled(stalled)
    {
    }

    HRESULT STDMETHODCALLTYPE Reset() override
    {
        QMutexLocker lock(&m_mutex);
        if (m_forwardOnly)
            return WBEM_E_INVALID_OPERATION;
        m_next = 0;
        return WBEM_S_NO_ERROR;
    }

    HRESULT STDMETHODCALLTYPE Next(LONG lTimeout, ULONG uCount, IWbemClassObject **apObjects,
                                   ULONG *puReturned) override
    {
        if (!apObjects || !puReturned || (lTimeout < 0 && lTimeout != WBEM_INFINITE))
            return WBEM_E_INVALID_PARAMETER;
        // Handled before the lock is taken, so a waiting caller does not block others on the
        // mutex.
        if (m_stalled) {
            *puReturned = 0;
            // An infinite wait never returns, so a caller that must survive a stalled query has to
            // pass a finite timeout.
            if (lTimeout == WBEM_INFINITE) {
                for (;;)
                    QThread::sleep(3600);
            }
            QThread::msleep(static_cast<unsigned long>(lTimeout));
            return WBEM_S_TIMEDOUT;
        }
        QMutexLocker lock(&m_mutex);
        // With three rows and uCount 2, the first call returns two objects and WBEM_S_NO_ERROR,
        // the second one object and WBEM_S_FALSE, the third none and WBEM_S_FALSE. Each object
        // carries one reference that the caller owns.
        ULONG n = 0;
        while (n < uCount && m_next < m_rows.size())
            apObjects[n++] = new ClassObject(m_rows[m_next++]);
        *puReturned = n;
        return n == uCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Skip(LONG lTimeout, ULONG nCount) override
    {
        if (lTimeout < 0 && lTimeout != WBEM_INFINITE)
            return WBEM_E_INVALID_PARAMETER;
        QMutexLocker lock(&m_mutex);
        const int left = m_rows.size() - m_next;
        // Compared as qint64 because nCount may exceed the int range. With two rows left and
        // nCount 4, the position moves to the end and the result is WBEM_S_FALSE.
        const bool all = qint64(nCount) <= left;
        m_next += all ? int(nCount) : left;
        return all ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

protected:
    const IID &interfaceId() const override { return IID_IEnumWbemClassObject; }

private:
    QMutex m_mutex;
    QVector<sim::wmi::ObjectPtr> m_rows;
    int m_next = 0;
    bool m_forwardOnly;
    bool m_stalled;
};

// A connection is no more than a canonical namespace name; the model is fetched anew for each
// query.
class Services final : public ComObject<IWbemServices>
{
public:
    explicit Services(QString nameSpace) : m_nameSpace(std::move(nameSpace)) {}

    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                        IWbemContext *, IEnumWbemClassObject **ppEnum) override
    {
        if (!ppEnum)
            return WBEM_E_INVALID_PARAMETER;
        *ppEnum = nullptr;
        if (!strQueryLanguage || !strQuery)
            return WBEM_E_INVALID_PARAMETER;
        // These flags are accepted, but only WBEM_FLAG_FORWARD_ONLY changes anything: it makes the
        // enumerator refuse Reset.
        const LONG known = WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY | 0x2 /* prototype */
            | 0x100 /* ensure locatable */ | 0x20000 /* use amended qualifiers */;
        if (lFlags & ~known)
            return WBEM_E_INVALID_PARAMETER;
        if (wstr::toQString(strQueryLanguage).compare(QLatin1String("WQL"), Qt::CaseInsensitive) != 0)
            return WBEM_E_INVALID_QUERY_TYPE;
        QVector<sim::wmi::ObjectPtr> rows;
        const QString text = wstr::toQString(strQuery);
        sim::wql::Query parsed;
        // Parsing comes before the failure switches because a switch can be keyed by the class
        // read; a malformed query therefore reports its own error.
        HRESULT hr = sim::wql::parse(text, &parsed);
        if (FAILED(hr))
            return hr;
        hr = queryFailure(text, parsed);
        if (FAILED(hr))
            return hr;
        // The local shared pointer keeps this model alive for the whole run, even if another
        // thread causes a newer one to be built.
        const std::shared_ptr<const sim::wmi::Model> model = sim::wmi::currentModel();
        hr = sim::wql::run(*model, m_nameSpace, parsed, &rows);
        if (FAILED(hr))
            return hr;
        *ppEnum = new Enumerator(std::move(rows), (lFlags & WBEM_FLAG_FORWARD_ONLY) != 0, queryStalls(text, parsed));
        return WBEM_S_NO_ERROR;
    }

protected:
    const IID &interfaceId() const override { return IID_IWbemServices; }

private:
    QString m_nameSpace;
};

class Locator final : public ComObject<IWbemLocator>
{
public:
    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource, const BSTR strUser,
                                            const BSTR, const BSTR, LONG lSecurityFlags, const BSTR,
                                            IWbemContext *, IWbemServices **ppNamespace) override
    {
        if (!ppNamespace)
            return WBEM_E_INVALID_PARAMETER;
        *ppNamespace = nullptr;
        if (!strNetworkResource || (lSecurityFlags & ~LONG(WBEM_FLAG_CONNECT_USE_MAX_WAIT)))
            return WBEM_E_INVALID_PARAMETER;
        // Both this path and the switch keys below are compared in canonical form, so different
        // spellings of one namespace match.
        const QString nameSpace = sim::wmi::canonicalNamespace(wstr::toQString(strNetworkResource));
        if (nameSpace.isEmpty())
            return WBEM_E_INVALID_NAMESPACE;
        // A null or empty user name is accepted; a named user is refused, as WMI does for local
        // connections.
        if (strUser && strUser[0])
            return WBEM_E_LOCAL_CREDENTIALS;
        // failures.wmi.connect: one switch for every namespace, or an
        // object of switches by namespace.
        const QJsonValue connect = wmiFailures().value(QStringLiteral("connect"));
        HRESULT failure = S_OK;
        if (connect.isObject()) {
            const QJsonObject byName = connect.toObject();
            // The loop does not stop at a match, so if several keys name the same namespace the
            // last in key order wins.
            for (auto it = byName.begin(); it != byName.end(); ++it)
                if (sim::wmi::canonicalNamespace(it.key()) == nameSpace)
                    failure = switchCode(it.value(), WBEM_E_FAILED);
        } else {
            failure = switchCode(connect, WBEM_E_FAILED);
        }
        if (FAILED(failure))
            return failure;
        *ppNamespace = new Services(nameSpace);
        return WBEM_S_NO_ERROR;
    }

protected:
    const IID &interfaceId() const override { return IID_IWbemLocator; }
};

SAFEARRAY *arrayOf(VARTYPE vt, ULONG n)
{
    return SafeArrayCreateVector(vt, 0, n);
}

} // namespace

int sim::comInitCount() { return t_com.count; }

void sim::resetComSecurityForTests() { g_securitySet = false; }

// The first call on a thread returns S_OK, a repeated one S_FALSE, and both need a matching
// CoUninitialize. RPC_E_CHANGED_MODE is not counted and must not be balanced.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit)
{
    if (pvReserved)
        return E_INVALIDARG;
    // Only the threading bit is compared; other flags may differ between nested calls.
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_com.count > 0) {
        if (t_com.model != model)
            return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    // Consulted for a thread's first initialisation only. On failure the count stays zero, so the
    // next call tries again.
    const HRESULT failure = stageFailure("coInitialize", E_OUTOFMEMORY);
    if (FAILED(failure))
        return failure;
    t_com.count = 1;
    t_com.model = model;
    return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

// Surplus calls are ignored, so the count cannot go negative. The model needs no reset, as the
// next first initialisation overwrites it.
void CoUninitialize()
{
    if (t_com.count > 0)
        --t_com.count;
}

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE *, void *,
                             DWORD dwAuthnLevel, DWORD dwImpLevel, void *, DWORD, void *)
{
    if (t_com.count == 0)
        return CO_E_NOTINITIALIZED;
    if (dwAuthnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY || dwImpLevel > RPC_C_IMP_LEVEL_DELEGATE)
        return E_INVALIDARG;
    // Tested ahead of the switch, so once security is set, later calls report RPC_E_TOO_LATE
    // rather than the configured error.
    if (g_securitySet)
        return RPC_E_TOO_LATE;
    const HRESULT failure = stageFailure("coInitializeSecurity", E_ACCESSDENIED);
    if (FAILED(failure))
        return failure;
    // The first call that succeeds fixes the process's security.
    bool expected = false;
    // Two threads may both pass the test above; the exchange lets one succeed and tells the other
    // it came too late.
    return g_securitySet.compare_exchange_strong(expected, true) ? S_OK : RPC_E_TOO_LATE;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID *ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (t_com.count == 0)
        return CO_E_NOTINITIALIZED;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    if (!IsEqualCLSID(rclsid, CLSID_WbemLocator) || !(dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)))
        return REGDB_E_CLASSNOTREG;
    const HRESULT failure = stageFailure("locator", REGDB_E_CLASSNOTREG);
    if (FAILED(failure))
        return failure;
    // Releasing the creation reference leaves the caller's as the only one. If riid is not
    // supported, that release deletes the locator and *ppv stays null.
    auto *locator = new Locator;
    const HRESULT hr = locator->QueryInterface(riid, ppv);
    locator->Release();
    return hr;
}

// Validates its arguments and reports the configured failure; nothing is stored on the proxy.
HRESULT CoSetProxyBlanket(IUnknown *pProxy, DWORD, DWORD, OLECHAR *, DWORD dwAuthnLevel,
                          DWORD dwImpLevel, RPC_AUTH_IDENTITY_HANDLE, DWORD)
{
    if (!pProxy)
        return E_INVALIDARG;
    if (dwAuthnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY || dwImpLevel > RPC_C_IMP_LEVEL_DELEGATE)
        return E_INVALIDARG;
    return stageFailure("proxyBlanket", E_ACCESSDENIED);
}

// Strings and arrays placed in *out belong to the caller, who frees them with VariantClear.
HRESULT sim::wmi::toVariant(const Value &value, VARIANT *out)
{
    // Done first, so that a failed array allocation leaves a valid VT_EMPTY behind.
    VariantInit(out);
    if (value.null) {
        out->vt = VT_NULL;
        return S_OK;
    }
    const CIMTYPE base = value.type & ~CIM_FLAG_ARRAY;
    auto scalarType = [](CIMTYPE t) -> VARTYPE {
        switch (t) {
        case CIM_SINT8:
        case CIM_SINT16:
        case CIM_CHAR16: return VT_I2;
        case CIM_UINT8: return VT_UI1;
        // Widened because 65535 does not fit a SHORT. A CIM_UINT32 keeps its bits instead:
        // 4294967295 is read back from lVal as -1.
        case CIM_UINT16:
        case CIM_SINT32:
        case CIM_UINT32: return VT_I4;
        case CIM_REAL32: return VT_R4;
        case CIM_REAL64: return VT_R8;
        case CIM_BOOLEAN: return VT_BOOL;
        default: return VT_BSTR; // strings, date-times, references and 64-bit numbers
        }
    };
    const VARTYPE vt = scalarType(base);
    // The source depends on the element type: bytes for CIM_UINT8, texts for types carried as
    // VT_BSTR, integers for the rest.
    if (value.type & CIM_FLAG_ARRAY) {
        SAFEARRAY *a = nullptr;
        if (vt == VT_UI1) {
            a = arrayOf(VT_UI1, ULONG(value.bytes.size()));
            if (a && !value.bytes.isEmpty())
                std::memcpy(a->pvData, value.bytes.constData(), size_t(value.bytes.size()));
        } else if (vt == VT_BSTR) {
            a = arrayOf(VT_BSTR, ULONG(value.texts.size()));
            for (int i = 0; a && i < value.texts.size(); ++i)
                static_cast<BSTR *>(a->pvData)[i] = sim::newBstr(value.texts[i]);
        } else {
            a = arrayOf(vt, ULONG(value.integers.size()));
            // Testing a here skips the loop after a failed allocation and leaves the error to the
            // common check below.
            for (int i = 0; a && i < value.integers.size(); ++i) {
                const qint64 n = value.integers[i];
                char *slot = static_cast<char *>(a->pvData) + i * a->cbElements;
                if (vt == VT_I2) {
                    const SHORT s = SHORT(n);
                    std::memcpy(slot, &s, sizeof s);
                } else if (vt == VT_BOOL) {
                    // VARIANT_TRUE is -1, not 1, so the number cannot be copied as it is.
                    const VARIANT_BOOL b = n ? VARIANT_TRUE : VARIANT_FALSE;
                    std::memcpy(slot, &b, sizeof b);
                } else if (vt == VT_R4) {
                    const float f = float(n);
                    std::memcpy(slot, &f, sizeof f);
                } else if (vt == VT_R8) {
                    const double d = double(n);
                    std::memcpy(slot, &d, sizeof d);
                } else {
                    const LONG l = LONG(n);
                    std::memcpy(slot, &l, sizeof l);
                }
            }
        }
        if (!a)
            return WBEM_E_FAILED;
        out->vt = VARTYPE(VT_ARRAY | vt);
        out->parray = a;
        return S_OK;
    }
    out->vt = vt;
    switch (vt) {
    case VT_I2: out->iVal = SHORT(value.integer); break;
    case VT_UI1: out->bVal = BYTE(value.integer); break;
    case VT_I4: out->lVal = LONG(value.integer); break;
    case VT_R4: out->fltVal = float(value.real); break;
    case VT_R8: out->dblVal = value.real; break;
    case VT_BOOL: out->boolVal = value.integer ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: out->bstrVal = sim::newBstr(value.text); break;
    }
    return S_OK;
}

HRESULT sim::wmi::query(const QString &nameSpace, const QString &wql, QVector<ObjectPtr> *rows)
{
    rows->clear();
    const QString ns = canonicalNamespace(nameSpace);
    if (ns.isEmpty())
        return WBEM_E_INVALID_NAMESPACE;
    sim::wql::Query parsed;
    const HRESULT hr = sim::wql::parse(wql, &parsed);
    if (FAILED(hr))
        return hr;
    // The temporary shared pointer from currentModel lives until the full expression ends, so the
    // model outlasts the run.
    return sim::wql::run(*currentModel(), ns, parsed, rows);
}
