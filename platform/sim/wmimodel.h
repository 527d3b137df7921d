#pragma once
// The WMI repository of the simulated machine: the class tables that
// machine.json gives under "wmi", completed by the rows that follow from the
// drives (Win32_DiskDrive, each disk's Win32_PnPEntity, the failure
// prediction data) and the system facts (Win32_BIOS, Win32_BaseBoard,
// Win32_ComputerSystemProduct), and the associations between objects.
//
// A model is built from one snapshot of machine.json and never changes
// afterwards, so objects handed out by a query stay valid and unchanged
// however long a caller keeps them, on any thread.
#include "platform/wmi.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace sim {
namespace wmi {

// One property value with its CIM type (CIM_FLAG_ARRAY set for arrays).
struct Value {
    CIMTYPE type = CIM_STRING;
    bool null = true;
    QString text;              // strings, date-times, references, 64-bit numbers
    qint64 integer = 0;        // other integers, booleans
    double real = 0;           // real32, real64
    QByteArray bytes;          // uint8 arrays
    QStringList texts;         // string arrays
    QVector<qint64> integers;  // other integer and boolean arrays

    static Value string(const QString &s);
    static Value number(CIMTYPE type, qint64 v);
    static Value boolean(bool b);
    static Value byteArray(const QByteArray &b);
    static Value nullOf(CIMTYPE type);

    // For WHERE comparisons and tests: the value as text (integers in
    // decimal, booleans TRUE/FALSE), empty for null and arrays.
    QString toText() const;
};

struct Property {
    QString name;
    Value value;
};

struct Object {
    QString className;
    QVector<Property> properties;   // in the class's order
    // Case-insensitive lookup; null when the class has no such property.
    const Property *find(const QString &name) const;
};
typedef std::shared_ptr<const Object> ObjectPtr;

struct Table {
    QString className;
    QString nameSpace;          // "root\cimv2" or "root\wmi"
    QStringList properties;     // every property an object of the class has
    QVector<ObjectPtr> rows;    // in file order
};

struct Association {
    QString className;          // e.g. Win32_SCSIControllerDevice
    QString firstRole;          // e.g. Antecedent
    ObjectPtr first;
    QString secondRole;         // e.g. Dependent
    ObjectPtr second;
};

struct Model {
    QVector<Table> tables;
    QVector<Association> associations;

    const Table *table(const QString &className) const;
};

// "\\.\root\cimv2", "root\CIMV2", "//./root/cimv2" ... to "root\cimv2";
// an empty text for a namespace the machine does not have.
QString canonicalNamespace(const QString &name);

Model buildModel(const QJsonObject &machineRoot);

// The model of the process-wide machine as machine.json is now. Built again
// only when the file changed, so a drive plugged in shows in the next query
// while a scan's many queries share one build; any thread may ask.
// *machineRoot, when given, receives the content the model stands for.
std::shared_ptr<const Model> currentModel(QJsonObject *machineRoot = nullptr);

// Checks what WMI, SetupAPI and the system facts read from machine.json
// (the "wmi" tables, the drives' WMI overrides, "setupapi", the COM, WMI
// and SetupAPI failure switches, the system facts beyond the version).
// False, with a text naming the entry and the fault, when one is not of the
// form the format gives; the loader then refuses the machine.
bool validateMachine(const QJsonObject &machineRoot, QString *error);

// Whether a property value of the machine file fits the property's CIM type
// (the class's, or the one its value gives): an integer type takes whole
// numbers of its range only. False, with the fault, otherwise.
bool checkPropertyValue(const QString &className, const QString &property, const QJsonValue &value,
                        QString *fault);

// A whole number from lo to hi; the comparisons are made before any cast.
bool wholeIn(double d, double lo, double hi);

// An integer written in a text of the machine file: decimal, or hex after
// "0x"; blanks around it are allowed. False when the text is no such number.
bool integerText(const QString &text, qint64 *n);

} // namespace wmi
} // namespace sim
