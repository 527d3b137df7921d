#pragma once
// The subset of WQL the program sends:
//
//   SELECT * | Prop [, Prop]... FROM Class [WHERE Prop = literal [AND ...]]
//   ASSOCIATORS OF {Class.Key="value"[,Key2=...]}
//       [WHERE [AssocClass = A] [ResultClass = R] [Role = X] [ResultRole = Y]]
//
// Keywords, class and property names and string comparisons ignore case.
// In WHERE literals and in double-quoted key values a backslash escapes the
// next character ("PCI\\VEN_8086" names PCI\VEN_8086); a single-quoted key
// value in an object path is taken as written ('\\.\PHYSICALDRIVE0').
#include "platform/sim/wmimodel.h"

namespace sim {
namespace wql {

struct Literal {
    enum Kind { String, Number, Boolean, Null } kind = Null;
    QString text;
    qint64 number = 0;
};

struct Condition {
    QString property;
    Literal value;
};

struct Query {
    enum Kind { Select, Associators } kind = Select;
    // SELECT
    QStringList columns; // empty for *
    QString className;
    QVector<Condition> where;
    // ASSOCIATORS OF
    QString pathClass;
    QVector<Condition> pathKeys;
    QString assocClass, resultClass, role, resultRole;
};

// WBEM_S_NO_ERROR, or WBEM_E_INVALID_QUERY for text outside the subset.
HRESULT parse(const QString &text, Query *out);

// The objects the query yields in one namespace of the model, in the
// model's order. WBEM_E_INVALID_CLASS for a class the namespace lacks,
// WBEM_E_INVALID_QUERY for a property the class lacks, WBEM_E_NOT_FOUND for
// an object path that names no object.
HRESULT run(const wmi::Model &model, const QString &nameSpace, const Query &query,
            QVector<wmi::ObjectPtr> *rows);

} // namespace wql
} // namespace sim
