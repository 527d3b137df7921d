// S.M.A.R.T. data and threshold reads on the physical drive (ATA
// pass-through, else the SMART control request), the predict-failure
// request of Silicon Image drives and the WMI failure-prediction data
// behind it.
#include "engine/atasmart.h"
#include "engine/transport.h"
#include "engine/versiontest.h"
#include "platform/wstr.h"

#include "app/log.h"
#include "platform/ntddscsi.h"

#include <cstring>

using xport::Handle;

namespace {

// SMART_RCV_DRIVE_DATA for one S.M.A.R.T. block; only a full 528-byte
// answer counts.
bool smartRcv(BYTE physicalDriveId, BYTE target, BYTE feature, BYTE *block)
{
    // The handle is handed on by reference: receiveDriveData closes it once the drive has
    // answered, and the destructor covers the early return.
    Handle drive(CAtaSmart::GetIoCtrlHandle(physicalDriveId));
    if (!drive.valid())
        return false;
    SENDCMDINPARAMS params;
    std::memset(&params, 0, sizeof(params));
    params.cBufferSize = 512;
    xport::fillSmartRegisters(&params.irDriveRegs, feature, target);
    writeLog(feature == READ_ATTRIBUTES ? QStringLiteral("SendAtaCommandPd - SMART_READ_DATA")
                                        : QStringLiteral("SendAtaCommandPd - SMART_READ_THRESHOLDS"));
    return xport::receiveDriveData(drive, params, block);
}

} // namespace

// The fallback to SMART_RCV_DRIVE_DATA depends on the transport alone. Once the pass-through
// command succeeds, the verdict of FillSmartData is final, and a block it rejects is not read
// again the other way.
BOOL CAtaSmart::GetSmartAttributePd(BYTE physicalDriveId, BYTE target, DriveSmartInfo *asi)
{
    if (AtaPassThroughAvailable && AtaPassThroughSmart) {
        writeLog(QStringLiteral("SendAtaCommandPd - SMART_READ_DATA (ATA_PASS_THROUGH)"));
        if (SendAtaCommandPd(physicalDriveId, target, SMART_CMD, READ_ATTRIBUTES, 0,
                             asi->SmartReadData, 512))
            return FillSmartData(asi) ? TRUE : FALSE;
    }
    // The block goes straight into asi. It is written on a full answer and keeps its former bytes
    // when the request fails.
    if (!smartRcv(physicalDriveId, target, READ_ATTRIBUTES, asi->SmartReadData))
        return FALSE;
    return FillSmartData(asi) ? TRUE : FALSE;
}

// Same two-step path as GetSmartAttributePd, but it fills SmartReadThreshold, so the attribute
// block already in asi is left alone.
BOOL CAtaSmart::GetSmartThresholdPd(BYTE physicalDriveId, BYTE target, DriveSmartInfo *asi)
{
    if (AtaPassThroughAvailable && AtaPassThroughSmart) {
        writeLog(QStringLiteral("SendAtaCommandPd - SMART_READ_THRESHOLDS (ATA_PASS_THROUGH)"));
        if (SendAtaCommandPd(physicalDriveId, target, SMART_CMD, READ_THRESHOLDS, 0,
                             asi->SmartReadThreshold, 512))
            return FillSmartThreshold(asi) ? TRUE : FALSE;
    }
    if (!smartRcv(physicalDriveId, target, READ_THRESHOLDS, asi->SmartReadThreshold))
        return FALSE;
    return FillSmartThreshold(asi) ? TRUE : FALSE;
}

// Falls through to WMI when the drive cannot be opened or refuses the request. The inner braces
// end the handle's life before the WMI query starts. A block that was delivered but rejected by
// FillSmartData returns FALSE without trying WMI.
BOOL CAtaSmart::GetSmartAttributeSi(BYTE physicalDriveId, DriveSmartInfo *asi)
{
    {
        Handle drive(GetIoCtrlHandle(physicalDriveId));
        if (drive.valid()) {
            STORAGE_PREDICT_FAILURE predict;
            std::memset(&predict, 0, sizeof(predict));
            DWORD returned = 0;
            if (DeviceIoControl(drive.get(), IOCTL_STORAGE_PREDICT_FAILURE, &predict,
                                sizeof(predict), &predict, sizeof(predict), &returned, nullptr)) {
                std::memcpy(asi->SmartReadData, predict.VendorSpecific, 512);
                drive.close();
                return FillSmartData(asi) ? TRUE : FALSE;
            }
        }
    }
    return GetSmartAttributeWmi(asi);
}

