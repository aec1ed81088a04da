#include "platform/lazy_module.h"

#include "modules/module_layout.h"
#include "platform/console.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>

namespace {
struct LazyModuleFailure {
    QString console;
    QString user;
};

struct LazyModuleState {
    QString testFolder;
    // name -> the opened library whose layout was checked; the UI thread only.
    QHash<QString, QLibrary*> opened;
    // name -> why it was not opened: a module is read and refused once, not at every call.
    QHash<QString, LazyModuleFailure> refused;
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

// The file of module `name` as the platform names a loadable module.
QString lazyModuleFile(const QString& folder, const QString& name) {
#ifdef Q_OS_WIN
    return QDir(folder).filePath(name + QStringLiteral(".dll"));
#else
    return QDir(folder).filePath(QStringLiteral("lib") + name + QStringLiteral(".so"));
#endif
}

// The layout the module file at `path` states (modules/module_layout.h), read as bytes of the
// file, so that nothing of the module runs before its layout is known to be the program's;
// empty when the file states none or cannot be read.
QByteArray lazyModuleStatedLayout(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return {};
    const std::string_view bytes(reinterpret_cast<const char*>(mapped), size_t(file.size()));
    const std::string_view marker(ZINTRA_MODULE_LAYOUT_MARKER);
    const auto at = std::search(bytes.begin(), bytes.end(),
                                std::boyer_moore_horspool_searcher(marker.begin(), marker.end()));
    if (at == bytes.end())
        return {};
    // A layout is a short text of letters and digits, ended by the string's terminator.
    constexpr size_t kLongest = 64;
    const std::string_view rest = bytes.substr(size_t(at - bytes.begin()) + marker.size());
    const size_t end = rest.find('\0');
    if (end == std::string_view::npos || end == 0 || end > kLongest)
        return {};
    return QByteArray(rest.data(), qsizetype(end));
}

QFunctionPointer lazyModuleFails(const LazyModuleFailure& failure) {
    Console::line(QStringLiteral("❌ ") + failure.console);
    lazyModuleState().failure = failure.user;
    return nullptr;
}

// Opens module `name` from the program's folder when it states `layout`; nullptr, with the
// failure recorded for the next calls, when it is missing, states another layout or none, or
// does not load.
QLibrary* lazyModuleOpen(const QString& name, const char* layout) {
    LazyModuleState& state = lazyModuleState();
    const auto refuse = [&](const QString& console, const QString& user) -> QLibrary* {
        const LazyModuleFailure failure{console, user};
        state.refused.insert(name, failure);
        lazyModuleFails(failure);
        return nullptr;
    };
    const QString folder = lazyModuleFolder();
    if (folder.isEmpty())
        return refuse(QStringLiteral("No se pudo cargar el módulo %1: no hay carpeta del "
                                     "programa")
                          .arg(name),
                      QStringLiteral("no se encontró su módulo"));
    const QString path = lazyModuleFile(folder, name);
    if (!QFileInfo::exists(path))
        return refuse(
            QStringLiteral("No se pudo cargar el módulo %1: no existe %2").arg(name, path),
            QStringLiteral("no se encontró su módulo junto al programa"));
    const QByteArray stated = lazyModuleStatedLayout(path);
    if (stated != layout)
        return refuse(
            QStringLiteral("El módulo %1 es de otra versión del programa (tabla %2, se "
                           "esperaba %3)")
                .arg(name,
                     stated.isEmpty() ? QStringLiteral("sin versión") : QString::fromLatin1(stated),
                     QString::fromLatin1(layout)),
            QStringLiteral("su módulo es de otra versión del programa"));
    auto library = std::make_unique<QLibrary>(path);
    // Widgets it made may live until the end of the run.
    library->setLoadHints(QLibrary::PreventUnloadHint);
    if (!library->load())
        return refuse(
            QStringLiteral("No se pudo cargar el módulo %1: %2").arg(name, library->errorString()),
            QStringLiteral("no se encontró su módulo junto al programa"));
    QLibrary* opened = library.release();
    state.opened.insert(name, opened);
    return opened;
}
} // namespace

QFunctionPointer LazyModule::resolve(const char* name, const char* symbol, const char* layout) {
    LazyModuleState& state = lazyModuleState();
    const QString key = QString::fromLatin1(name);
    if (const auto refused = state.refused.constFind(key); refused != state.refused.cend())
        return lazyModuleFails(*refused);
    QLibrary* library = state.opened.value(key);
    if (!library)
        library = lazyModuleOpen(key, layout);
    if (!library)
        return nullptr;
    QFunctionPointer entry = library->resolve(symbol);
    if (!entry)
        return lazyModuleFails(
            {QStringLiteral("El módulo %1 no tiene %2").arg(key, QString::fromLatin1(symbol)),
             QStringLiteral("su módulo está incompleto")});
    return entry;
}

QString LazyModule::failureText() {
    return lazyModuleState().failure;
}

void LazyModule::setFolderForTests(const QString& folder) {
    LazyModuleState& state = lazyModuleState();
    state.testFolder = folder;
    state.opened.clear();
    state.refused.clear();
    state.failure.clear();
}
