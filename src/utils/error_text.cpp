#include "utils/error_text.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace {

struct Cause {
    QString sentence;
    QStringList marks; // lower case; any one found in the system's text names the cause
};

// The texts of Linux, macOS and Windows (through Qt) and of SQLite for each cause, checked in
// this order. SQLite says "unable to open database file" for a forbidden folder as well as for
// a missing one; it is taken for missing, the more common cause, after the permission marks.
const std::array<Cause, 5>& causes() {
    static const std::array<Cause, 5> list{{
        {QStringLiteral("El archivo de la base de datos local está dañado: restaura una copia de "
                        "seguridad del archivo o pide ayuda a soporte técnico."),
         {QStringLiteral("file is not a database"),
          QStringLiteral("database disk image is malformed"),
          QStringLiteral("malformed database schema")}},
        {QStringLiteral("No hay espacio libre en el disco."),
         {QStringLiteral("no space left"), QStringLiteral("disk is full"),
          QStringLiteral("disk full"), QStringLiteral("quota exceeded"),
          QStringLiteral("not enough space")}},
        {QStringLiteral("No hay permiso para escribir en esa ubicación."),
         {QStringLiteral("permission denied"), QStringLiteral("access is denied"),
          QStringLiteral("operation not permitted"), QStringLiteral("read-only file system"),
          QStringLiteral("readonly database"), QStringLiteral("read-only database"),
          QStringLiteral("access denied")}},
        {QStringLiteral("El archivo está en uso por otro programa."),
         {QStringLiteral("database is locked"), QStringLiteral("database table is locked"),
          QStringLiteral("resource busy"), QStringLiteral("text file busy"),
          QStringLiteral("used by another process"), QStringLiteral("sharing violation"),
          QStringLiteral("lock violation")}},
        {QStringLiteral("No se encontró la carpeta o el archivo."),
         {QStringLiteral("no such file or directory"), QStringLiteral("unable to open database"),
          QStringLiteral("cannot find the path"), QStringLiteral("cannot find the file"),
          QStringLiteral("not a directory"), QStringLiteral("no such device")}},
    }};
    return list;
}

} // namespace

QString knownCause(const QString& systemText) {
    const QString lower = systemText.toLower();
    for (const Cause& cause : causes())
        for (const QString& mark : cause.marks)
            if (lower.contains(mark))
                return cause.sentence;
    return QString();
}

QString withDetail(const QString& sentence, const QString& detail) {
    if (detail.trimmed().isEmpty())
        return sentence;
    return sentence + QStringLiteral(" (Detalle: ") + detail + QLatin1Char(')');
}

QString withoutErrorTypes(const QString& text) {
    if (!text.contains(QLatin1String("Exception")))
        return text;
    static const QRegularExpression deadline(
        QStringLiteral("TimeoutException after [0-9:.]+: Future not completed"));
    static const QRegularExpression typeName(QStringLiteral("\\b[A-Za-z]*Exception: "));
    QString out = text;
    out.replace(deadline, QStringLiteral("el servidor no respondió a tiempo"));
    out.replace(typeName, QString());
    return out;
}

QString userErrorText(const QString& systemText) {
    const QString text = withoutErrorTypes(systemText);
    // Already told in Spanish with the system's words as its detail (a PDF that could not be
    // saved says so itself): the detail would name the cause a second time.
    if (text.contains(QLatin1String("(Detalle: ")))
        return text;
    const QString cause = knownCause(text);
    return cause.isEmpty() ? text : withDetail(cause, text);
}
