#pragma once

#include "data/db_value.h"

#include <QString>
#include <optional>

// How a column's value is stored (see SqlValue::binding for the rules).
enum class ColumnKind { Text, Integer, Boolean, DateTime };

// One column of a local table, described once: its definition text, the integrity check and
// the row mapping are all derived from this.
class Column {
public:
    struct Spec {
        QString name;  // SQL name, "created_at"
        QString field; // field name in rows and partial rows, "createdAt"
        ColumnKind kind = ColumnKind::Text;
        bool nullable = true;
        std::optional<SqlValue> defaultValue = std::nullopt;
    };

    Column(QString table, int index, Spec spec);

    // The key column: "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT.
    static Column key(QString table);
    // The upload flag: boolean, NOT NULL, default false, stored value 0 or 1.
    static Column syncedFlag(QString table, int index);

    const QString& name() const { return m_name; }
    const QString& field() const { return m_field; }
    const QString& table() const { return m_table; }
    int index() const { return m_index; }
    ColumnKind kind() const { return m_kind; }
    bool nullable() const { return m_nullable; }

    // NOT NULL, no default and not the key: an insert must give it.
    bool required() const;
    QString sqlType() const;
    QString quotedName() const;
    // "name" TYPE NULL|NOT NULL [DEFAULT literal] [constraint]
    QString definition() const;

    bool operator==(const Column& other) const {
        return m_table == other.m_table && m_name == other.m_name;
    }

private:
    QString m_table;
    int m_index;
    QString m_name;
    QString m_field;
    ColumnKind m_kind;
    bool m_nullable;
    std::optional<SqlValue> m_default;
    bool m_autoIncrementKey = false;
    // Text written after the definition ("PRIMARY KEY AUTOINCREMENT", "CHECK (...)"), or empty.
    QString m_constraint;
};

// An identifier between double quotes, inner quotes doubled.
QString quoteIdentifier(const QString& name);
