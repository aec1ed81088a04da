#include "platform/lazy_module.h"

#include "modules/module_layout.h"
#include "platform/console.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>

namespace {
struct LazyModuleState {
    QString testFolder;
    // name -> the opened library whose layout was checked; the UI thread only.
    QHash<QString, QLibrary*> opened;
    QString failure;
};

LazyModuleState& lazyModuleState() {
    static LazyModuleState state;
    return state;
}

QString lazyModuleFolder() {
    const LazyModuleState& state = lazyModuleState();
    if (!state.testFolder.isEmpty())
        return state.testFolder;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QFunctionPointer lazyModuleFails(const QString& console, const QString& user) {
    Console::line(QStringLiteral("❌ ") + console);
    lazyModuleState().failure = user;
    return nullptr;
}
} // namespace

QFunctionPointer LazyModule::resolve(const char* name, const char* symbol, int layout) {
    LazyModuleState& state = lazyModuleState();
    const QString key = QString::fromLatin1(name);
    QLibrary* library = state.opened.value(key);
    if (!library) {
        const QString folder = lazyModuleFolder();
        if (folder.isEmpty())
            return lazyModuleFails(QStringLiteral("No se pudo cargar el módulo %1: no hay carpeta "
                                                  "del programa")
                                       .arg(key),
                                   QStringLiteral("no se encontró su módulo"));
        // QLibrary adds the platform's prefix and suffix (libNAME.so here).
        auto* candidate = new QLibrary(QDir(folder).filePath(key));
        candidate->setLoadHints(QLibrary::PreventUnloadHint);
        if (!candidate->load()) {
            const QString error = candidate->errorString();
            delete candidate;
            return lazyModuleFails(
                QStringLiteral("No se pudo cargar el módulo %1: %2").arg(key, error),
                QStringLiteral("no se encontró su módulo junto al programa"));
        }
        const auto stated = reinterpret_cast<ModuleLayout>(candidate->resolve(kModuleLayoutSymbol));
        const int found = stated ? stated() : 0;
        if (found != layout)
            // Kept loaded (it cannot be unloaded safely), but never used.
            return lazyModuleFails(
                QStringLiteral("El módulo %1 es de otra versión del programa (tabla %2, se "
                               "esperaba %3)")
                    .arg(key, stated ? QString::number(found) : QStringLiteral("sin versión"))
                    .arg(layout),
                QStringLiteral("su módulo es de otra versión del programa"));
        library = candidate;
        state.opened.insert(key, library);
    }
    QFunctionPointer entry = library->resolve(symbol);
    if (!entry)
        return lazyModuleFails(
            QStringLiteral("El módulo %1 no tiene %2").arg(key, QString::fromLatin1(symbol)),
            QStringLiteral("su módulo está incompleto"));
    return entry;
}

QString LazyModule::failureText() {
    return lazyModuleState().failure;
}

void LazyModule::setFolderForTests(const QString& folder) {
    LazyModuleState& state = lazyModuleState();
    state.testFolder = folder;
    state.opened.clear();
    state.failure.clear();
}
