// Parsing and evaluation of the WQL subset.
#include "platform/sim/wql.h"

#include <QRegExp>
#include <QSet>

namespace sim {
namespace wql {

namespace {

using wmi::Model;
using wmi::Object;
using wmi::ObjectPtr;
using wmi::Property;
using wmi::Table;
using wmi::Value;

// Turns the text of a WQL query into a Query and evaluates it against a Model. The Scanner holds
// the text and a position that the parse functions move forward piece by piece, and a query is
// accepted only if they reach its end. Parsing knows nothing of the model, so unknown classes and
// properties come to light in run, which needs a Query that parse accepted. A SELECT filters the
// rows of one table, while ASSOCIATORS finds the objects named by a path and follows the
// associations from them. Class, property and role names are compared without regard to case.
class Scanner
{
public:
    explicit Scanner(const QString &text) : m_text(text) {}

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    // Blanks are skipped first, so trailing ones do not count as leftover text.
    bool atEnd()
    {
        skipBlanks();
        return m_pos >= m_text.size();
    }
    // Gives a null character at the end of the text, which matches none of the characters the
    // parser asks for.
    QChar peek()
    {
        skipBlanks();
        return m_pos < m_text.size() ? m_text[m_pos] : QChar();
    }
    bool accept(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    // Empty when no name starts here. A name may not begin with a digit, so "2abc" is put back for
    // another reader to try.
    QString identifier()
    {
        skipBlanks();
        const int start = m_pos;
        while (m_pos < m_text.size()
               && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == QLatin1Char('_')))
            ++m_pos;
        if (start < m_pos && m_text[start].isDigit()) {
            m_pos = start;
            return QString();
        }
        return m_text.mid(start, m_pos - start);
    }
    // Compares a whole identifier, so "FROMAGE" is not taken for FROM. On a mismatch the position
    // goes back, and the caller can try another word.
    bool keyword(const char *word)
    {
        const int saved = m_pos;
        if (identifier().compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
        m_pos = saved;
        return false;
    }
    // A quoted text; backslash escapes when asked for.
    bool quoted(bool escapes, QString *out)
    {
        // The text ends at the same kind of quote it began with; the other kind is an ordinary
        // character inside it.
        const QChar quote = peek();
        if (quote != QLatin1Char('\'') && quote != QLatin1Char('"'))
            return false;
        ++m_pos;
        QString text;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos++];
            if (c == quote) {
                *out = text;
                return true;
            }
            // The character after a backslash is taken as it stands, even a quote, so 'a\'b' reads
            // as a'b and a doubled backslash as one.
            if (escapes && c == QLatin1Char('\\') && m_pos < m_text.size())
                text.append(m_text[m_pos++]);
            else
                text.append(c);
        }
        return false; // unterminated
    }
    // Reads decimal, or hex after 0x: "0x1F" gives 31. Letters are taken along with digits, so
    // "12abc" fails as a whole and is not read as 12. On failure, as with a value beyond 64 bits,
    // the position returns to the start.
    bool number(qint64 *out)
    {
        skipBlanks();
        const int start = m_pos;
        if (m_pos < m_text.size() && (m_text[m_pos] == QLatin1Char('-') || m_text[m_pos] == QLatin1Char('+')))
            ++m_pos;
        while (m_pos < m_text.size() && m_text[m_pos].isLetterOrNumber())
            ++m_pos;
        const QString t = m_text.mid(start, m_pos - start);
        bool ok = false;
        if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            *out = t.mid(2).toLongLong(&ok, 16);
        else
            *out = t.toLongLong(&ok);
        if (!ok)
            m_pos = start;
        return ok;
    }
    // The text between { and the matching }, quotes respected.
    bool braced(QString *out)
    {
        if (!accept(QLatin1Char('{')))
            return false;
        const int start = m_pos;
        QChar quote;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            // Inside quotes a } is part of the text. A backslash hides the next character in
            // double quotes only, which matches how parsePath reads key values. The quotes and
            // backslashes stay in the result for parsePath to read.
            if (!quote.isNull()) {
                if (c == QLatin1Char('\\') && quote == QLatin1Char('"') && m_pos + 1 < m_text.size())
                    ++m_pos;
                else if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quote = c;
            } else if (c == QLatin1Char('}')) {
                *out = m_text.mid(start, m_pos - start);
                ++m_pos;
                return true;
            }
            ++m_pos;
        }
        return false;
    }

private:
    QString m_text;
    int m_pos = 0;
};

// Escapes are switched separately for the two kinds of quote, because paths and WHERE conditions
// treat single quotes differently. TRUE, FALSE and NULL count only when unquoted.
bool parseLiteral(Scanner &s, bool quotedEscapes, bool singleQuotedEscapes, Literal *out)
{
    const QChar q = s.peek();
    if (q == QLatin1Char('\'') || q == QLatin1Char('"')) {
        out->kind = Literal::String;
        return s.quoted(q == QLatin1Char('"') ? quotedEscapes : singleQuotedEscapes, &out->text);
    }
    if (s.keyword("TRUE")) {
        out->kind = Literal::Boolean;
        out->number = 1;
        return true;
    }
    if (s.keyword("FALSE")) {
        out->kind = Literal::Boolean;
        out->number = 0;
        return true;
    }
    if (s.keyword("NULL")) {
        out->kind = Literal::Null;
        return true;
    }
    qint64 n = 0;
    if (s.number(&n)) {
        out->kind = Literal::Number;
        out->number = n;
        // Kept as decimal text too, so that a number can be compared with a string property: 0x10
        // matches the text "16".
        out->text = QString::number(n);
        return true;
    }
    return false;
}

// Equality is the only comparison accepted; any other operator makes the query invalid.
bool parseCondition(Scanner &s, Condition *out)
{
    out->property = s.identifier();
    if (out->property.isEmpty() || !s.accept(QLatin1Char('=')))
        return false;
    return parseLiteral(s, true, true, &out->value);
}

// A * leaves the column list empty, which run takes as all properties. After a comma any name is
// taken as a column, so in "SELECT Model, FROM X" the word FROM becomes one and the query fails at
// X.
HRESULT parseSelect(Scanner &s, Query *q)
{
    q->kind = Query::Select;
    if (!s.accept(QLatin1Char('*'))) {
        do {
            const QString column = s.identifier();
            if (column.isEmpty())
                return WBEM_E_INVALID_QUERY;
            q->columns.append(column);
        } while (s.accept(QLatin1Char(',')));
    }
    if (!s.keyword("FROM"))
        return WBEM_E_INVALID_QUERY;
    q->className = s.identifier();
    if (q->className.isEmpty())
        return WBEM_E_INVALID_QUERY;
    if (s.keyword("WHERE")) {
        do {
            Condition c;
            if (!parseCondition(s, &c))
                return WBEM_E_INVALID_QUERY;
            q->where.append(c);
        } while (s.keyword("AND"));
    }
    // Whatever the loops did not take, such as an OR, makes the query invalid.
    return s.atEnd() ? WBEM_S_NO_ERROR : WBEM_E_INVALID_QUERY;
}

HRESULT parsePath(const QString &path, Query *q)
{
    QString text = path.trimmed();
    // A namespace in front ("\\.\root\cimv2:Class.Key=...") is allowed.
    const int colon = text.indexOf(QLatin1Char(':'));
    const int dot = text.indexOf(QLatin1Char('.'));
    if (colon >= 0 && (dot < 0 || colon < dot)) {
        const int quote = text.indexOf(QRegExp(QStringLiteral("['\"]")));
        if (quote < 0 || colon < quote)
            text = text.mid(colon + 1);
    }
    // What follows is the class name, then either =@ or a dot and a comma-separated list of keys.
    Scanner s(text);
    q->pathClass = s.identifier();
    if (q->pathClass.isEmpty())
        return WBEM_E_INVALID_OBJECT_PATH;
    if (s.accept(QLatin1Char('='))) {
        // Class=@: the singleton.
        return s.accept(QLatin1Char('@')) && s.atEnd() ? WBEM_S_NO_ERROR : WBEM_E_INVALID_OBJECT_PATH;
    }
    if (!s.accept(QLatin1Char('.')))
        return WBEM_E_INVALID_OBJECT_PATH;
    do {
        Condition key;
        key.property = s.identifier();
        if (key.property.isEmpty() || !s.accept(QLatin1Char('=')))
            return WBEM_E_INVALID_OBJECT_PATH;
        // Backslash escapes count in double quotes only; in single quotes a backslash stands for
        // itself. A key cannot be NULL.
        if (!parseLiteral(s, true, false, &key.value) || key.value.kind == Literal::Null)
            return WBEM_E_INVALID_OBJECT_PATH;
        q->pathKeys.append(key);
    } while (s.accept(QLatin1Char(',')));
    return s.atEnd() ? WBEM_S_NO_ERROR : WBEM_E_INVALID_OBJECT_PATH;
}

// Reads OF, the path in braces and the optional filters. A fault in the path is reported as an
// invalid query, not with the path's own error code.
HRESULT parseAssociators(Scanner &s, Query *q)
{
    q->kind = Query::Associators;
    if (!s.keyword("OF"))
        return WBEM_E_INVALID_QUERY;
    QString path;
    if (!s.braced(&path))
        return WBEM_E_INVALID_QUERY;
    const HRESULT pathResult = parsePath(path, q);
    if (FAILED(pathResult))
        return WBEM_E_INVALID_QUERY;
    if (s.keyword("WHERE")) {
        // The filters follow each other with only blanks between them. An AND is not one of the
        // four words and makes the query invalid. A filter given twice keeps its last value.
        while (!s.atEnd()) {
            const QString word = s.identifier();
            QString *target = nullptr;
            if (word.compare(QLatin1String("AssocClass"), Qt::CaseInsensitive) == 0)
                target = &q->assocClass;
            else if (word.compare(QLatin1String("ResultClass"), Qt::CaseInsensitive) == 0)
                target = &q->resultClass;
            else if (word.compare(QLatin1String("Role"), Qt::CaseInsensitive) == 0)
                target = &q->role;
            else if (word.compare(QLatin1String("ResultRole"), Qt::CaseInsensitive) == 0)
                target = &q->resultRole;
            if (!target || !s.accept(QLatin1Char('=')))
                return WBEM_E_INVALID_QUERY;
            *target = s.identifier();
            if (target->isEmpty())
                return WBEM_E_INVALID_QUERY;
        }
    }
    return s.atEnd() ? WBEM_S_NO_ERROR : WBEM_E_INVALID_QUERY;
}

// Whether a property value equals the literal, compared by the property's type. A null value
// equals only NULL, and an array that is not null equals nothing.
bool equalsLiteral(const Value &v, const Literal &l)
{
    if (l.kind == Literal::Null)
        return v.null;
    if (v.null || (v.type & CIM_FLAG_ARRAY))
        return false;
    const CIMTYPE base = v.type;
    const bool textual = base == CIM_STRING || base == CIM_DATETIME || base == CIM_REFERENCE;
    // Without regard to case. An unquoted TRUE or FALSE is compared as that word, and a number as
    // its decimal text.
    if (textual)
        return v.text.compare(l.kind == Literal::Boolean ? (l.number ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
                                                         : l.text,
                              Qt::CaseInsensitive)
            == 0;
    // Numbers (64-bit ones are kept as text) and booleans.
    bool ok = true;
    qint64 actual = v.integer;
    if (base == CIM_SINT64 || base == CIM_UINT64)
        actual = v.text.toLongLong(&ok);
    if (base == CIM_REAL32 || base == CIM_REAL64)
        actual = qint64(v.real);
    if (!ok)
        return false;
    qint64 wanted = l.number;
    // A quoted number is converted first, so '0' matches an integer 0, blanks around it included.
    // A text that is not a number matches nothing.
    if (l.kind == Literal::String) {
        const QString t = l.text.trimmed();
        if (base == CIM_BOOLEAN && t.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
            wanted = 1;
        else if (base == CIM_BOOLEAN && t.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
            wanted = 0;
        else
            wanted = t.toLongLong(&ok);
        if (!ok)
            return false;
    }
    // Compared as truth values, so any number but 0 matches a true property.
    if (base == CIM_BOOLEAN)
        return (actual != 0) == (wanted != 0);
    return actual == wanted;
}

// Looks in the table's list, not in its rows, so a wrong name is noticed even when the class has
// no objects.
bool hasProperty(const Table &t, const QString &name)
{
    for (const QString &p : t.properties)
        if (p.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// All conditions must hold; an empty list matches every object.
bool matches(const Object &o, const QVector<Condition> &conditions)
{
    for (const Condition &c : conditions) {
        const Property *p = o.find(c.property);
        if (!p || !equalsLiteral(p->value, c.value))
            return false;
    }
    return true;
}

// The namespace is compared exactly, so callers have to pass it in the form the tables use, such
// as root\cimv2. A class of another namespace counts as missing.
const Table *tableIn(const Model &model, const QString &nameSpace, const QString &className)
{
    const Table *t = model.table(className);
    return t && t->nameSpace == nameSpace ? t : nullptr;
}

} // namespace

HRESULT parse(const QString &text, Query *out)
{
    *out = Query();
    // The query was reset just above, so columns and conditions of an earlier use do not add to
    // the new ones.
    Scanner s(text);
    if (s.keyword("SELECT"))
        return parseSelect(s, out);
    if (s.keyword("ASSOCIATORS"))
        return parseAssociators(s, out);
    return WBEM_E_INVALID_QUERY;
}

HRESULT run(const Model &model, const QString &nameSpace, const Query &q, QVector<ObjectPtr> *rows)
{
    // Emptied before any check, so a failed query leaves no rows of an earlier one.
    rows->clear();
    if (q.kind == Query::Select) {
        const Table *t = tableIn(model, nameSpace, q.className);
        if (!t)
            return WBEM_E_INVALID_CLASS;
        // Names are checked before any row is looked at, so a wrong one is an error and not an
        // empty result.
        for (const QString &c : q.columns)
            if (!hasProperty(*t, c))
                return WBEM_E_INVALID_QUERY;
        for (const Condition &c : q.where)
            if (!hasProperty(*t, c.property))
                return WBEM_E_INVALID_QUERY;
        for (const ObjectPtr &o : t->rows) {
            if (!matches(*o, q.where))
                continue;
            if (q.columns.isEmpty()) {
                // The model's own object is handed out, shared and not copied.
                rows->append(o);
                continue;
            }
            // A projection holds the selected properties only.
            auto projected = std::make_shared<Object>();
            projected->className = o->className;
            for (const QString &c : q.columns) {
                // Not null: the column is in the table's list, and every object of the class has
                // the listed properties.
                const Property *p = o->find(c);
                bool twice = false;
                for (const Property &have : projected->properties)
                    twice = twice || have.name == p->name;
                // A column named twice is taken once: "Model, model" finds the same property both
                // times. The properties stand in the order of the query, with the class's
                // spelling.
                if (!twice)
                    projected->properties.append(*p);
            }
            rows->append(projected);
        }
        return WBEM_S_NO_ERROR;
    }

    const Table *source = tableIn(model, nameSpace, q.pathClass);
    if (!source)
        return WBEM_E_NOT_FOUND;
    // Objects are told apart by address, so an association reaches a source only if it holds the
    // same object as the table's row.
    QSet<const Object *> sources;
    // An empty key list would match every row, so a path without keys selects none and ends as not
    // found.
    for (const ObjectPtr &o : source->rows)
        if (!q.pathKeys.isEmpty() && matches(*o, q.pathKeys))
            sources.insert(o.get());
    if (sources.isEmpty())
        return WBEM_E_NOT_FOUND;

    // Keeps an object that is reached through several associations from being listed more than
    // once.
    QSet<const Object *> seen;
    // Adds a result if it passes the filters given. For a disk that is the Dependent of a
    // controller, sourceRole is Dependent and resultRole is Antecedent, so Role=Dependent lets the
    // controller through.
    auto offer = [&](const ObjectPtr &result, const QString &sourceRole, const QString &resultRole) {
        if (!q.resultClass.isEmpty() && result->className.compare(q.resultClass, Qt::CaseInsensitive) != 0)
            return;
        if (!q.role.isEmpty() && sourceRole.compare(q.role, Qt::CaseInsensitive) != 0)
            return;
        if (!q.resultRole.isEmpty() && resultRole.compare(q.resultRole, Qt::CaseInsensitive) != 0)
            return;
        if (seen.contains(result.get()))
            return;
        seen.insert(result.get());
        rows->append(result);
    };
    for (const wmi::Association &a : model.associations) {
        if (!q.assocClass.isEmpty() && a.className.compare(q.assocClass, Qt::CaseInsensitive) != 0)
            continue;
        // Associations are followed from either end, with the roles swapped for the second, and
        // both ends are tried because both may be sources.
        if (sources.contains(a.first.get()))
            offer(a.second, a.firstRole, a.secondRole);
        if (sources.contains(a.second.get()))
            offer(a.first, a.secondRole, a.firstRole);
    }
    // An existing object without matching associations is a success with no rows; only a missing
    // source object is an error.
    return WBEM_S_NO_ERROR;
}

} // namespace wql
} // namespace sim
