#pragma once
// The system facts of the machine ("system" in machine.json) beyond code
// page, folders and version record, and the system functions the program
// finds at run time.
#include "platform/win32.h"

#include <QJsonObject>
#include <QString>

namespace sim {

// The entry point GetProcAddress gives for a system function the layer
// provides (RtlGetVersion, GetProductInfo, GetNativeSystemInfo,
// GetSystemInfo, GlobalMemoryStatusEx, SetupDiGetDevicePropertyW), or null
// when the machine lacks it (system.missingFunctions) or the layer has no
// such function. Names are unique across the modules, so the module name
// ("ntdll", "kernel32.dll", "Setupapi.dll" ...) is not needed to tell them
// apart.
FARPROC lookupSystemFunction(const char *module, const char *name);

// Whether system.missingFunctions names the function.
bool systemFunctionMissing(const char *name);

// The registry keys under HKLM\HARDWARE\DESCRIPTION that describe the
// processor and the firmware, for the demo machine's registry (values in
// the registry's raw-byte form).
QJsonObject demoHardwareRegistry();

} // namespace sim

// The hook the kernel part's GetProcAddress calls.
extern "C" FARPROC pelorinLookupSystemFunction(const char *module, const char *name);
