/*
 * Shows one block per conflicting field, with two radio buttons for this computer's value and the
 * cloud's, and reports the clinician's choice through the picked signal. The constructor builds
 * all of it in one pass from the list it is given. The widget keeps no copy of the answers beyond
 * the state of its buttons, so the receiver of the signal has to store them. A previous answer
 * comes back in through the pick of its field.
 */
#include "screens/form_conflict_picker.h"

#include "data/card_merge.h"
#include "ui/brand.h"
#include "ui/velmor_widgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// A value as the picker shows it: long values cut (the whole value is the tooltip).
QString conflictPickerShown(const QString& value) {
    // Counted in UTF-16 units: a value of 120 is shown whole, one of 121 becomes its first 120
    // plus the ellipsis.
    constexpr int kLongest = 120;
    if (value.trimmed().isEmpty())
        return QStringLiteral("(vacío)");
    return value.size() <= kLongest ? value : value.left(kLongest) + QStringLiteral("…");
}
} // namespace

FormConflictPicker::FormConflictPicker(const QString& matricula, const QList<Field>& fields,
                                       QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("formConflictPicker"));
    setAccessibleName(CardMerge::conflictText(matricula));
    const QColor orange = QColor::fromRgba(Material::orange700);
    setStyleSheet(QStringLiteral("QFrame#formConflictPicker { background: %1; border: 1px solid "
                                 "%2; border-radius: 8px; }")
                      .arg(cssColor(Brand::withAlpha(Material::orange500, 0.08)),
                           cssColor(orange)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(iconLabel(Mdi::alert, orange, 20, this), 0, Qt::AlignTop);
    QLabel* title = textLabel(CardMerge::conflictText(matricula), 14, 600,
                              Brand::color(Brand::darkText), this);
    head->addWidget(title, 1);
    column->addLayout(head);
    column->addWidget(textLabel(QStringLiteral("Otro equipo envió a la nube otros valores de "
                                               "estos campos. Elige en cada uno el que se "
                                               "conserva y guarda el carnet."),
                                13, 400, Brand::color(Brand::bodyText), this));

    for (const Field& field : fields) {
        column->addWidget(divider(this));
        QString label = field.label;
        // Indexing an empty string is out of range, so the capital is set only when there is a
        // label.
        if (!label.isEmpty())
            label[0] = label[0].toUpper();
        column->addWidget(textLabel(label, 13, 600, Brand::color(Brand::darkText), this));
        auto* group = new QButtonGroup(this);
        group->setExclusive(true);
        const auto option = [&](const QString& side, const QString& value, bool cloud) {
            auto* button = new QRadioButton(side, this);
            button->setAccessibleName(label + QStringLiteral(": ") + side);
            button->setAccessibleDescription(value);
            // An optional without a value equals neither true nor false, so a field not yet picked
            // starts with both buttons off. With pick set to false, only "En este equipo" is on.
            button->setChecked(field.pick == cloud);
            group->addButton(button, cloud ? 1 : 0);
            column->addWidget(button);
            QLabel* shown = textLabel(conflictPickerShown(value), 13, 400,
                                      Brand::color(Brand::bodyText), this);
            shown->setToolTip(value);
            shown->setContentsMargins(28, 0, 0, 4);
            column->addWidget(shown);
        };
        option(QStringLiteral("En este equipo"), field.here, false);
        option(QStringLiteral("En la nube"), field.there, true);
        // Copied because the lambda below outlives both the loop and the caller's list.
        const QString member = field.member;
        // Checked by a click, the keyboard or assistive tools alike.
        connect(group, &QButtonGroup::idToggled, this, [this, member](int id, bool checked) {
            // Changing the answer toggles two buttons, one off and one on; only the one going on
            // is reported. The connection comes after both options exist, so the initial
            // setChecked() calls emit nothing.
            if (checked)
                emit picked(member, id == 1);
        });
    }
}
