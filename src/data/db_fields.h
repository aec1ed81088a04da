/*
 * Converts rows and partial rows to and from stored values, JSON, text and column maps without
 * code per table. Each helper walks a class's tie() list with forEachIndexed and uses the running
 * index to find the matching column descriptor. The tie() order must therefore equal the column
 * order. Overloads of json() and read() choose the conversion from the field's C++ type, and the
 * optional versions handle NULL before passing the value on.
 */
#pragma once

// Field-level rules shared by the row classes and the partial rows, driven by each class's
// tie() list and its table's column descriptors. Internal to the database layer.

#include "data/db_error.h"
#include "data/db_table.h"
#include "data/db_value.h"
#include "platform/json.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QVariant>
#include <QVariantList>
#include <optional>
#include <tuple>
#include <utility>

namespace dbfields {

// Calls f(index, field) for each tuple element. The comma fold runs strictly left to right, so the
// first field gets 0, the second 1, and so on.
template <typename Tuple, typename F> void forEachIndexed(Tuple&& fields, F&& f) {
    std::apply(
        [&](auto&... field) {
            int i = 0;
            (f(i++, field), ...);
        },
        fields);
}

// Counts the tie() list inside decltype, so no row is created.
template <typename T> constexpr std::size_t fieldCount() {
    return std::tuple_size_v<decltype(T::tie(std::declval<const T&>()))>;
}

// --- JSON form of one field
inline OJson json(qint64 v) {
    return v;
}
inline OJson json(bool v) {
    return v;
}
inline OJson json(const QString& v) {
    return Json::std(v);
}
inline OJson json(const QDateTime& v) {
    // JSON carries milliseconds while read() takes stored dates as seconds: a stored 1500 comes
    // out as 1500000. An invalid date becomes null.
    return v.isValid() ? OJson(v.toMSecsSinceEpoch()) : OJson(nullptr);
}
template <typename T> OJson json(const std::optional<T>& v) {
    return v ? json(*v) : OJson(nullptr);
}

// --- Reading one stored value by the storage rules
[[noreturn]] inline void nullInNotNull(const Column& c) {
    throw DatabaseError(DatabaseError::Kind::Mapping,
                        QStringLiteral("La columna %1 de la tabla %2 no admite NULL y lo contiene.")
                            .arg(c.name(), c.table()));
}
inline void read(qint64& out, const QVariant& v, const Column& c) {
    // Checked first because toLongLong() would turn NULL into 0 and hide the broken row.
    if (v.isNull())
        nullInNotNull(c);
    out = v.toLongLong();
}
inline void read(bool& out, const QVariant& v, const Column& c) {
    if (v.isNull())
        nullInNotNull(c);
    // Any nonzero number reads as true, so a stored 2 is accepted here.
    out = v.toLongLong() != 0;
}
inline void read(QString& out, const QVariant& v, const Column& c) {
    if (v.isNull())
        nullInNotNull(c);
    out = v.toString();
}
inline void read(QDateTime& out, const QVariant& v, const Column& c) {
    if (v.isNull())
        nullInNotNull(c);
    // The stored number is whole seconds since the epoch, shown in the machine's local time zone.
    out = QDateTime::fromSecsSinceEpoch(v.toLongLong(), Qt::LocalTime);
}
// For nullable columns: NULL empties the optional, and the plain overload called below then cannot
// meet its NULL error.
template <typename T> void read(std::optional<T>& out, const QVariant& v, const Column& c) {
    if (v.isNull()) {
        out.reset();
        return;
    }
    T value{};
    read(value, v, c);
    out = std::move(value);
}

// --- Rows
template <typename Row> bool rowEqual(const Row& a, const Row& b) {
    // Fields are compared as SqlValue, the form rowHash() also uses, and the fold stops at the
    // first difference.
    const auto ta = Row::tie(a);
    const auto tb = Row::tie(b);
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ((SqlValue(std::get<I>(ta)) == SqlValue(std::get<I>(tb))) && ...);
    }
    (std::make_index_sequence<fieldCount<Row>()>{});
}

template <typename Row> size_t rowHash(const Row& row) {
    size_t seed = 0;
    // Each field's hash seeds the next, so the same values in other positions generally give
    // another hash.
    forEachIndexed(Row::tie(row),
                   [&](int, const auto& f) { seed = qHashMulti(seed, SqlValue(f)); });
    return seed;
}

template <typename Row> QString rowText(const Row& row, const TableInfo& table, QStringView cls) {
    QString text = cls.toString() + QLatin1Char('(');
    forEachIndexed(Row::tie(row), [&](int i, const auto& f) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += table.columns()[i]->field() + QStringLiteral(": ") + SqlValue(f).toString();
    });
    return text + QLatin1Char(')');
}

template <typename Row> OJson rowJson(const Row& row, const TableInfo& table) {
    OJson out = OJson::object();
    forEachIndexed(Row::tie(row), [&](int i, const auto& f) {
        // Keys are the field names, not the SQL names, and an empty optional still gets its key
        // with null.
        out[Json::std(table.columns()[i]->field())] = json(f);
    });
    return out;
}

// `values` holds one stored value per column, in column order.
template <typename Row> Row rowFromValues(const QVariantList& values, const TableInfo& table) {
    Row row;
    // `values` needs an entry for every field, as the index is not checked here. A NULL in a
    // non-optional field throws a Mapping error, so no half-read row is returned.
    forEachIndexed(Row::tie(row), [&](int i, auto& f) { read(f, values[i], *table.columns()[i]); });
    return row;
}

// --- Partial rows
template <typename C> ColumnMap companionColumns(const C& row, const TableInfo& table) {
    ColumnMap map;
    forEachIndexed(C::tie(row), [&](int i, const auto& v) {
        // Only present values get an entry: a note with just `synced` given yields a one-entry
        // map, and a present NULL is kept.
        if (v.present())
            map.append({table.columns()[i]->name(), v.toSql()});
    });
    return map;
}

template <typename C> QString companionText(const C& row, const TableInfo& table, QStringView cls) {
    QString text = cls.toString() + QLatin1Char('(');
    forEachIndexed(C::tie(row), [&](int i, const auto& v) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += table.columns()[i]->field() + QStringLiteral(": ") + v.toString();
    });
    return text + QLatin1Char(')');
}

} // namespace dbfields
