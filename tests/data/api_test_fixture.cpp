#include "api_test_fixture.h"

#include <QRegularExpression>

namespace apitest {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
std::string ss(const QString& s) {
    return s.toStdString();
}

OJson sampleCard() {
    OJson card = OJson::object();
    card["matricula"] = "2021001";
    card["nombreCompleto"] = "Ana Pérez";
    card["correo"] = "ana@alumnos.example";
    card["edad"] = 21;
    card["sexo"] = "Femenino";
    card["categoria"] = "Alumno";
    card["programa"] = "Licenciatura";
    card["discapacidad"] = "No";
    // A null member is still a key, so keysOf lists it with the filled ones.
    card["tipoDiscapacidad"] = nullptr;
    card["alergias"] = "Ninguna";
    card["tipoSangre"] = "O+";
    card["enfermedadCronica"] = nullptr;
    card["unidadMedica"] = "Clínica Universitaria";
    card["numeroAfiliacion"] = nullptr;
    card["usoSeguroUniversitario"] = "Sí";
    card["donante"] = "No";
    card["emergenciaTelefono"] = "5550000000";
    card["emergenciaContacto"] = "Mamá";
    card["expedienteNotas"] = "";
    // Attachments travel as the text "[]", a JSON string and not a JSON array.
    card["expedienteAdjuntos"] = "[]";
    return card;
}

OJson sampleCita() {
    OJson cita = OJson::object();
    cita["matricula"] = "2021001";
    cita["inicio"] = "2026-03-11T15:00:00.000Z";
    cita["fin"] = "2026-03-11T15:30:00.000Z";
    cita["motivo"] = "Control";
    cita["departamento"] = "Consultorio médico";
    cita["estado"] = "programada";
    return cita;
}

// Keys come in the object's own iteration order; anything that is not an object gives an empty
// list.
QStringList keysOf(const OJson& object) {
    QStringList keys;
    if (object.is_object())
        for (const auto& item : object.items())
            keys.append(qs(item.key()));
    return keys;
}

void Fixture::startCase() {
    backend.start();
    backend.api().addDemoUsers();
    AppSettings settings;
    settings.baseUrl = qs(backend.baseUrl());
    AppSettings::setCurrent(settings);
    // Installed for the whole case; startTest only sets its time back.
    Clock::setInstance(&clock);
}

void Fixture::endCase() {
    backend.stop();
    Clock::setInstance(nullptr);
}

// The stores are created before their raw pointers are installed, and setToken comes last because
// it writes through the new store.
void Fixture::startTest() {
    clock.setNow(kStart);
    prefs = std::make_unique<MemoryPreferences>();
    store = std::make_unique<MemorySecureStore>();
    monitor = std::make_unique<FakeConnectionMonitor>(QStringList{QStringLiteral("wifi")});
    Preferences::setInstance(prefs.get());
    SecureStore::setInstance(store.get());
    ConnectionMonitor::setInstance(monitor.get());
    console.clear();
    Console::setSink([this](const QString& line) { console.append(line); });
    SyncLogger::clear();
    backend.clearScripts();
    backend.clearRequests();
    backend.api().clearData();
    // Kept as well as stored, so a test that overwrites the stored token can still put the valid
    // one back.
    realToken = qs(backend.api().issueToken("medico"));
    setToken(realToken);
}

void Fixture::endTest() {
    backend.clearScripts();
    // Must precede the wait below, which ends once no request is held any more.
    backend.releaseHung();
    // Let requests abandoned by an operation (the unused one of a parallel pair) finish
    // while the seams they use still exist.
    testsupport::waitUntil([this] { return backend.hungCount() == 0; });
    // The client side still needs the event loop to handle what was released: five passes of up to
    // 20 ms each.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The seams hold raw pointers, so they are cleared before the objects behind them are
    // destroyed.
    Console::setSink(nullptr);
    ConnectionMonitor::setInstance(nullptr);
    SecureStore::setInstance(nullptr);
    Preferences::setInstance(nullptr);
    monitor.reset();
    store.reset();
    prefs.reset();
}

void Fixture::setToken(const std::optional<QString>& token) {
    testsupport::runTask(store->write(QString::fromLatin1(AuthService::kTokenKey), token));
}
std::optional<QString> Fixture::storedToken() {
    return testsupport::runTask(store->read(QString::fromLatin1(AuthService::kTokenKey)));
}

// Uses "medico", the user whose token startTest issued. The store is new for each test, so without
// this call neither entry is there.
void Fixture::allowRenewal() {
    for (const StandinUser& user : StandinUser::demoUsers()) {
        if (user.username != "medico")
            continue;
        testsupport::runTask(
            store->write(QString::fromLatin1(AuthService::kUserKey), qs(user.toJson().dump())));
        testsupport::runTask(store->write(QString::fromLatin1(AuthService::kCachedPasswordKey),
                                          qs(user.password)));
    }
}

QStringList Fixture::trace() const {
    // Turns "[09:00:00.125] text" into "text", so that traces compare equal whatever the time.
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] "));
    const QString all = SyncLogger::getAllLogs();
    // Splitting an empty string would give one empty line instead of no lines.
    if (all.isEmpty())
        return {};
    QStringList lines = all.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.remove(stamp);
    return lines;
}

std::vector<RecordedRequest> Fixture::requests(const std::string& method,
                                               const std::string& pattern) const {
    return backend.requests(method, pattern);
}

QStringList Fixture::requestLines() const {
    QStringList lines;
    for (const RecordedRequest& r : backend.requests())
        lines.append(qs(r.method + " " + r.target));
    return lines;
}

QString Fixture::base() const {
    return qs(backend.baseUrl());
}

bool Fixture::waitDone(const std::shared_ptr<Outcome>& out, std::chrono::milliseconds limit) {
    return testsupport::waitUntil([&] { return out->done; }, limit);
}

// Waits for no condition, only gives queued events a chance to run; use waitDone to await a
// result.
void Fixture::settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString summary(const std::optional<OJson>& value) {
    return value ? Json::dump(*value) : QStringLiteral("none");
}
QString summary(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
// Tells only empty from filled: lists of 1 and of 50 both give "list:some".
QString summary(const QList<OJson>& list) {
    return list.isEmpty() ? QStringLiteral("list:0") : QStringLiteral("list:some");
}

QCoro::Task<QString> summarised(QCoro::Task<std::optional<OJson>> task) {
    co_return summary(co_await std::move(task));
}
QCoro::Task<QString> cardSummary(QCoro::Task<std::optional<CarnetData>> task) {
    co_return (co_await std::move(task)) ? QStringLiteral("card") : QStringLiteral("none");
}
QCoro::Task<QString> summarised(QCoro::Task<bool> task) {
    co_return summary(co_await std::move(task));
}
QCoro::Task<QString> summarised(QCoro::Task<QList<OJson>> task) {
    co_return summary(co_await std::move(task));
}

// Both arguments are taken by value, so the Outcome outlives a test that stopped waiting. An
// exception becomes the result "THREW", and done is set last, once the result can be read.
QCoro::Task<> driveInto(QCoro::Task<QString> task, std::shared_ptr<Outcome> out) {
    try {
        out->result = co_await std::move(task);
    } catch (...) {
        out->result = QStringLiteral("THREW");
    }
    out->done = true;
}

} // namespace apitest
