#pragma once

#include "data/db_column.h"
#include "data/db_value.h"

#include <QList>
#include <QString>

// What every local table descriptor knows: its SQL name (also its only alias), its columns
// in column order, the SQL that creates it, and the integrity
// check run before every insert and update.
class TableInfo {
public:
    virtual ~TableInfo() = default;
    TableInfo(const TableInfo&) = delete;
    TableInfo& operator=(const TableInfo&) = delete;

    const QString& name() const { return m_name; }
    const QString& alias() const { return m_name; }
    const QList<const Column*>& columns() const { return m_columns; }
    const Column* column(const QString& sqlName) const;
    bool hasColumn(const Column& column) const;

    // CREATE TABLE IF NOT EXISTS "t" (<definitions>);
    QString createSql() const;
    // "id", "matricula", ... : every column in column order, for selects.
    const QString& selectList() const { return m_selectList; }

    // The failure lines ("• <field>: <reason>\n" per failed column, in column order) of a
    // partial row's column map; empty when it may be written.
    QString integrityFailures(const ColumnMap& columns, bool isInserting) const;

    bool operator==(const TableInfo& other) const;

protected:
    explicit TableInfo(QString name) : m_name(std::move(name)) {}
    void setColumns(QList<const Column*> columns);

private:
    QString m_name;
    QList<const Column*> m_columns;
    QString m_selectList;
};

size_t qHash(const TableInfo& table, size_t seed = 0);
