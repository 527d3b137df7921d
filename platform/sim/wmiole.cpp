// BSTR, SAFEARRAY, VARIANT, _bstr_t and _com_error.
#include "platform/wmi.h"
#include "platform/wstr.h"
#include "platform/sim/machine.h"
#include "platform/sim/wmiservice.h"

#include <QJsonArray>
#include <QTextCodec>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

// Gives the simulated machine its COM value types: length-prefixed strings, one-dimensional
// arrays, variants, and the _com_error and _bstr_t classes built on them. Strings come from one
// allocator; the public Sys functions first ask machine.json whether the text is to be refused,
// while copies made for arrays and variants go straight to the allocator. Arrays sit behind a
// hidden header with their element type, which the destroy, copy and read functions go by.
// Variants free and copy their content through the string and array functions. Copies of a _bstr_t
// share one counted holder, and a failed allocation there is thrown as a _com_error.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID CLSID_WbemLocator = {0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
const IID IID_IWbemLocator = {0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
const IID IID_IWbemServices = {0x9556dc99, 0x828c, 0x11cf, {0xa3, 0x7e, 0x00, 0xaa, 0x00, 0x32, 0x40, 0xc7}};
const IID IID_IEnumWbemClassObject = {0x027947e1, 0xd731, 0x11ce, {0xa3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const IID IID_IWbemClassObject = {0xdc12a681, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};

namespace {

// The text must not be null and must end with a zero, which is not counted.
UINT textLength(const OLECHAR *s)
{
    UINT n = 0;
    while (s[n])
        ++n;
    return n;
}

// Lays out a four-byte length in bytes, the characters and a terminating zero, and returns the
// address of the characters. "root" has 4 characters of two bytes, so the prefix holds 8 and the
// block takes 4 + 8 + 2 = 14 bytes. Null means the text is too long or memory ran out.
BSTR allocate(const OLECHAR *text, UINT length)
{
    const size_t bytes = size_t(length) * sizeof(OLECHAR);
    // The byte count must fit the 32-bit prefix, and the prefix and terminator added below must
    // not push the total past 2 GB.
    if (bytes > 0x7FFFFFF0u)
        return nullptr;
    char *block = static_cast<char *>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const uint32_t byteLength = uint32_t(bytes);
    std::memcpy(block, &byteLength, sizeof byteLength);
    BSTR s = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    // Without a text the caller gets zeroed characters to fill in, not whatever malloc left there.
    if (text)
        std::memcpy(s, text, bytes);
    else
        std::memset(s, 0, bytes);
    s[length] = 0;
    return s;
}

// The machine can refuse to allocate chosen texts (failures.wmi.allocate:
// texts a refused string begins with, compared without regard to case), so
// that the handling of an allocation failure can be seen.
bool allocationRefused(const OLECHAR *text, UINT length)
{
    if (!text)
        return false;
    // A missing entry at any level turns into an empty array, so a machine file without the switch
    // refuses nothing.
    const QJsonArray refused = sim::Machine::instance()
                                   .root()
                                   .value(QStringLiteral("failures"))
                                   .toObject()
                                   .value(QStringLiteral("wmi"))
                                   .toObject()
                                   .value(QStringLiteral("allocate"))
                                   .toArray();
    if (refused.isEmpty())
        return false;
    const QString s = wstr::toQString(text, int(length));
    for (const QJsonValue &v : refused) {
        const QString prefix = v.toString();
        // An empty or non-string entry is passed over, because every text begins with the empty
        // prefix and would be refused. An entry "select" refuses "SELECT * FROM Win32_BIOS".
        if (!prefix.isEmpty() && s.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Keeps the element type in front of the descriptor. Callers hold only the address of the array
// member; blockOf goes back from it to the start of the block, which is also the address to free.
struct ArrayBlock {
    VARTYPE vt;
    SAFEARRAY array;
};

// Bytes per element; 0 marks a type that SafeArrayCreateVector refuses.
ULONG elementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void *);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// Valid only for a descriptor made by SafeArrayCreateVector: any other has no ArrayBlock around
// it, and stray memory would be read as its type.
ArrayBlock *blockOf(SAFEARRAY *psa)
{
    return reinterpret_cast<ArrayBlock *>(reinterpret_cast<char *>(psa) - offsetof(ArrayBlock, array));
}

} // namespace

// ---- BSTR ----

BSTR SysAllocString(const OLECHAR *psz)
{
    if (!psz)
        return nullptr;
    const UINT length = textLength(psz);
    return allocationRefused(psz, length) ? nullptr : allocate(psz, length);
}

// The length is the caller's, so zeros inside the text are kept and strIn needs no terminator. A
// null strIn gives ui zeroed characters.
BSTR SysAllocStringLen(const OLECHAR *strIn, UINT ui)
{
    return allocationRefused(strIn, ui) ? nullptr : allocate(strIn, ui);
}

void SysFreeString(BSTR s)
{
    // malloc returned the address of the length prefix, so that is the address to free, not the
    // one of the characters.
    if (s)
        std::free(reinterpret_cast<char *>(s) - sizeof(uint32_t));
}

// Reads the prefix that allocate wrote, so the argument must be a real BSTR, not just a pointer to
// wide characters.
UINT SysStringByteLen(BSTR s)
{
    if (!s)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<char *>(s) - sizeof(uint32_t), sizeof bytes);
    return bytes;
}

UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / sizeof(OLECHAR); }

BSTR sim::newBstr(const QString &text)
{
    return allocate(reinterpret_cast<const OLECHAR *>(text.utf16()), UINT(text.size()));
}

// Pages outside the list are asked for by number, so 1251 becomes "windows-1251". If Qt has no
// codec of that name, windows-1252 stands in.
QTextCodec *sim::ansiCodec()
{
    const UINT acp = GetACP();
    QByteArray name;
    switch (acp) {
    case 936: name = "GBK"; break;
    case 950: name = "Big5"; break;
    case 932: name = "Shift_JIS"; break;
    case 949: name = "windows-949"; break;
    case 65001: name = "UTF-8"; break;
    default: name = "windows-" + QByteArray::number(acp); break;
    }
    QTextCodec *codec = QTextCodec::codecForName(name);
    return codec ? codec : QTextCodec::codecForName("windows-1252");
}

// ---- SAFEARRAY ----

SAFEARRAY *SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND *rgsabound)
{
    // One dimension is all WMI's values use.
    if (cDims != 1 || !rgsabound)
        return nullptr;
    return SafeArrayCreateVector(vt, rgsabound[0].lLbound, rgsabound[0].cElements);
}

SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    const ULONG size = elementSize(vt);
    if (!size)
        return nullptr;
    auto *block = static_cast<ArrayBlock *>(std::calloc(1, sizeof(ArrayBlock)));
    if (!block)
        return nullptr;
    // Zeroed elements are valid ones (null strings and interface pointers, VT_EMPTY variants), so
    // a partly filled array can be destroyed. An empty array still gets room for one element,
    // since calloc of zero bytes may return null and look like a failure.
    void *data = std::calloc(cElements ? cElements : 1, size);
    if (!data) {
        std::free(block);
        return nullptr;
    }
    block->vt = vt;
    SAFEARRAY *psa = &block->array;
    psa->cDims = 1;
    psa->fFeatures = FADF_HAVEVARTYPE | (vt == VT_BSTR ? FADF_BSTR : 0);
    psa->cbElements = size;
    psa->cLocks = 0;
    psa->pvData = data;
    psa->rgsabound[0].cElements = cElements;
    psa->rgsabound[0].lLbound = lLbound;
    return psa;
}

HRESULT SafeArrayDestroy(SAFEARRAY *psa)
{
    if (!psa)
        return S_OK;
    // While a SafeArrayAccessData call is still open nothing is released, and the caller keeps the
    // array.
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    // Elements that own something are released before the memory that holds them; plain numbers
    // need no such step.
    const VARTYPE vt = blockOf(psa)->vt;
    const ULONG n = psa->rgsabound[0].cElements;
    if (vt == VT_BSTR) {
        BSTR *items = static_cast<BSTR *>(psa->pvData);
        for (ULONG i = 0; i < n; ++i)
            SysFreeString(items[i]);
    } else if (vt == VT_VARIANT) {
        VARIANT *items = static_cast<VARIANT *>(psa->pvData);
        for (ULONG i = 0; i < n; ++i)
            VariantClear(&items[i]);
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        IUnknown **items = static_cast<IUnknown **>(psa->pvData);
        for (ULONG i = 0; i < n; ++i)
            if (items[i])
                items[i]->Release();
    }
    std::free(psa->pvData);
    std::free(blockOf(psa));
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY *psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY *psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY *psa, VARTYPE *pvt)
{
    if (!psa || !pvt)
        return E_INVALIDARG;
    *pvt = blockOf(psa)->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY *psa, UINT nDim, LONG *plLbound)
{
    if (!psa || !plLbound)
        return E_INVALIDARG;
    // Dimensions are counted from 1.
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

// The bound is inclusive: lower bound 0 with 3 elements gives 2, and with no elements gives -1.
HRESULT SafeArrayGetUBound(SAFEARRAY *psa, UINT nDim, LONG *plUbound)
{
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plUbound = psa->rgsabound[0].lLbound + LONG(psa->rgsabound[0].cElements) - 1;
    return S_OK;
}

// Hands out the array's own memory, not a copy, and locks the array. Until the matching
// SafeArrayUnaccessData, both SafeArrayDestroy and VariantClear fail on it.
HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **ppvData)
{
    if (!psa || !ppvData)
        return E_INVALIDARG;
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY *psa)
{
    if (!psa)
        return E_INVALIDARG;
    // A call without a matching access must not take the counter below zero, which would leave the
    // array locked for good.
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

// Gives the caller a value of its own: strings and variants are copied and interface pointers
// counted, so the caller has to release the result whatever happens to the array later.
HRESULT SafeArrayGetElement(SAFEARRAY *psa, LONG *rgIndices, void *pv)
{
    if (!psa || !rgIndices || !pv)
        return E_INVALIDARG;
    // The subtraction is done in 64 bits so that extreme indexes cannot overflow. With lower bound
    // 1 and 3 elements, index 3 gives offset 2 and index 4 gives 3, which is refused.
    const qint64 i = qint64(rgIndices[0]) - psa->rgsabound[0].lLbound;
    if (i < 0 || i >= qint64(psa->rgsabound[0].cElements))
        return DISP_E_BADINDEX;
    const VARTYPE vt = blockOf(psa)->vt;
    const char *item = static_cast<const char *>(psa->pvData) + i * psa->cbElements;
    if (vt == VT_BSTR) {
        BSTR source;
        std::memcpy(&source, item, sizeof source);
        BSTR copy = source ? allocate(source, SysStringLen(source)) : nullptr;
        // A null element is copied as null; only the failed copy of a real string is an error.
        if (source && !copy)
            return E_OUTOFMEMORY;
        std::memcpy(pv, &copy, sizeof copy);
        return S_OK;
    }
    if (vt == VT_VARIANT) {
        // VariantCopy clears its target first and would release whatever stray memory seems to
        // hold. The old content is therefore dropped unread, and a variant that still owns
        // something must be cleared before the call.
        VariantInit(static_cast<VARIANT *>(pv));
        return VariantCopy(static_cast<VARIANT *>(pv), reinterpret_cast<const VARIANT *>(item));
    }
    std::memcpy(pv, item, psa->cbElements);
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        IUnknown *unknown;
        std::memcpy(&unknown, item, sizeof unknown);
        if (unknown)
            unknown->AddRef();
    }
    return S_OK;
}

// ---- VARIANT ----

void VariantInit(VARIANTARG *pvarg)
{
    if (!pvarg)
        return;
    // Releases nothing; a variant that owns a value needs VariantClear instead.
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG *pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    const VARTYPE vt = pvarg->vt;
    // Content held by reference belongs to someone else, so only the variant itself is reset.
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayDestroy(pvarg->parray);
            // A locked array stays in the variant, which is left as it was and can be cleared
            // again after the unlock.
            if (FAILED(hr))
                return hr;
        } else if (vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvarg->punkVal) {
            pvarg->punkVal->Release();
        }
    }
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

