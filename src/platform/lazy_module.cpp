#include "platform/lazy_module.h"

#include "platform/console.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>

namespace {
QStringList folders() {
    QStringList found;
    if (QCoreApplication::instance())
        found << QCoreApplication::applicationDirPath();
#ifdef ZINTRA_MODULE_DIR
    found << QStringLiteral(ZINTRA_MODULE_DIR);
#endif
    return found;
}
} // namespace

QFunctionPointer LazyModule::resolve(const char* name, const char* symbol) {
    // Modules are opened from the UI thread only.
    static QHash<QString, QLibrary*> opened;
    const QString key = QString::fromLatin1(name);
    QLibrary* library = opened.value(key);
    if (!library) {
        QString lastError;
        for (const QString& folder : folders()) {
            // QLibrary adds the platform's prefix and suffix (libNAME.so here).
            auto* candidate = new QLibrary(QDir(folder).filePath(key));
            candidate->setLoadHints(QLibrary::PreventUnloadHint);
            if (candidate->load()) {
                library = candidate;
                break;
            }
            lastError = candidate->errorString();
            delete candidate;
        }
        if (!library) {
            Console::line(
                QStringLiteral("❌ No se pudo cargar el módulo %1: %2").arg(key, lastError));
            return nullptr;
        }
        opened.insert(key, library);
    }
    QFunctionPointer entry = library->resolve(symbol);
    if (!entry)
        Console::line(
            QStringLiteral("❌ El módulo %1 no tiene %2").arg(key, QString::fromLatin1(symbol)));
    return entry;
}
