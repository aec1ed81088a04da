/*
 * Checks the fixed role, permission and campus tables, and the AuthService lookups that read them,
 * mostly with data-driven cases. Each "_data" slot fills rows that Qt Test feeds one by one to the
 * slot of the same name without the suffix. The lookups are called directly with plain text; only
 * the stored-user check goes through a coroutine and needs a fake store installed. The size and
 * index checks pin the order of the tables, so inserting or moving an entry fails here even if its
 * lookup still works.
 */
#include "data/auth_roles.h"
#include "data/auth_service.h"
#include "data/auth_test_fakes.h"
#include "support/run_task.h"

#include <QSet>
#include <QtTest>

using testsupport::runTask;

class TestAuthRoles : public QObject {
    Q_OBJECT

private slots:
    // The loop gives 4 permissions times 11 roles (admin, 7 clinical, 3 refused), so 44 rows, and
    // 7 single rows follow for the exceptions.
    void rolePermissions_data() {
        QTest::addColumn<QString>("rol");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("granted");
        const QStringList clinical = {"medico",
                                      "nutricion",
                                      "psicologia",
                                      "odontologia",
                                      "enfermeria",
                                      "recepcion",
                                      "servicios_estudiantiles"};
        // Permissions on which the seven clinical roles and admin agree, which is what lets one
        // loop cover them all.
        const QStringList asked = {"carnets:write", "notas:write", "promociones:read",
                                   "vacunacion:read"};
        for (const QString& p : asked) {
            QTest::newRow(qPrintable("admin " + p)) << "admin" << p << true;
            for (const QString& r : clinical)
                QTest::newRow(qPrintable(r + " " + p)) << r << p << true;
            QTest::newRow(qPrintable("lectura " + p)) << "lectura" << p << false;
            // Role names match by exact case: "Admin" is an unknown role and gets nothing, while
            // "admin" is granted the same permission.
            QTest::newRow(qPrintable("Admin " + p)) << "Admin" << p << false;
            QTest::newRow(qPrintable("empty role " + p)) << "" << p << false;
        }
        QTest::newRow("admin users:manage") << "admin"
                                            << "users:manage" << true;
        QTest::newRow("admin audit:read") << "admin"
                                          << "audit:read" << true;
        QTest::newRow("medico users:manage") << "medico"
                                             << "users:manage" << false;
        QTest::newRow("recepcion audit:read") << "recepcion"
                                              << "audit:read" << false;
        // The one grant for "lectura" in these rows; roleTableShape expects it to be the whole
        // list of the last role.
        QTest::newRow("lectura carnets:read") << "lectura"
                                              << "carnets:read" << true;
        // The permission text is case-sensitive too, even for admin.
        QTest::newRow("admin CARNETS:READ") << "admin"
                                            << "CARNETS:READ" << false;
        QTest::newRow("unknown role") << "director"
                                      << "carnets:read" << false;
    }
    void rolePermissions() {
        QFETCH(QString, rol);
        QFETCH(QString, permission);
        QFETCH(bool, granted);
        QCOMPARE(AuthService::roleHasPermission(rol, permission), granted);
    }

    // The 9 entries match the roles used above: admin, the seven clinical ones and "lectura".
    // Positions count as well, so "users:manage" must stay seventh in the first role's list.
    void roleTableShape() {
        const QList<RoleEntry>& roles = AuthRoles::rolePermissions();
        QCOMPARE(roles.size(), 9);
        QCOMPARE(roles.first().permissions.size(), 12);
        QCOMPARE(roles.first().permissions.at(6), QStringLiteral("users:manage"));
        QCOMPARE(roles.at(1).permissions.size(), 10);
        QCOMPARE(roles.last().permissions, QStringList{QStringLiteral("carnets:read")});
    }

    void permissionOfTheStoredUser_data() {
        QTest::addColumn<QString>("record"); // "" for none
        QTest::addColumn<bool>("granted");
        QTest::newRow("medico") << "{\"rol\":\"medico\"}" << true;
        QTest::newRow("lectura") << "{\"rol\":\"lectura\"}" << false;
        QTest::newRow("no user") << "" << false;
        // Valid JSON with a number where the role should be text. The permission check must answer
        // false for it, as it does with no user, and not throw.
        QTest::newRow("unreadable user") << "{\"rol\":1}" << false;
    }
    void permissionOfTheStoredUser() {
        QFETCH(QString, record);
        QFETCH(bool, granted);
        FakeSecureStore store;
        // An empty record means no insert at all, so this row tests a missing entry and not an
        // empty one.
        if (!record.isEmpty())
            store.values.insert(AuthService::kUserKey, record);
        SecureStore::setInstance(&store);
        const bool answer = runTask(AuthService::hasPermission(QStringLiteral("notas:write")));
        // The store lives on this function's stack and QCOMPARE returns early on failure, so the
        // global pointer is cleared before comparing. Otherwise a failed row would leave it
        // dangling.
        SecureStore::setInstance(nullptr);
        QCOMPARE(answer, granted);
    }