// Makes a deep copy of strings and arrays, adds a reference to interfaces and copies by-reference
// variants as they are. Since dest is cleared first, its old value is gone even when the copy then
// fails.
HRESULT VariantCopy(VARIANTARG *dest, const VARIANTARG *src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    // Clearing dest would destroy the very value to be copied.
    if (dest == src)
        return S_OK;
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr))
        return hr;
    *dest = *src;
    // From here dest holds the source's own pointers. Until they are replaced, a failure has to
    // reset dest with VariantInit, because VariantClear would free what src still owns.
    const VARTYPE vt = src->vt;
    if (vt & VT_BYREF)
        return S_OK;
    if (vt & VT_ARRAY) {
        SAFEARRAY *from = src->parray;
        if (!from)
            return S_OK;
        const VARTYPE element = blockOf(from)->vt;
        SAFEARRAY *to = SafeArrayCreateVector(element, from->rgsabound[0].lLbound, from->rgsabound[0].cElements);
        if (!to) {
            VariantInit(dest);
            return E_OUTOFMEMORY;
        }
        for (ULONG i = 0; i < from->rgsabound[0].cElements; ++i) {
            LONG index = from->rgsabound[0].lLbound + LONG(i);
            hr = SafeArrayGetElement(from, &index, static_cast<char *>(to->pvData) + i * to->cbElements);
            if (FAILED(hr)) {
                // Elements not reached yet are still zero, so this releases just the copies made
                // so far.
                SafeArrayDestroy(to);
                VariantInit(dest);
                return hr;
            }
        }
        dest->parray = to;
    } else if (vt == VT_BSTR && src->bstrVal) {
        dest->bstrVal = allocate(src->bstrVal, SysStringLen(src->bstrVal));
        if (!dest->bstrVal) {
            VariantInit(dest);
            return E_OUTOFMEMORY;
        }
    } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && src->punkVal) {
        src->punkVal->AddRef();
    }
    return S_OK;
}

