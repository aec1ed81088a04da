/*
 * Builds the SQL text that declares a table column. The constructor settles the constraint text,
 * the two factories prepare the key and the upload flag through it, and definition() joins name,
 * type, nullability, default and constraint. Names and text defaults have their quotes doubled
 * before they enter that text.
 */
#include "data/db_column.h"

QString quoteIdentifier(const QString& name) {
    QString inner = name;
    // Doubling keeps an inner quote from ending the identifier: a"b becomes "a""b".
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

namespace {
QString literal(const SqlValue& value) {
    const QVariant bound = value.binding();
    if (bound.isNull())
        return QStringLiteral("NULL");
    if (bound.typeId() == QMetaType::QString) {
        QString text = bound.toString();
        text.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    // Whatever is neither null nor text is written as an integer, so a false default becomes 0.
    return QString::number(bound.toLongLong());
}
} // namespace

Column::Column(QString table, int index, Spec spec)
    : m_table(std::move(table)), m_index(index), m_name(std::move(spec.name)),
      m_field(std::move(spec.field)), m_kind(spec.kind), m_nullable(spec.nullable),
      m_default(std::move(spec.defaultValue)) {
    // quotedName() reads m_name, already set by the initializer list. A nullable boolean still
    // accepts NULL, because SQLite fails a CHECK only when it evaluates to zero.
    if (m_kind == ColumnKind::Boolean)
        m_constraint = QStringLiteral("CHECK (%1 IN (0, 1))").arg(quotedName());
}

Column Column::key(QString table) {
    Column c(std::move(table), 0,
             {QStringLiteral("id"), QStringLiteral("id"), ColumnKind::Integer, false});
    // Makes required() false although the key is NOT NULL without a default: SQLite assigns it.
    c.m_autoIncrementKey = true;
    c.m_constraint = QStringLiteral("PRIMARY KEY AUTOINCREMENT");
    return c;
}

Column Column::syncedFlag(QString table, int index) {
    return Column(std::move(table), index,
                  {QStringLiteral("synced"), QStringLiteral("synced"), ColumnKind::Boolean, false,
                   SqlValue(false)});
}

bool Column::required() const {
    return !m_nullable && !m_default && !m_autoIncrementKey;
}

QString Column::sqlType() const {
    return m_kind == ColumnKind::Text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER");
}

QString Column::quotedName() const {
    return quoteIdentifier(m_name);
}

QString Column::definition() const {
    QString text = quotedName() + QLatin1Char(' ') + sqlType() +
                   (m_nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
    if (m_default)
        text += QStringLiteral(" DEFAULT ") + literal(*m_default);
    if (!m_constraint.isEmpty())
        text += QLatin1Char(' ') + m_constraint;
    return text;
}
