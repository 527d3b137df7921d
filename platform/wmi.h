/*
 * Lets a program query WMI through COM interfaces and read the results as tagged OLE values. A
 * caller initialises COM, creates an IWbemLocator with CoCreateInstance, gets an IWbemServices
 * from ConnectServer, runs ExecQuery, and draws objects from the enumerator with Next, reading
 * properties with Get. Failure travels as an HRESULT, where a negative value is an error; the
 * string class reports failed allocation by throwing _com_error instead. Interface pointers handed
 * out through out parameters carry a reference that the receiver gives back with Release, and this
 * has to happen before CoUninitialize. BSTR, SAFEARRAY and VARIANT values have their own
 * allocation and release functions, which must not be mixed with new, delete or free.
 */
#pragma once
// COM, OLE Automation values and the WMI client interfaces this program
// uses, declared under their Windows names. Interfaces are abstract C++
// classes with reference counting as in COM; the objects behind them come
// from the layer's WMI service (platform/sim/wmi*.cpp).
//
// Windows' "long" is 32 bits wide; the interface methods take LONG where the
// Windows declarations say long.
#include "platform/win32.h"

#include <cstdint>
#include <memory>

#ifndef WINAPI
#define WINAPI
#endif
#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

typedef int16_t SHORT;
typedef WCHAR OLECHAR;
typedef OLECHAR *LPOLESTR;
typedef const OLECHAR *LPCOLESTR;
// To the compiler this is a plain OLECHAR pointer, so ordinary text passes for a BSTR without a
// warning. Such text has no length prefix, and SysStringLen or SysFreeString would then read
// memory in front of it.
typedef OLECHAR *BSTR;
typedef BSTR *LPBSTR;
typedef USHORT VARTYPE;
typedef SHORT VARIANT_BOOL;
typedef LONG CIMTYPE;
typedef LONG SCODE;
typedef void *PSECURITY_DESCRIPTOR;
typedef void *RPC_AUTH_IDENTITY_HANDLE;
typedef GUID IID;
typedef GUID CLSID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;
typedef const GUID &REFGUID;

// Compares the 16 bytes of the two GUIDs in memory order and stops at the first difference. This
// is sound because a GUID has no padding whose contents could differ between equal values.
inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    const BYTE *x = reinterpret_cast<const BYTE *>(&a);
    const BYTE *y = reinterpret_cast<const BYTE *>(&b);
    for (int i = 0; i < 16; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }

// ---- result codes ----
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#endif
#ifndef FAILED
// The top bit of an HRESULT marks failure, so the sign decides. Testing against S_OK instead would
// treat success codes such as S_FALSE (1) as errors.
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#endif
#ifndef HRESULT_CODE
// Keeps the low 16 bits. For E_ACCESSDENIED, 0x80070005, the result is 5, the Win32 error code
// wrapped inside it.
#define HRESULT_CODE(hr) (static_cast<DWORD>(hr) & 0xFFFF)
#endif
#ifndef S_OK
#define S_OK (static_cast<HRESULT>(0L))
#endif
#ifndef S_FALSE
#define S_FALSE (static_cast<HRESULT>(1L))
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL (static_cast<HRESULT>(0x80004001u))
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002u))
#endif
#ifndef E_POINTER
#define E_POINTER (static_cast<HRESULT>(0x80004003u))
#endif
#ifndef E_FAIL
#define E_FAIL (static_cast<HRESULT>(0x80004005u))
#endif
#ifndef E_UNEXPECTED
#define E_UNEXPECTED (static_cast<HRESULT>(0x8000FFFFu))
#endif
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED (static_cast<HRESULT>(0x80070005u))
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000Eu))
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057u))
#endif
#define CLASS_E_NOAGGREGATION (static_cast<HRESULT>(0x80040110u))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154u))
#define CO_E_NOTINITIALIZED (static_cast<HRESULT>(0x800401F0u))
// CoInitializeEx gives this when the thread already uses the other threading model. That call did
// not add an initialisation, so it must not be paired with CoUninitialize.
#define RPC_E_CHANGED_MODE (static_cast<HRESULT>(0x80010106u))
#define RPC_E_TOO_LATE (static_cast<HRESULT>(0x80010119u))
#define DISP_E_BADVARTYPE (static_cast<HRESULT>(0x80020008u))
#define DISP_E_BADINDEX (static_cast<HRESULT>(0x8002000Bu))
#define DISP_E_ARRAYISLOCKED (static_cast<HRESULT>(0x8002000Du))