// ---- _com_error ----

_com_error::_com_error(HRESULT hr, void *, bool) noexcept : m_hr(hr) { m_message[0] = 0; }

// The text is not copied; the new object builds its own when asked.
_com_error::_com_error(const _com_error &other) noexcept : m_hr(other.m_hr) { m_message[0] = 0; }

_com_error &_com_error::operator=(const _com_error &other) noexcept
{
    m_hr = other.m_hr;
    m_message[0] = 0;
    return *this;
}

_com_error::~_com_error() = default;

WORD _com_error::WCode() const noexcept
{
    // Codes of the dispatch range carry a small number of their own.
    const DWORD code = DWORD(m_hr);
    // 0x80040205 gives 5. The largest difference, 0xFDFF, still fits a WORD.
    if (code >= 0x80040200u && code <= 0x8004FFFFu)
        return WORD(code - 0x80040200u);
    return 0;
}

// Builds the text at the first call and keeps it in the object, where a zero first character means
// not built yet. The pointer is valid only as long as the object.
const WCHAR *_com_error::ErrorMessage() const noexcept
{
    if (!m_message[0]) {
        QString text;
        switch (m_hr) {
        case E_OUTOFMEMORY:
            text = QStringLiteral("Not enough memory resources are available to complete this operation.");
            break;
        case E_INVALIDARG: text = QStringLiteral("The parameter is incorrect."); break;
        case E_ACCESSDENIED: text = QStringLiteral("Access is denied."); break;
        case E_FAIL: text = QStringLiteral("Unspecified error"); break;
        case E_NOINTERFACE: text = QStringLiteral("No such interface supported"); break;
        default:
            text = QStringLiteral("Unknown error 0x%1").arg(QString::number(DWORD(m_hr), 16).toUpper());
            break;
        }
        // A text longer than the buffer is cut, leaving room for the final zero.
        const int n = qMin(text.size(), int(sizeof m_message / sizeof m_message[0]) - 1);
        std::memcpy(m_message, text.utf16(), size_t(n) * sizeof(WCHAR));
        m_message[n] = 0;
    }
    return m_message;
}

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

