#include "data/db_worker.h"

#include "data/db.h"
#include "data/db_error.h"
#include "data/db_migrations.h"
#include "data/db_tables.h"
#include "utils/error_text.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <sqlite3.h>

namespace {
std::atomic<quint64> g_connectionSerial{0};

// The files of the connections open in this process (canonical paths, with how many are open
// on each), for isOpenFile().
std::mutex g_openFilesMutex;
QHash<QString, int> g_openFiles;
// Of those, the files whose pages SQLite's quick check found sound at the opening of one of
// the connections open now; forgotten with the last of them.
QSet<QString> g_soundFiles;

bool pagesFoundSound(const QString& canonicalPath) {
    std::lock_guard lock(g_openFilesMutex);
    return g_soundFiles.contains(canonicalPath);
}

// SQLite's files beside a database: its write-ahead log, its shared memory, its journal.
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

constexpr qint64 kSchemaVersion = AppDatabase::schemaVersion;

// A file written by a newer version of the program: its tables are not the ones this version
// knows, and any write (a migration step, the version, the journal mode) would break it for
// the version that wrote it. It is left as it is.
// (The file's path is AppDatabase::filePath(), which start-up shows beside these texts.)
DatabaseError newerFileError(qint64 version) {
    return DatabaseError(DatabaseError::Kind::Opening,
                         QStringLiteral("La base de datos local es de una versión más reciente "
                                        "del programa (versión de datos %1; esta versión lee "
                                        "hasta la %2). Actualiza el programa para abrirla: el "
                                        "archivo se dejó sin cambios.")
                             .arg(version)
                             .arg(kSchemaVersion));
}

DatabaseError corruptFileError(const QString& engineText) {
    return DatabaseError(
        DatabaseError::Kind::Opening,
        withDetail(QStringLiteral("El archivo de la base de datos local está dañado o no es una "
                                  "base de datos de este programa, así que no se abrió. "
                                  "Restaura una copia de seguridad del archivo o pide ayuda a "
                                  "soporte técnico."),
                   engineText));
}

// What SQLite answers for a file that is not one of its databases, or whose pages are broken.
bool isCorruptFileError(const DatabaseError& error) {
    const int code = error.nativeCode().toInt() & 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ||
           error.text().contains(QLatin1String("file is not a database")) ||
           error.text().contains(QLatin1String("malformed"));
}

// A folder where the file should be: SQLite says only "unable to open database file".
DatabaseError folderInPlaceError(const QString& path) {
    return DatabaseError(DatabaseError::Kind::Opening,
                         QStringLiteral("En lugar del archivo de la base de datos local hay una "
                                        "carpeta con su nombre (%1), así que no se abrió. Mueve "
                                        "o cambia de nombre esa carpeta y vuelve a abrir el "
                                        "programa.")
                             .arg(QDir::toNativeSeparators(path)));
}

// A file this user may read but not write: every save would fail after the user had typed it.
DatabaseError readOnlyFileError() {
    return DatabaseError(DatabaseError::Kind::Opening,
                         QStringLiteral("El archivo de la base de datos local es de solo lectura, "
                                        "así que no se abrió: no se podría guardar nada en él. "
                                        "Dale permiso de escritura (o pide ayuda a soporte "
                                        "técnico) y vuelve a abrir el programa."));
}

// The user version as the file's header holds it, read before the connection opens the file:
// reading a file in WAL mode creates its -wal and -shm files, and a newer file must not be
// touched at all. Read through SQLite itself, on a connection that takes no lock and opens
// no -wal or -shm (immutable), never through a descriptor of our own: on Linux closing any
// descriptor of the file drops every lock the process holds on it, another connection's too,
// and another program's connection closing then deletes the live -wal. SQLite keeps its own
// descriptors of a file the process has locked open until those locks go. None for a missing
// or empty file (the engine makes a new database of it) and for one SQLite cannot read (the
// connection's own opening says why, writing nothing).
std::optional<qint64> headerUserVersion(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0)
        return std::nullopt;
    const QByteArray uri =
        QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded).toUtf8() +
        "?immutable=1";
    sqlite3* connection = nullptr;
    std::optional<qint64> version;
    if (sqlite3_open_v2(uri.constData(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "PRAGMA user_version;", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return version;
}

DatabaseError engineError(const QSqlError& error) {
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return DatabaseError(DatabaseError::Kind::Engine, text, error.nativeErrorCode());
}

// The planted failure, with the engine's text the test gave, or one that says which statement
// it was: by its number, or by what it does when the fault named that.
DatabaseError injectedError(const DbFaultHook& hook, const QString& which) {
    QString text = hook.failText();
    if (text.isEmpty())
        text = QStringLiteral("Fallo simulado en %1.").arg(which);
    return DatabaseError(DatabaseError::Kind::Injected, text);
}

QString dbStatementVerb(DbStatement kind) {
    switch (kind) {
    case DbStatement::Select:
        return QStringLiteral("SELECT");
    case DbStatement::Count:
        return QStringLiteral("COUNT");
    case DbStatement::Insert:
        return QStringLiteral("INSERT");
    case DbStatement::Update:
        return QStringLiteral("UPDATE");
    case DbStatement::Delete:
        return QStringLiteral("DELETE");
    }
    return {};
}
} // namespace

DbWorker::DbWorker(QString filePath, DbFaultHook* hook)
    : m_filePath(std::move(filePath)),
      m_connectionName(QStringLiteral("zintra_db_%1").arg(++g_connectionSerial)), m_hook(hook) {}

DbWorker::~DbWorker() {
    release();
}

void DbWorker::ensureOpen() {
    switch (m_state) {
    case State::Open:
        return;
    case State::Failed:
        std::rethrow_exception(m_openError);
    case State::Closed:
        throw DatabaseError(DatabaseError::Kind::Closed,
                            QStringLiteral("La base de datos local está cerrada."));
    case State::Unopened:
        break;
    }
    try {
        open();
        m_state = State::Open;
        m_openPath = QFileInfo(m_filePath).canonicalFilePath();
        std::lock_guard lock(g_openFilesMutex);
        ++g_openFiles[m_openPath];
        if (m_pagesChecked)
            g_soundFiles.insert(m_openPath);
    } catch (...) {
        // The failure sticks for this instance; closing the connection also rolls back a
        // half-done upgrade.
        m_openError = std::current_exception();
        m_state = State::Failed;
        release();
        throw;
    }
}

void DbWorker::shutdown() {
    release();
    m_state = State::Closed;
    QThread::currentThread()->quit();
}

void DbWorker::open() {
    if (m_filePath.isEmpty())
        throw DatabaseError(DatabaseError::Kind::Opening,
                            QStringLiteral("No se encontró la carpeta de documentos del usuario."));
    if (QFileInfo(m_filePath).isDir())
        throw folderInPlaceError(m_filePath);
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw DatabaseError(DatabaseError::Kind::Opening,
                            QStringLiteral("No se pudo crear la carpeta %1.").arg(folder));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_filePath);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (const std::optional<qint64> version = headerUserVersion(m_filePath);
        version && *version > kSchemaVersion)
        throw newerFileError(*version);
    if (!m_db.open()) {
        const QSqlError error = m_db.lastError();
        throw DatabaseError(DatabaseError::Kind::Opening,
                            error.databaseText().isEmpty() ? error.text() : error.databaseText(),
                            error.nativeErrorCode());
    }
    refuseQuotedStringFallback();
    // The engine falls back to reading a file it may not write; nothing typed could be kept.
    if (sqlite3* connection = handle(); connection && sqlite3_db_readonly(connection, "main") == 1)
        throw readOnlyFileError();
    // Read before anything is written: the header checked above may be older than the file's
    // last commit when that still sits in a -wal file a newer version left.
    qint64 version = 0;
    bool walAlready = false;
    try {
        version = userVersion();
        if (version > kSchemaVersion)
            refuseNewerFile(version);
        walAlready = journalMode() == QLatin1String("wal");
        // The first writes this opening would make (the journal mode, a migration), and the
        // saves after it, land on pages a damaged file may have broken behind its intact
        // header: such a file is refused before them and left as it is. The check reads every
        // page, so a file already in WAL mode at the current version is checked at its first
        // opening in this run only (start-up's), not again for each later connection (a
        // background upload's, the vaccination screen's).
        if (!walAlready || version != kSchemaVersion ||
            !pagesFoundSound(QFileInfo(m_filePath).canonicalFilePath())) {
            checkPagesSound();
            m_pagesChecked = true;
        }
    } catch (const DatabaseError& e) {
        if (isCorruptFileError(e))
            throw corruptFileError(e.text());
        throw;
    }
    if (!walAlready)
        useWriteAheadLog();
    migrate(version);
}

