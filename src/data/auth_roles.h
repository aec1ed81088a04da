#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct RoleEntry {
    QString id;
    QStringList permissions; // in table order
    QString label;
};

struct CampusOption {
    QString value; // campus id
    QString label;
};

// The role and campus tables, fixed in the program (the backend does not supply them).
class AuthRoles {
public:
    // The nine roles in table order.
    static const QList<RoleEntry>& rolePermissions();
    // The permissions of a role id (exact text); empty for a role outside the table.
    static QStringList permissionsOf(const QString& rol);
    static bool roleHasPermission(const QString& rol, const QString& permission);

    // The 88 campuses offered on the login screen, in list order.
    static const QList<CampusOption>& campusOptions();
    // The campus chosen when the login list first shows: "zintra-brenca".
    static QString defaultCampus();
    // The 94 id -> label pairs of formatCampusName: the 88 options and six older ids.
    static const QList<CampusOption>& campusLabels();

    // Exact-text look-ups; the given text itself when the table lacks it.
    static QString formatRoleName(const QString& rol);
    static QString formatCampusName(const QString& campus);
};