// ---- _bstr_t ----

struct _bstr_t::Data {
    // Takes ownership of s, which may be null; it is freed when the last _bstr_t sharing this
    // holder lets go.
    explicit Data(BSTR s) : wide(s) {}
    ~Data() { SysFreeString(wide); }
    BSTR wide;
    std::once_flag ansiOnce;
    std::string ansi;
    const char *ansiText()
    {
        // Copies used on several threads may share this holder, so the conversion is made once
        // under the flag and the pointer stays good while the holder lives.
        std::call_once(ansiOnce, [this] {
            if (wide)
                ansi = sim::ansiCodec()->fromUnicode(wstr::toQString(wide, int(SysStringLen(wide)))).toStdString();
        });
        return wide ? ansi.c_str() : nullptr;
    }
};

namespace {
std::shared_ptr<_bstr_t::Data> adopt(BSTR s)
{
    return std::make_shared<_bstr_t::Data>(s);
}

// Goes through SysAllocStringLen, so the machine's refusal list applies and a refused text is
// thrown as E_OUTOFMEMORY.
std::shared_ptr<_bstr_t::Data> fromText(const QString &text)
{
    BSTR s = SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()), UINT(text.size()));
    if (!s)
        _com_issue_error(E_OUTOFMEMORY);
    return adopt(s);
}
} // namespace