#define WBEM_S_NO_ERROR (static_cast<HRESULT>(0L))
// Passes SUCCEEDED although it is not zero. Next uses it to say that fewer objects came back than
// were asked for, so a loop that tests only for failure would not notice the end of the results.
#define WBEM_S_FALSE (static_cast<HRESULT>(1L))
// Also a success code, since 0x40004 is positive: the wait ran out, which does not mean that the
// enumeration is finished.
#define WBEM_S_TIMEDOUT (static_cast<HRESULT>(0x40004L))
#define WBEM_E_FAILED (static_cast<HRESULT>(0x80041001u))
#define WBEM_E_NOT_FOUND (static_cast<HRESULT>(0x80041002u))
#define WBEM_E_ACCESS_DENIED (static_cast<HRESULT>(0x80041003u))
#define WBEM_E_INVALID_PARAMETER (static_cast<HRESULT>(0x80041008u))
#define WBEM_E_NOT_SUPPORTED (static_cast<HRESULT>(0x8004100Cu))
#define WBEM_E_INVALID_NAMESPACE (static_cast<HRESULT>(0x8004100Eu))
#define WBEM_E_INVALID_CLASS (static_cast<HRESULT>(0x80041010u))
#define WBEM_E_TRANSPORT_FAILURE (static_cast<HRESULT>(0x80041015u))
#define WBEM_E_INVALID_OPERATION (static_cast<HRESULT>(0x80041016u))
#define WBEM_E_INVALID_QUERY (static_cast<HRESULT>(0x80041017u))
#define WBEM_E_INVALID_QUERY_TYPE (static_cast<HRESULT>(0x80041018u))
#define WBEM_E_CALL_CANCELLED (static_cast<HRESULT>(0x80041032u))
#define WBEM_E_SHUTTING_DOWN (static_cast<HRESULT>(0x80041033u))
#define WBEM_E_INVALID_OBJECT_PATH (static_cast<HRESULT>(0x8004103Au))
#define WBEM_E_LOCAL_CREDENTIALS (static_cast<HRESULT>(0x80041064u))

// ---- COM initialisation and security ----
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
// Combines to 0x17 (0x1 + 0x2 + 0x4 + 0x10), letting COM choose among the permitted kinds of
// server.
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define RPC_C_AUTHN_NONE 0
#define RPC_C_AUTHN_WINNT 10
#define RPC_C_AUTHN_DEFAULT 0xFFFFFFFFu
#define RPC_C_AUTHZ_NONE 0
#define RPC_C_AUTHZ_DEFAULT 0xFFFFFFFFu
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_NONE 1
#define RPC_C_AUTHN_LEVEL_CONNECT 2
#define RPC_C_AUTHN_LEVEL_CALL 3
#define RPC_C_AUTHN_LEVEL_PKT 4
#define RPC_C_AUTHN_LEVEL_PKT_INTEGRITY 5
#define RPC_C_AUTHN_LEVEL_PKT_PRIVACY 6
#define RPC_C_IMP_LEVEL_DEFAULT 0
#define RPC_C_IMP_LEVEL_ANONYMOUS 1
#define RPC_C_IMP_LEVEL_IDENTIFY 2
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define RPC_C_IMP_LEVEL_DELEGATE 4
#define EOAC_NONE 0

struct SOLE_AUTHENTICATION_SERVICE {
    DWORD dwAuthnSvc;
    DWORD dwAuthzSvc;
    OLECHAR *pPrincipalName;
    HRESULT hr;
};