    void roleNames_data() {
        QTest::addColumn<QString>("rol");
        QTest::addColumn<QString>("label");
        QTest::newRow("admin") << "admin"
                               << "Administrador";
        QTest::newRow("medico") << "medico"
                                << "Médico";
        QTest::newRow("servicios") << "servicios_estudiantiles"
                                   << "Servicios Estudiantiles";
        QTest::newRow("lectura") << "lectura"
                                 << "Solo Lectura";
        // A name outside the table comes back unchanged. Since "Admin" differs from "admin" by
        // case, the result is not "Administrador".
        QTest::newRow("unknown") << "Admin"
                                 << "Admin";
        QTest::newRow("empty") << ""
                               << "";
    }
    void roleNames() {
        QFETCH(QString, rol);
        QFETCH(QString, label);
        QCOMPARE(AuthService::formatRoleName(rol), label);
    }

    // The indexes split the 88 options into three runs: 0 to 29 end with the faculties, 30 to 79
    // are "prep-1" to "prep-50", and 80 to 87 start at "rectoria". For the middle run, the index
    // is the school number plus 29.
    void campusOptionsTable() {
        const QList<CampusOption>& options = AuthService::campusOptions();
        QCOMPARE(options.size(), 88);
        QCOMPARE(AuthService::defaultCampus(), QStringLiteral("zintra-brenca"));
        QCOMPARE(options.at(4).value, AuthService::defaultCampus());
        QCOMPARE(options.first().value, QStringLiteral("zintra-varoca"));
        QCOMPARE(options.at(29).value, QStringLiteral("fac-matematicas-norte"));
        QCOMPARE(options.at(30).value, QStringLiteral("prep-1"));
        QCOMPARE(options.at(30).label, QStringLiteral("Preparatoria 1"));
        QCOMPARE(options.at(79).value, QStringLiteral("prep-50"));
        QCOMPARE(options.at(80).value, QStringLiteral("rectoria"));
        QCOMPARE(options.last().value, QStringLiteral("coord-sabren"));
        // A set drops duplicates, so 88 distinct values out of 88 options proves that no id is
        // repeated.
        QSet<QString> ids;
        for (const CampusOption& o : options)
            ids.insert(o.value);
        QCOMPARE(ids.size(), 88);
        // Six more labels than options: a label can exist for an id that is not offered as a
        // choice.
        QCOMPARE(AuthRoles::campusLabels().size(), 94);
    }

    void campusNames_data() {
        QTest::addColumn<QString>("campus");
        QTest::addColumn<QString>("label");
        QTest::newRow("default") << "zintra-brenca"
                                 << "ZINTRA Brenca";
        // Records holding the short id still get the same label as "zintra-brenca".
        QTest::newRow("older id") << "brenca"
                                  << "ZINTRA Brenca";
        QTest::newRow("accents") << "zintra-quelmo"
                                 << "ZINTRA Quelmo del Río";
        QTest::newRow("faculty") << "fac-gobierno"
                                 << "Facultad de Ciencias Políticas y Gobierno";
        QTest::newRow("prep-37") << "prep-37"
                                 << "Preparatoria 37";
        QTest::newRow("coord-sabren") << "coord-sabren"
                                      << "Coordinación Regional Sabrén";
        QTest::newRow("nerivo") << "nerivo"
                                << "Nerivo";
        // One past the last school in the options, "prep-50". The label comes from the table and
        // is not built from the number, so the id is returned as it is.
        QTest::newRow("prep-51 unchanged") << "prep-51"
                                           << "prep-51";
        QTest::newRow("no trimming") << " rectoria"
                                     << " rectoria";
        QTest::newRow("no case folding") << "Rectoria"
                                         << "Rectoria";
    }
    void campusNames() {
        QFETCH(QString, campus);
        QFETCH(QString, label);
        QCOMPARE(AuthService::formatCampusName(campus), label);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestAuthRoles)
#include "test_auth_roles.moc"