_bstr_t::_bstr_t() noexcept = default;
_bstr_t::_bstr_t(const _bstr_t &other) noexcept = default;

// A null pointer leaves the object without a holder, while "" makes an empty string that does not
// count as null.
_bstr_t::_bstr_t(const char *s)
{
    if (s)
        m_data = fromText(sim::ansiCodec()->toUnicode(s, int(std::strlen(s))));
}

_bstr_t::_bstr_t(const WCHAR *s)
{
    if (s)
        m_data = fromText(wstr::toQString(s));
}

_bstr_t::_bstr_t(const wchar_t *s)
{
    if (s)
        m_data = fromText(QString::fromWCharArray(s));
}

// Without fCopy the object takes bstr over and frees it later, so the caller must not. With fCopy
// the caller keeps it, and zeros inside the text are copied too.
_bstr_t::_bstr_t(BSTR bstr, bool fCopy)
{
    if (!fCopy) {
        m_data = adopt(bstr);
    } else if (bstr) {
        m_data = fromText(wstr::toQString(bstr, int(SysStringLen(bstr))));
    }
}

_bstr_t::~_bstr_t() = default;

// Shares the other object's holder; the old text is freed if no other copy uses it.
_bstr_t &_bstr_t::operator=(const _bstr_t &other) noexcept
{
    m_data = other.m_data;
    return *this;
}

// The new string is made before the old one is let go, so a throwing allocation leaves the object
// unchanged.
_bstr_t &_bstr_t::operator=(const char *s) { return *this = _bstr_t(s); }
_bstr_t &_bstr_t::operator=(const WCHAR *s) { return *this = _bstr_t(s); }
_bstr_t &_bstr_t::operator=(const wchar_t *s) { return *this = _bstr_t(s); }