// ---- IUnknown ----
struct IUnknown
{
    // On success the pointer stored in ppvObject carries its own reference, which the caller must
    // release separately from the one it queried through.
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    // Protected, so that delete on an interface pointer does not compile and Release stays the way
    // to end its use. It is not virtual because a virtual destructor would add entries to the
    // method table, which in COM holds just the declared methods.
    ~IUnknown() = default;
};
typedef IUnknown *LPUNKNOWN;

HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// Balances one successful initialisation on the same thread, and S_FALSE from CoInitializeEx
// counts as successful.
void CoUninitialize();
// Sets security for the whole process and can succeed once; a later call gets RPC_E_TOO_LATE.
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                             SOLE_AUTHENTICATION_SERVICE *asAuthSvc, void *pReserved1,
                             DWORD dwAuthnLevel, DWORD dwImpLevel, void *pAuthList,
                             DWORD dwCapabilities, void *pReserved3);
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID *ppv);
// Applies to one proxy, so a blanket set on the services pointer has to be set separately on other
// proxies that need it.
HRESULT CoSetProxyBlanket(IUnknown *pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc,
                          OLECHAR *pServerPrincName, DWORD dwAuthnLevel, DWORD dwImpLevel,
                          RPC_AUTH_IDENTITY_HANDLE pAuthInfo, DWORD dwCapabilities);

// ---- BSTR ----
// A BSTR points at UTF-16 text preceded by its byte length (4 bytes) and
// followed by a terminator; SysStringLen gives the length in characters.
BSTR SysAllocString(const OLECHAR *psz);
// Takes the length from ui rather than from a terminator, so the text may contain null characters.
BSTR SysAllocStringLen(const OLECHAR *strIn, UINT ui);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);

// ---- SAFEARRAY ----
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
typedef SAFEARRAYBOUND *LPSAFEARRAYBOUND;

// Describes an array whose elements lie apart in pvData, cbElements bytes each. The lock count
// guards that memory: while it is not zero, destroying the array fails with DISP_E_ARRAYISLOCKED.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    // Declared with one entry but continued past the end of the struct when cDims is larger, so
    // sizeof(SAFEARRAY) covers only a one-dimensional array.
    SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY *LPSAFEARRAY;

#define FADF_BSTR 0x0100
#define FADF_HAVEVARTYPE 0x0080

SAFEARRAY *SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND *rgsabound);
SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HRESULT SafeArrayDestroy(SAFEARRAY *psa);
UINT SafeArrayGetDim(SAFEARRAY *psa);
UINT SafeArrayGetElemsize(SAFEARRAY *psa);
HRESULT SafeArrayGetVartype(SAFEARRAY *psa, VARTYPE *pvt);
HRESULT SafeArrayGetLBound(SAFEARRAY *psa, UINT nDim, LONG *plLbound);
// The bound is inclusive: lLbound + cElements - 1. Four elements from 0 give 3, so a loop runs
// while i <= bound; an empty array from 0 gives -1.
HRESULT SafeArrayGetUBound(SAFEARRAY *psa, UINT nDim, LONG *plUbound);
// Locks the array as well as returning its data, so a successful call needs a matching
// SafeArrayUnaccessData before SafeArrayDestroy.
HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY *psa);
HRESULT SafeArrayGetElement(SAFEARRAY *psa, LONG *rgIndices, void *pv);

// ---- VARIANT ----
enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    // A flag added to an element type rather than a type of its own. An array of strings is 0x2000
    // | 8 = 0x2008, so comparing vt with VT_ARRAY alone misses it.
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

// Minus one, with all 16 bits set. Comparing boolVal with 1 or with C++ true therefore fails for a
// true value; compare with VARIANT_FALSE instead.
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

// A tagged value: vt tells which union member is valid, and reading another one reinterprets the
// same bytes. The three reserved words fill the space up to offset 8, where the union begins.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        BYTE bVal;
        CHAR cVal;
        SHORT iVal;
        USHORT uiVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown *punkVal;
        SAFEARRAY *parray;
        PVOID byref;
    };
};
typedef VARIANT VARIANTARG;
typedef VARIANT *LPVARIANT;

