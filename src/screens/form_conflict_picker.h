#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <optional>

class QButtonGroup;

// The fields of a health card that changed both on this computer and in the cloud (another
// computer uploaded the card meanwhile), each with its two values: the clinician picks which
// one the card keeps. Values are shown as plain text; a blank value says "(vacío)".
class FormConflictPicker : public QFrame {
    Q_OBJECT
public:
    struct Field {
        QString member; // CardMerge::Field::member
        QString label;  // the clinician's words for it ("alergias")
        QString here;   // this computer's value
        QString there;  // the cloud's value
        std::optional<bool> pick; // true: the cloud's value; none: not picked yet
    };

    FormConflictPicker(const QString& matricula, const QList<Field>& fields,
                       QWidget* parent = nullptr);

signals:
    void picked(const QString& member, bool cloud);
};
