#pragma once
// The layer's side of COM and WMI: what tests and the layer's own parts
// need beyond the Windows declarations of platform/wmi.h.
#include "platform/wmi.h"
#include "platform/sim/wmimodel.h"

#include <QString>

class QTextCodec;

namespace sim {

// How often COM is initialised on the calling thread (CoInitialize and
// CoInitializeEx calls that succeeded, less CoUninitialize calls).
int comInitCount();
// Forgets the process-wide COM security, as a new process would. Tests only.
void resetComSecurityForTests();

// A BSTR the layer hands out (a property value); never refused by the
// machine's allocation switch, which only concerns the program's own texts.
BSTR newBstr(const QString &text);

// The machine's ANSI code page as a codec (GetACP).
QTextCodec *ansiCodec();

namespace wmi {
// Runs one WQL query over the current machine, as IWbemServices::ExecQuery
// does but without COM: for the layer's own tools and tests.
HRESULT query(const QString &nameSpace, const QString &wql, QVector<ObjectPtr> *rows);
// The value of a property as IWbemClassObject::Get gives it.
HRESULT toVariant(const Value &value, VARIANT *out);
} // namespace wmi

} // namespace sim