// These accessors expand to the bare field without checking vt, so test the type first. They can
// also be assigned to, in which case vt has to be set separately.
#define V_VT(v) ((v)->vt)
#define V_BSTR(v) ((v)->bstrVal)
#define V_I4(v) ((v)->lVal)
#define V_UI1(v) ((v)->bVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_ARRAY(v) ((v)->parray)

// Must come before the first VariantClear or VariantCopy into a variable, because both look at the
// old vt and would act on leftover memory.
void VariantInit(VARIANTARG *pvarg);
// Frees what the value owns according to vt, such as a string, array or interface reference, and
// leaves VT_EMPTY. Overwriting a filled VARIANT without this call leaks its contents.
HRESULT VariantClear(VARIANTARG *pvarg);
HRESULT VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc);

// ---- _bstr_t and _com_error ----
class _com_error
{
public:
    explicit _com_error(HRESULT hr, void *perrinfo = nullptr, bool fAddRef = false) noexcept;
    _com_error(const _com_error &other) noexcept;
    _com_error &operator=(const _com_error &other) noexcept;
    virtual ~_com_error();

    HRESULT Error() const noexcept { return m_hr; }
    WORD WCode() const noexcept;
    // The system's text for the code ("Unknown error 0x........" for codes
    // it has no text for).
    const WCHAR *ErrorMessage() const noexcept;

private:
    HRESULT m_hr;
    // Mutable so that const methods can write to it. As the buffer belongs to the object, text in
    // it lasts no longer than the exception itself.
    mutable WCHAR m_message[128];
};

[[noreturn]] void _com_issue_error(HRESULT hr);

// A reference-counted BSTR. Construction from text that cannot be
// allocated throws _com_error with E_OUTOFMEMORY.
class _bstr_t
{
public:
    _bstr_t() noexcept;
    _bstr_t(const _bstr_t &other) noexcept;
    _bstr_t(const char *s);
    _bstr_t(const WCHAR *s);
    // A separate overload from the WCHAR one, which compiles only because the two are distinct
    // types here.
    _bstr_t(const wchar_t *s);
    // With fCopy false the object takes over bstr, and the caller must not free it. Passing a BSTR
    // alone selects the const WCHAR constructor instead, since a BSTR is just a WCHAR pointer.
    _bstr_t(BSTR bstr, bool fCopy);
    ~_bstr_t();

    _bstr_t &operator=(const _bstr_t &other) noexcept;
    _bstr_t &operator=(const char *s);
    _bstr_t &operator=(const WCHAR *s);
    _bstr_t &operator=(const wchar_t *s);
    _bstr_t &operator+=(const _bstr_t &s);
    _bstr_t operator+(const _bstr_t &s) const;
    friend _bstr_t operator+(const char *s1, const _bstr_t &s2);
    friend _bstr_t operator+(const WCHAR *s1, const _bstr_t &s2);

    // Gives a pointer into the string this object holds, not a copy, so it must not be freed or
    // kept after the object is changed or destroyed.
    operator const WCHAR *() const noexcept;
    operator WCHAR *() const noexcept;
    // The text in the ANSI code page.
    operator const char *() const;
    operator char *() const;

    bool operator!() const noexcept;
    bool operator==(const _bstr_t &s) const noexcept;
    bool operator!=(const _bstr_t &s) const noexcept;
    bool operator<(const _bstr_t &s) const noexcept;

    // With fCopy true the caller receives a new BSTR to free with SysFreeString; with false it
    // receives the one still owned here.
    BSTR copy(bool fCopy = true) const;
    unsigned int length() const noexcept;
    void Assign(BSTR s);
    BSTR &GetBSTR();
    BSTR *GetAddress();
    // Takes ownership of s, whereas Assign copies it. Detach is the reverse: the caller then has
    // to free the returned BSTR.
    void Attach(BSTR s);
    BSTR Detach() noexcept;

