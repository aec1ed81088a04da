/*
 * Gives SqlValue its driver form, its readable text, its equality and its hash, each chosen by the
 * kind held in the variant. The driver form drops distinctions that equality and hash keep: true
 * and the integer 1 both bind as 1 but are different values.
 */
#include "data/db_value.h"

#include <QHash>

QString dbDateTimeText(const QDateTime& value) {
    QString text = value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (value.timeSpec() == Qt::UTC)
        text += QLatin1Char('Z');
    return text;
}

namespace {
// A present empty text must not reach the driver as a null QString: it would store NULL.
QString nonNullText(const QString& text) {
    if (!text.isNull())
        return text;
    // Empty but not null, unlike a default-constructed QString.
    return QStringLiteral("");
}
} // namespace

// A date-time loses its fraction and its time zone here: 1970-01-01 00:01:30.500 UTC binds as 90.
QVariant SqlValue::binding() const {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            // The final else stands for QDateTime, so a new alternative in the variant needs its
            // own branch before it.
            if constexpr (std::is_same_v<T, std::monostate>)
                return QVariant();
            else if constexpr (std::is_same_v<T, qint64>)
                return QVariant(static_cast<qlonglong>(v));
            else if constexpr (std::is_same_v<T, bool>)
                return QVariant(static_cast<qlonglong>(v ? 1 : 0));
            else if constexpr (std::is_same_v<T, QString>)
                return QVariant(nonNullText(v));
            else
                return QVariant(static_cast<qlonglong>(v.toSecsSinceEpoch()));
        },
        m_v);
}

// Meant for reading, not for comparing: NULL and the text "null" give the same result.
QString SqlValue::toString() const {
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QStringLiteral("null");
            else if constexpr (std::is_same_v<T, qint64>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, QString>)
                return v;
            else
                return dbDateTimeText(v);
        },
        m_v);
}

bool SqlValue::operator==(const SqlValue& other) const {
    if (m_v.index() != other.m_v.index())
        return false;
    // QDateTime's own == compares instants only, so 09:00 UTC would equal the same moment in local
    // time; the time spec is compared too because the text form shows it.
    if (const auto* a = std::get_if<QDateTime>(&m_v)) {
        const auto& b = std::get<QDateTime>(other.m_v);
        return *a == b && a->timeSpec() == b.timeSpec();
    }
    // Two NULLs are equal here, unlike with = in SQL.
    return m_v == other.m_v;
}

// Mixes in what operator== compares, the kind first, so equal values get equal hashes.
size_t SqlValue::hash(size_t seed) const {
    seed = qHashMulti(seed, m_v.index());
    return std::visit(
        [seed](const auto& v) -> size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return seed;
            else if constexpr (std::is_same_v<T, QDateTime>)
                return qHashMulti(seed, v.toMSecsSinceEpoch(), int(v.timeSpec()));
            else
                return qHashMulti(seed, v);
        },
        m_v);
}

// Each entry's hash seeds the next, so order counts, as it does in the list's equality; an empty
// map returns the seed.
size_t qHash(const ColumnMap& map, size_t seed) {
    for (const ColumnValue& entry : map)
        seed = qHashMulti(seed, entry.column, entry.value);
    return seed;
}