// The text the pragma `sql` answers first, read on the raw handle, as the journal mode is set:
// settings and checks of the opening, not counted statements.
QString DbWorker::pragmaText(const QString& sql) {
    sqlite3_stmt* statement = rawStatement(sql);
    auto reset = qScopeGuard([statement] { sqlite3_reset(statement); });
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW)
        throwEngineError(rc);
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
}

// The mode stored in the file ("wal", "delete", ...), lower case.
QString DbWorker::journalMode() {
    return pragmaText(QStringLiteral("PRAGMA journal_mode;")).toLower();
}

// SQLite's quick check reads every page once (without comparing indexes with their tables):
// a broken page or b-tree is reported, or fails it with the engine's corruption error.
void DbWorker::checkPagesSound() {
    if (pragmaText(QStringLiteral("PRAGMA quick_check(1);")) != QLatin1String("ok"))
        throw DatabaseError(DatabaseError::Kind::Engine,
                            QString::fromUtf8(sqlite3_errstr(SQLITE_CORRUPT)),
                            QString::number(SQLITE_CORRUPT));
}

// SQLite reads a double-quoted name that matches no column as a text literal: on a file whose
// table lacks a column, `WHERE "synced" = ?` would quietly compare two constants and report
// "nothing pending" instead of failing. With the fallback off such a statement fails with the
// engine's "no such column" error. (Definitions are left alone: they are SQLite's own files.)
void DbWorker::refuseQuotedStringFallback() {
    if (sqlite3* connection = handle())
        sqlite3_db_config(connection, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
}

// Several instances write to the file at once (the application-wide one, the vaccination
// screen's, a background upload's). With the rollback journal a reader blocks every writer and
// each commit holds the lock across two syncs, so a writer polling in its busy handler can be
// starved past its time-out by a steady stream of another connection's writes, and a note save
// or a mark fails with "database is locked". In WAL mode readers never block the writer and
// commits are short. The mode is stored in the file, so it holds for every later connection;
// should it be refused (a file system without shared memory), the rollback journal stays. Run
// on the raw handle: it is a setting, not one of the counted statements.
void DbWorker::useWriteAheadLog() {
    if (sqlite3* connection = handle())
        sqlite3_exec(connection, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
}

// The engine found a newer version than the header showed: its last commits still sit in the
// -wal file the newer version left. Closing the connection would checkpoint them into the
// file; it is closed without that, leaving the -wal for the version that wrote it.
void DbWorker::refuseNewerFile(qint64 version) {
    if (sqlite3* connection = handle())
        sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    throw newerFileError(version);
}

// Creation and upgrade run as one IMMEDIATE transaction, the user version read again inside
// it: a failing step then leaves the file as it was (run outside a transaction, the steps
// before it would stay, and the next opening would fail for ever on adding "synced" twice),
// and a second instance upgrading the same file waits and then finds nothing left to do.
void DbWorker::migrate(qint64 versionRead) {
    if (versionRead == kSchemaVersion)
        return;
    runText(QStringLiteral("BEGIN IMMEDIATE;"));
    try {
        const qint64 version = userVersion();
        if (version > kSchemaVersion)
            refuseNewerFile(version); // a newer version upgraded it meanwhile
        if (version != kSchemaVersion) {
            if (version == 0) {
                for (const TableInfo* table : Tables::all())
                    runText(table->createSql());
            } else {
                upgrade(version);
            }
            runText(QStringLiteral("PRAGMA user_version = %1;").arg(kSchemaVersion));
        }
        runText(QStringLiteral("COMMIT;"));
    } catch (...) {
        rollbackQuietly();
        throw;
    }
}

void DbWorker::upgrade(qint64 from) {
    for (const QString& statement : DbMigrations::upgrade(from))
        runText(statement);
}

qint64 DbWorker::userVersion() {
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("PRAGMA user_version;")))
        throw engineError(query.lastError());
    run(query);
    const qint64 version = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return version;
}