    // Only declared here. A shared_ptr may hold an incomplete type because its deleter is fixed
    // where the object is created, so the layout stays out of this header.
    struct Data;

private:
    explicit _bstr_t(std::shared_ptr<Data> data) noexcept : m_data(std::move(data)) {}
    int compare(const _bstr_t &s) const noexcept;
    // Copies of a _bstr_t can share one Data, so a change made in place through one would show in
    // the others.
    std::shared_ptr<Data> m_data;
};

typedef _bstr_t bstr_t;

// ---- WMI ----
#define WBEM_FLAG_RETURN_WBEM_COMPLETE 0x0
#define WBEM_FLAG_BIDIRECTIONAL 0x0
// ExecQuery returns without waiting for the results, so a fault in the query may first appear as a
// failure from Next.
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
// The enumerator can be walked once, without Reset, which lets objects be dropped as they are
// delivered.
#define WBEM_FLAG_FORWARD_ONLY 0x20
#define WBEM_FLAG_CONNECT_USE_MAX_WAIT 0x80
#define WBEM_INFINITE (static_cast<LONG>(0xFFFFFFFFu))
#define WBEM_NO_WAIT 0

// Gives the property's declared type, which can differ from the type of the VARIANT that carries
// it: WMI delivers 64-bit integers as VT_BSTR. Read the value by its vt, not by this code.
enum CIMTYPE_ENUMERATION {
    CIM_ILLEGAL = 0xfff,
    CIM_EMPTY = 0,
    CIM_SINT8 = 16,
    CIM_UINT8 = 17,
    CIM_SINT16 = 2,
    CIM_UINT16 = 18,
    CIM_SINT32 = 3,
    CIM_UINT32 = 19,
    CIM_SINT64 = 20,
    CIM_UINT64 = 21,
    CIM_REAL32 = 4,
    CIM_REAL64 = 5,
    CIM_BOOLEAN = 11,
    CIM_STRING = 8,
    CIM_DATETIME = 101,
    CIM_REFERENCE = 102,
    CIM_CHAR16 = 103,
    CIM_OBJECT = 13,
    CIM_FLAG_ARRAY = 0x2000,
};

struct IWbemContext;
struct IWbemServices;

struct IWbemClassObject : public IUnknown
{
    // Reads one property. pVal receives the value (VT_NULL when the
    // property has none); the caller clears it with VariantClear.
    virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG lFlags, VARIANT *pVal,
                                          CIMTYPE *pType, LONG *plFlavor) = 0;

protected:
    ~IWbemClassObject() = default;
};

struct IEnumWbemClassObject : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    // Waits up to lTimeout milliseconds for at most uCount objects. The number stored is in
    // puReturned, and only that many entries of apObjects are valid, each to be released by the
    // caller.
    virtual HRESULT STDMETHODCALLTYPE Next(LONG lTimeout, ULONG uCount,
                                           IWbemClassObject **apObjects, ULONG *puReturned) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(LONG lTimeout, ULONG nCount) = 0;

protected:
    ~IEnumWbemClassObject() = default;
};

struct IWbemServices : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery,
                                                LONG lFlags, IWbemContext *pCtx,
                                                IEnumWbemClassObject **ppEnum) = 0;

protected:
    ~IWbemServices() = default;
};

struct IWbemLocator : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource,
                                                    const BSTR strUser, const BSTR strPassword,
                                                    const BSTR strLocale, LONG lSecurityFlags,
                                                    const BSTR strAuthority, IWbemContext *pCtx,
                                                    IWbemServices **ppNamespace) = 0;

protected:
    ~IWbemLocator() = default;
};

extern const IID IID_IUnknown;
extern const CLSID CLSID_WbemLocator;
extern const IID IID_IWbemLocator;
extern const IID IID_IWbemServices;
extern const IID IID_IEnumWbemClassObject;
extern const IID IID_IWbemClassObject;
