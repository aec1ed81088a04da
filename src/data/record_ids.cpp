/*
 * Builds upload ids two ways: in C++ for new records and as SQL expressions for rows already
 * stored; legacyNoteIdSql alone has no random part.
 */
#include "data/record_ids.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace RecordIds {

QString randomPart() {
    quint32 words[4];
    // Four 32-bit words are 16 bytes, hence 32 hexadecimal digits.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

QString newNoteId() {
    return QLatin1String(kNotePrefix) + randomPart();
}

QString newDoseId(const QString& matricula) {
    return QLatin1String(kDosePrefix) + matricula + QLatin1Char('_') + randomPart();
}

namespace {
// SQLite runs randomblob once per row, so one UPDATE gives each row its own id.
const QString kRecordIdsRandomSql = QStringLiteral("lower(hex(randomblob(16)))");
} // namespace

QString noteIdSql() {
    return QStringLiteral("'%1' || %2").arg(QLatin1String(kNotePrefix), kRecordIdsRandomSql);
}

QString legacyNoteIdSql() {
    return QStringLiteral("'%1' || \"id\"").arg(QLatin1String(kNotePrefix));
}

QString doseIdSql() {
    return QStringLiteral("'%1' || \"matricula\" || '_' || %2")
        .arg(QLatin1String(kDosePrefix), kRecordIdsRandomSql);
}

} // namespace RecordIds