void DbWorker::rollbackQuietly() {
    // Not counted and not subject to the fault hook: it only undoes. Should it fail, closing
    // the connection rolls back all the same.
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("ROLLBACK;"));
}

bool DbWorker::isOpenFile(const QString& path) {
    QString file = QFileInfo(path).absoluteFilePath();
    for (const char* suffix : kCompanionSuffixes)
        if (file.endsWith(QLatin1String(suffix))) {
            file.chop(qsizetype(qstrlen(suffix)));
            break;
        }
    const QString canonical = QFileInfo(file).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    std::lock_guard lock(g_openFilesMutex);
    return g_openFiles.value(canonical) > 0;
}

void DbWorker::release() {
    if (!m_openPath.isEmpty()) {
        std::lock_guard lock(g_openFilesMutex);
        if (--g_openFiles[m_openPath] <= 0) {
            g_openFiles.remove(m_openPath);
            g_soundFiles.remove(m_openPath);
        }
        m_openPath.clear();
    }
    m_statements.clear();
    m_inserts.clear(); // their statements are among m_rawStatements
    m_selectShapes.clear();

    // Finalized before the connection closes: an open statement would keep it from closing.
    for (sqlite3_stmt* statement : std::as_const(m_rawStatements))
        sqlite3_finalize(statement);
    m_rawStatements.clear();
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlQuery& DbWorker::cached(const QString& sql) {
    if (const auto it = m_statements.constFind(sql); it != m_statements.constEnd())
        return **it;
    auto query = std::make_shared<QSqlQuery>(m_db);
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        throw engineError(query->lastError());
    m_statements.insert(sql, query);
    return *query;
}

void DbWorker::countStatement(const std::optional<DbStatement>& kind, const TableInfo* table) {
    if (QThread::currentThread() != thread())
        qFatal("A database statement ran outside the database worker thread");
    const qint64 number = ++m_hook->statements;
    if (number == m_hook->failAt.load())
        throw injectedError(*m_hook, QStringLiteral("la sentencia %1").arg(number));
    if (kind && table && m_hook->takesNamed(*kind, table->name()))
        throw injectedError(*m_hook,
                            QStringLiteral("%1 de %2").arg(dbStatementVerb(*kind), table->name()));
}

void DbWorker::run(QSqlQuery& query, DbStatement kind, const TableInfo& table) {
    countStatement(kind, &table);
    if (!query.exec())
        throw engineError(query.lastError());
}

void DbWorker::run(QSqlQuery& query) {
    countStatement(std::nullopt, nullptr);
    if (!query.exec())
        throw engineError(query.lastError());
}

void DbWorker::runText(const QString& sql) {
    QSqlQuery query(m_db);
    if (!query.prepare(sql))
        throw engineError(query.lastError());
    run(query);
}

void DbWorker::throwIfFailed(const QSqlQuery& query) const {
    if (query.lastError().type() != QSqlError::NoError)
        throw engineError(query.lastError());
}

void DbWorker::checkColumn(const TableInfo& table, const Column* column) const {
    if (!column || !table.hasColumn(*column))
        throw DatabaseError(DatabaseError::Kind::Engine,
                            QStringLiteral("La columna %1 no pertenece a la tabla %2.")
                                .arg(column ? column->name() : QString(), table.name()));
}

QString DbWorker::whereClause(const TableInfo& table, const QList<Condition>& where) const {
    QStringList terms;
    for (const Condition& condition : where) {
        checkColumn(table, condition.column);
        const QString operand = condition.trimmed
                                    ? QStringLiteral("TRIM(%1, char(32, 9, 10, 11, 12, 13))")
                                          .arg(condition.column->quotedName())
                                    : condition.column->quotedName();
        terms << operand + (condition.nullSafe ? QStringLiteral(" IS ?") : QStringLiteral(" = ?"));
    }
    return terms.isEmpty() ? QString()
                           : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

sqlite3* DbWorker::handle() const {
    if (!m_db.isValid() || !m_db.driver())
        return nullptr;
    const QVariant h = m_db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

void DbWorker::throwEngineError(int rc) const {
    sqlite3* connection = handle();
    throw DatabaseError(DatabaseError::Kind::Engine,
                        connection ? QString::fromUtf8(sqlite3_errmsg(connection))
                                   : QString::fromUtf8(sqlite3_errstr(rc)),
                        QString::number(rc));
}

sqlite3_stmt* DbWorker::rawStatement(const QString& sql) {
    if (sqlite3_stmt* statement = m_rawStatements.value(sql))
        return statement;
    sqlite3* connection = handle();
    if (!connection)
        throw DatabaseError(DatabaseError::Kind::Engine,
                            QStringLiteral("La conexión no es de SQLite."));
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    const int rc =
        sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        throwEngineError(rc);
    }
    m_rawStatements.insert(sql, statement);
    return statement;
}

// Bound by the storage rules of SqlValue::binding(): NULL, a 64-bit integer or a text.
void DbWorker::bindRaw(sqlite3_stmt* statement, int index, const QVariant& value) const {
    int rc = SQLITE_OK;
    if (value.isNull()) {
        rc = sqlite3_bind_null(statement, index);
    } else if (value.typeId() == QMetaType::QString) {
        const QByteArray text = value.toString().toUtf8();
        rc = sqlite3_bind_text(statement, index, text.constData(), int(text.size()),
                               SQLITE_TRANSIENT);
    } else {
        rc = sqlite3_bind_int64(statement, index, value.toLongLong());
    }
    if (rc != SQLITE_OK)
        throwEngineError(rc);
}

sqlite3_stmt* DbWorker::selectStatement(const SelectSpec& spec) {
    // Found by what shapes its text (the table, the condition's column and kind, the order,
    // the limit): the text is made once per shape, not at every read.
    const TableInfo& table = *spec.table;
    const SelectShape wanted{table.name(),
                             spec.where ? spec.where->column->name() : QString(),
                             spec.where && spec.where->nullSafe,
                             spec.where && spec.where->trimmed,
                             spec.orderByDesc ? spec.orderByDesc->name() : QString(),
                             spec.limit.has_value(),
                             spec.only ? spec.only->name() : QString()};
    for (const auto& [shape, statement] : std::as_const(m_selectShapes))
        if (shape == wanted)
            return statement;
    QString sql =
        QStringLiteral("SELECT %1 FROM %2")
            .arg(spec.only ? spec.only->quotedName() : table.selectList(),
                 quoteIdentifier(table.name())) +
        whereClause(table, spec.where ? QList<Condition>{*spec.where} : QList<Condition>{});
    if (spec.orderByDesc)
        sql += QStringLiteral(" ORDER BY %1 DESC").arg(spec.orderByDesc->quotedName());
    if (spec.limit)
        sql += QStringLiteral(" LIMIT ?");
    sql += QLatin1Char(';');
    sqlite3_stmt* statement = rawStatement(sql);
    m_selectShapes.append({wanted, statement});
    return statement;
}

sqlite3_stmt* DbWorker::startSelect(const SelectSpec& spec) {
    const TableInfo& table = *spec.table;
    if (spec.where)
        checkColumn(table, spec.where->column);
    if (spec.orderByDesc)
        checkColumn(table, spec.orderByDesc);
    if (spec.only)
        checkColumn(table, spec.only);
    sqlite3_stmt* statement = selectStatement(spec);
    int index = 0;
    if (spec.where)
        bindRaw(statement, ++index, spec.where->value.binding());
    if (spec.limit)
        bindRaw(statement, ++index, QVariant(static_cast<qlonglong>(*spec.limit)));

    try {
        countStatement(DbStatement::Select, &table);
    } catch (...) {
        sqlite3_clear_bindings(statement);
        throw;
    }
    return statement;
}

QList<qint64> DbWorker::selectIds(const SelectSpec& spec) {
    sqlite3_stmt* statement = startSelect(spec);
    auto reset = qScopeGuard([statement] {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    });
    QList<qint64> ids;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        ids.append(sqlite3_column_int64(statement, 0));
    if (rc != SQLITE_DONE)
        throwEngineError(rc);
    return ids;
}

qint64 DbWorker::insert(const TableInfo& table, const ColumnMap& values) {
    // Run on the engine's handle, the statement found by its table and columns: the SQL text
    // is made once per shape of row, and no QVariant per value is converted twice on the way.
    sqlite3_stmt* statement = insertStatement(table, values);
    auto reset = qScopeGuard([statement] {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    });
    for (int i = 0; i < values.size(); ++i)
        bindRaw(statement, i + 1, values[i].value.binding());
    countStatement(DbStatement::Insert, &table);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        throwEngineError(rc);
    return sqlite3_last_insert_rowid(handle());
}

QList<qint64> DbWorker::insertAll(const TableInfo& table, const QList<ColumnMap>& rows) {
    QList<qint64> ids;
    if (rows.isEmpty())
        return ids;
    runText(QStringLiteral("BEGIN IMMEDIATE;"));
    try {
        for (const ColumnMap& values : rows)
            ids.append(insert(table, values));
        runText(QStringLiteral("COMMIT;"));
        return ids;
    } catch (...) {
        rollbackQuietly();
        throw;
    }
}

sqlite3_stmt* DbWorker::insertStatement(const TableInfo& table, const ColumnMap& values) {
    for (const InsertShape& shape : std::as_const(m_inserts)) {
        if (shape.columns.size() != values.size() || shape.table != table.name())
            continue;
        bool same = true;
        for (qsizetype i = 0; same && i < values.size(); ++i)
            same = shape.columns[i] == values[i].column;
        if (same)
            return shape.statement;
    }
    QString sql;
    if (values.isEmpty()) {
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES;").arg(quoteIdentifier(table.name()));
    } else {
        QStringList names;
        QStringList marks;
        for (const ColumnValue& entry : values) {
            names << quoteIdentifier(entry.column);
            marks << QStringLiteral("?");
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
                  .arg(quoteIdentifier(table.name()), names.join(QStringLiteral(", ")),
                       marks.join(QStringLiteral(", ")));
    }
    InsertShape shape{table.name(), {}, rawStatement(sql)};
    shape.columns.reserve(values.size());
    for (const ColumnValue& entry : values)
        shape.columns.append(entry.column);
    m_inserts.append(shape);
    return shape.statement;
}

qint64 DbWorker::update(const TableInfo& table, const ColumnMap& values,
                        const std::optional<Condition>& where) {
    return update(table, values, where ? QList<Condition>{*where} : QList<Condition>{});
}

qint64 DbWorker::update(const TableInfo& table, const ColumnMap& values,
                        const QList<Condition>& where) {
    QStringList sets;
    for (const ColumnValue& entry : values)
        sets << quoteIdentifier(entry.column) + QStringLiteral(" = ?");
    const QString sql = QStringLiteral("UPDATE %1 SET %2")
                            .arg(quoteIdentifier(table.name()), sets.join(QStringLiteral(", "))) +
                        whereClause(table, where) + QLatin1Char(';');
    QSqlQuery& query = cached(sql);
    auto reset = qScopeGuard([&query] { query.finish(); });
    int index = 0;
    for (const ColumnValue& entry : values)
        query.bindValue(index++, entry.value.binding());
    for (const Condition& condition : where)
        query.bindValue(index++, condition.value.binding());
    run(query, DbStatement::Update, table);
    return query.numRowsAffected();
}

qint64 DbWorker::remove(const TableInfo& table, const std::optional<Condition>& where) {
    return remove(table, where ? QList<Condition>{*where} : QList<Condition>{});
}

qint64 DbWorker::remove(const TableInfo& table, const QList<Condition>& where) {
    const QString sql = QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(table.name())) +
                        whereClause(table, where) + QLatin1Char(';');
    QSqlQuery& query = cached(sql);
    auto reset = qScopeGuard([&query] { query.finish(); });
    int index = 0;
    for (const Condition& condition : where)
        query.bindValue(index++, condition.value.binding());
    run(query, DbStatement::Delete, table);
    return query.numRowsAffected();
}

qint64 DbWorker::removeEach(const TableInfo& table, const Column& key, const QList<SqlValue>& keys,
                            const QList<Condition>& where) {
    if (keys.isEmpty())
        return 0;
    // One transaction for the whole batch: per-row autocommits pay a journal sync each.
    runText(QStringLiteral("BEGIN IMMEDIATE;"));
    try {
        QList<Condition> conditions{Condition{&key, SqlValue()}};
        conditions.append(where);
        qint64 deleted = 0;
        for (const SqlValue& value : keys) {
            conditions[0].value = value;
            deleted += remove(table, conditions);
        }
        runText(QStringLiteral("COMMIT;"));
        return deleted;
    } catch (...) {
        rollbackQuietly();
        throw;
    }
}

qint64 DbWorker::count(const TableInfo& table, const QList<Condition>& where) {
    const QString sql =
        QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoteIdentifier(table.name())) +
        whereClause(table, where) + QLatin1Char(';');
    QSqlQuery& query = cached(sql);
    auto reset = qScopeGuard([&query] { query.finish(); });
    int index = 0;
    for (const Condition& condition : where)
        query.bindValue(index++, condition.value.binding());
    run(query, DbStatement::Count, table);
    const qint64 rows = query.next() ? query.value(0).toLongLong() : 0;
    throwIfFailed(query);
    return rows;
}