_bstr_t &_bstr_t::operator+=(const _bstr_t &s)
{
    *this = *this + s;
    return *this;
}

// A null side counts as empty, but two null sides give null, not an empty string. The result has a
// holder of its own, so operator+= does not alter copies that share the old text.
_bstr_t _bstr_t::operator+(const _bstr_t &s) const
{
    const WCHAR *a = *this;
    const WCHAR *b = s;
    const QString joined = (a ? wstr::toQString(a, int(length())) : QString())
        + (b ? wstr::toQString(b, int(s.length())) : QString());
    if (!a && !b)
        return _bstr_t();
    return _bstr_t(fromText(joined));
}

_bstr_t operator+(const char *s1, const _bstr_t &s2) { return _bstr_t(s1) + s2; }
_bstr_t operator+(const WCHAR *s1, const _bstr_t &s2) { return _bstr_t(s1) + s2; }

// Points into the shared holder, so the caller must not free it.
_bstr_t::operator const WCHAR *() const noexcept { return m_data ? m_data->wide : nullptr; }
_bstr_t::operator WCHAR *() const noexcept { return m_data ? m_data->wide : nullptr; }
_bstr_t::operator const char *() const { return m_data ? m_data->ansiText() : nullptr; }
_bstr_t::operator char *() const { return m_data ? const_cast<char *>(m_data->ansiText()) : nullptr; }

bool _bstr_t::operator!() const noexcept { return !m_data || !m_data->wide; }

// Orders by code unit, with case counting. Null comes before any text, even an empty one, and two
// nulls are equal.
int _bstr_t::compare(const _bstr_t &s) const noexcept
{
    const WCHAR *a = *this;
    const WCHAR *b = s;
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    const UINT la = length(), lb = s.length();
    for (UINT i = 0; i < la && i < lb; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    // The common part is equal, so the shorter text comes first: "ab" before "abc".
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

bool _bstr_t::operator==(const _bstr_t &s) const noexcept { return compare(s) == 0; }
bool _bstr_t::operator!=(const _bstr_t &s) const noexcept { return compare(s) != 0; }
bool _bstr_t::operator<(const _bstr_t &s) const noexcept { return compare(s) < 0; }

// With fCopy the caller owns the result and must free it. Without it the pointer still belongs to
// this object.
BSTR _bstr_t::copy(bool fCopy) const
{
    const WCHAR *s = *this;
    if (!fCopy || !s)
        return const_cast<BSTR>(s);
    BSTR c = SysAllocStringLen(s, length());
    if (!c)
        _com_issue_error(E_OUTOFMEMORY);
    return c;
}

unsigned int _bstr_t::length() const noexcept { return m_data ? SysStringLen(m_data->wide) : 0; }

void _bstr_t::Assign(BSTR s)
{
    *this = _bstr_t(s, true);
}

// An object without a holder gets one, so that the reference has something to refer to.
BSTR &_bstr_t::GetBSTR()
{
    if (!m_data)
        m_data = adopt(nullptr);
    return m_data->wide;
}

// For calls that write a new string through a pointer. The fresh holder drops this object's old
// text and leaves other copies untouched.
BSTR *_bstr_t::GetAddress()
{
    m_data = adopt(nullptr);
    return &m_data->wide;
}

void _bstr_t::Attach(BSTR s) { m_data = adopt(s); }

// Hands the string to the caller, who must free it, and leaves this object null.
BSTR _bstr_t::Detach() noexcept
{
    if (!m_data)
        return nullptr;
    // Other copies keep their text: a shared string is handed out as a copy.
    BSTR s = m_data->wide;
    if (m_data.use_count() > 1)
        s = s ? allocate(s, SysStringLen(s)) : nullptr;
    else
        m_data->wide = nullptr;
    // An unshared holder was emptied above, so letting it go does not free the string being
    // returned.
    m_data.reset();
    return s;
}
