/*
 * Keeps a table's columns in order and derives from them the lookups, the CREATE TABLE text, the
 * select list and the check of a partial row. setColumns() has to run first, as the rest works on
 * the list it stores.
 */
#include "data/db_table.h"

#include <QHash>
#include <QStringList>
#include <typeinfo>

const Column* TableInfo::column(const QString& sqlName) const {
    for (const Column* c : m_columns) {
        if (c->name() == sqlName)
            return c;
    }
    return nullptr;
}

bool TableInfo::hasColumn(const Column& c) const {
    // The size test keeps an index past the end from being read. The last test compares addresses,
    // so a copy of a column does not count.
    return c.table() == m_name && c.index() < m_columns.size() && m_columns[c.index()] == &c;
}

QString TableInfo::createSql() const {
    QStringList definitions;
    for (const Column* c : m_columns)
        definitions << c->definition();
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2);")
        .arg(quoteIdentifier(m_name), definitions.join(QStringLiteral(", ")));
}

QString TableInfo::integrityFailures(const ColumnMap& values, bool isInserting) const {
    static const QString notNullable = QStringLiteral(
        "This column is not nullable and doesn't have a default value. Null fields thus can't "
        "be inserted.");
    static const QString requiredMissing =
        QStringLiteral("This value was required, but isn't present");
    QString failures;
    // Both lists are in column order, so one walk pairs them.
    qsizetype next = 0;
    for (const Column* c : m_columns) {
        const ColumnValue* given = nullptr;
        // A column without a value leaves `next` alone: for columns a, b and the single value b, a
        // finds nothing, then b matches at 0. A value out of order would be taken for absent.
        for (qsizetype i = next; i < values.size(); ++i) {
            if (values[i].column == c->name()) {
                given = &values[i];
                next = i + 1;
                break;
            }
        }
        QString reason;
        // A null given outright fails on updates too; an absent value fails just on insert, since
        // an update leaves that column unchanged.
        if (given) {
            if (given->value.isNull() && !c->nullable())
                reason = notNullable;
        } else if (isInserting && c->required()) {
            reason = requiredMissing;
        }
        if (!reason.isEmpty())
            failures += QStringLiteral("• %1: %2\n").arg(c->field(), reason);
    }
    return failures;
}

bool TableInfo::operator==(const TableInfo& other) const {
    return typeid(*this) == typeid(other) && m_name == other.m_name;
}

void TableInfo::setColumns(QList<const Column*> columns) {
    // Each column's position here must equal its index(), or hasColumn() rejects it.
    m_columns = std::move(columns);
    QStringList names;
    for (const Column* c : m_columns)
        names << c->quotedName();
    m_selectList = names.join(QStringLiteral(", "));
}

size_t qHash(const TableInfo& table, size_t seed) {
    return qHashMulti(seed, table.alias(), table.name());
}
