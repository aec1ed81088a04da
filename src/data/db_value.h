#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QVariant>
#include <concepts>
#include <optional>
#include <type_traits>
#include <variant>

// The default text form of a date-time in rows, partial rows and error texts: the date, a
// blank and the time of day with milliseconds ("2026-03-10 09:00:00.000"), "Z" after UTC ones.
QString dbDateTimeText(const QDateTime& value);

// One SQL parameter as a partial row hands it over: NULL, an integer, a boolean, a text or a
// date-time. It keeps the field's kind, so text forms and equality follow the field; the
// storage rules apply only when it is bound (binding()): booleans as 1/0, date-times as whole
// seconds since the epoch, never as QDateTime (the driver would store them as text).
class SqlValue {
public:
    SqlValue() = default; // NULL
    SqlValue(std::nullptr_t) {}
    SqlValue(bool v) : m_v(v) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) SqlValue(I v) : m_v(static_cast<qint64>(v)) {}
    SqlValue(QString v) : m_v(std::move(v)) {}
    SqlValue(const char* v) : m_v(QString::fromUtf8(v)) {}
    // An invalid date-time is NULL.
    SqlValue(const QDateTime& v) {
        if (v.isValid())
            m_v = v;
    }
    template <typename T> SqlValue(const std::optional<T>& v) {
        if (v)
            *this = SqlValue(*v);
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_v); }
    // What is handed to the driver: a null QVariant, a qint64 or a QString (never a null
    // QString for a present text, which the driver would bind as NULL).
    QVariant binding() const;
    // "null", "true"/"false", the number, the text unquoted, or dbDateTimeText().
    QString toString() const;

    bool operator==(const SqlValue& other) const;
    size_t hash(size_t seed) const;

private:
    std::variant<std::monostate, qint64, bool, QString, QDateTime> m_v;
};

inline size_t qHash(const SqlValue& value, size_t seed = 0) {
    return value.hash(seed);
}

// A column of a partial row: absent, or present with a value that may be NULL (present NULL
// is not absent: it writes NULL, where absent leaves the column out of the statement).
template <typename T> class Value {
public:
    Value() = default; // absent
    Value(std::nullopt_t) : m_present(true) {}
    Value(std::optional<T> v) : m_present(true), m_value(std::move(v)) {}
    template <typename U>
    requires(std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, Value> &&
             !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>>) Value(U&& v)
        : m_present(true), m_value(T(std::forward<U>(v))) {}

    static Value absent() { return Value(); }

    bool present() const { return m_present; }
    bool isNull() const { return m_present && !m_value; }
    const std::optional<T>& value() const { return m_value; }
    SqlValue toSql() const { return SqlValue(m_value); }
    // "Value(<content>)" or "Value.absent()".
    QString toString() const {
        return m_present ? QStringLiteral("Value(%1)").arg(toSql().toString())
                         : QStringLiteral("Value.absent()");
    }

    bool operator==(const Value& other) const {
        return m_present == other.m_present && toSql() == other.toSql();
    }

private:
    bool m_present = false;
    std::optional<T> m_value;
};

// One entry of a partial row's column map: the SQL column name and its parameter.
struct ColumnValue {
    QString column;
    SqlValue value;
    bool operator==(const ColumnValue&) const = default;
};
// The present values of a partial row, in column order.
using ColumnMap = QList<ColumnValue>;

size_t qHash(const ColumnMap& map, size_t seed = 0);