namespace {

// COM must already be initialised on the calling thread, otherwise CoCreateInstance fails and the
// result is false. The _bstr_t constructors can throw, which GetSmartAttributeWmi catches; the
// holders release their interfaces on that path too.
bool readWmiFailurePrediction(DriveSmartInfo *asi)
{
    using xport::ComHold;
    ComHold<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                locator.putVoid())))
        return false;
    ComHold<IWbemServices> services;
    const LONG flags = IsWindowsVersionOrGreater(6, 0, 0) ? WBEM_FLAG_CONNECT_USE_MAX_WAIT : 0;
    _bstr_t nameSpace(u"\\\\.\\root\\WMI");
    if (FAILED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, flags, nullptr, nullptr,
                                      services.put())))
        return false;
    // WMI has to be allowed to impersonate the caller, so the proxy is set up before the query is
    // issued through it.
    if (FAILED(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                 EOAC_NONE)))
        return false;
    ComHold<IEnumWbemClassObject> objects;
    _bstr_t language("WQL");
    _bstr_t query("SELECT * FROM MSStorageDriver_FailurePredictData");
    // With WBEM_FLAG_RETURN_IMMEDIATELY the call comes back before the results exist, so a failing
    // query may not show until Next is called.
    if (FAILED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                   nullptr, objects.put())))
        return false;

    for (;;) {
        ComHold<IWbemClassObject> object;
        ULONG got = 0;
        // Waits up to 10,000 ms for one object. Both a timeout and the end of the list are success
        // codes with got at 0, so FAILED alone would not end the loop.
        const HRESULT hr = objects->Next(10000, 1, object.put(), &got);
        if (FAILED(hr) || got == 0 || !object)
            return false;

        xport::Variant name;
        if (FAILED(object->Get(u"InstanceName", 0, &name.v, nullptr, nullptr)) || name.v.vt != VT_BSTR
            || !name.v.bstrVal)
            continue;
        const QString instance = wstr::toQString(name.v.bstrVal, int(SysStringLen(name.v.bstrVal)));
        // A prefix test, because WMI appends a suffix such as "_0" to the device's PnP id. Just
        // the instance name is raised to upper case here, so PnpDeviceId must already be in upper
        // case to match.
        if (instance.isEmpty() || !instance.toUpper().startsWith(asi->PnpDeviceId))
            continue;

        xport::Variant vendor;
        if (FAILED(object->Get(u"VendorSpecific", 0, &vendor.v, nullptr, nullptr))
            || vendor.v.vt != (VT_ARRAY | VT_UI1) || !vendor.v.parray)
            continue;
        SAFEARRAY *array = vendor.v.parray;
        LONG lower = 0, upper = -1;
        if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower))
            || FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper < lower)
            continue;
        // At most 512 elements, and no more than the array holds.
        const qint64 elements = qint64(upper) - qint64(lower) + 1;
        // The count is formed in 64 bits because extreme bounds would overflow a LONG. Bounds 0 to
        // 511 give 512; bounds 0 to 99 give 100.
        const int n = int(elements < 512 ? elements : 512);
        void *raw = nullptr;
        if (FAILED(SafeArrayAccessData(array, &raw)) || !raw)
            continue;
        // Clearing first leaves zeros behind a short array: with 100 elements, bytes 100 to 511
        // are zero. Until this point asi is unchanged, so a skipped instance leaves no trace.
        std::memset(asi->SmartReadData, 0, 512);
        std::memcpy(asi->SmartReadData, raw, size_t(n));
        // The array must be unlocked before vendor goes out of scope, since VariantClear cannot
        // destroy a locked array.
        SafeArrayUnaccessData(array);
        return CAtaSmart::FillSmartData(asi);
    }
}

} // namespace

// An empty PnpDeviceId is refused because every instance name starts with the empty string, and
// the first disk listed would be taken for this one. Exceptions end here as FALSE.
BOOL CAtaSmart::GetSmartAttributeWmi(DriveSmartInfo *asi)
{
    if (asi->PnpDeviceId.isEmpty())
        return FALSE;
    try {
        return readWmiFailurePrediction(asi) ? TRUE : FALSE;
    } catch (const _com_error &) {
        return FALSE;
    } catch (...) {
        return FALSE;
    }
}
