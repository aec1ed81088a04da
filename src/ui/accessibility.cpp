/*
 * Gives assistive tools custom descriptions of chosen widgets through a factory installed in Qt's
 * accessibility system. A widget is marked, by an entry in a table of press functions or by a
 * dynamic property, and the factory reads those marks to pick the interface class. The order
 * matters: install the factory, mark the widget, then drop an interface of another class that Qt
 * had cached, so the next query builds the right one. Naming a date field needs none of this, as
 * it just sets names on existing widgets.
 */
#include "ui/accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QHash>
#include <QPointer>

namespace {

// Being in this table is itself the mark the factory looks for, even when the stored function is
// empty. The keys are bare addresses, so an entry has to go when its widget does.
QHash<const QObject*, std::function<void()>>& pressActions() {
    static QHash<const QObject*, std::function<void()>> actions;
    return actions;
}

// Dynamic property that marks a date field for the factory. On an unmarked widget the property is
// invalid and reads as false.
const char* const kShownValue = "accessibleShownValue";

class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

    // The press action goes first, followed by those the base class offers, such as setting the
    // focus.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // The action may close the page holding the widget: it runs once the call is over.
        const std::function<void()> press = pressActions().value(object());
        // The queued call holds its own copy of the function and a guarded pointer, so it doesn't
        // depend on this interface or the table entry still existing when it runs.
        QPointer<QObject> alive(object());
        if (press)
            QMetaObject::invokeMethod(
                object(), [alive, press] {
                    if (alive)
                        press();
                },
                Qt::QueuedConnection);
    }
};

// The cast to QDateTimeEdit is unchecked: it relies on the factory building this class for that
// type of widget and no other.
class ShownValueAccessible : public QAccessibleWidget {
public:
    explicit ShownValueAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return static_cast<const QDateTimeEdit*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// Marks read by the factory in the same way, for radio buttons and for combo boxes named by their
// label.
const char* const kRadio = "accessibleRadioButton";
const char* const kLabelled = "accessibleLabelledCombo";

class RadioAccessible : public QAccessibleWidget {
public:
    explicit RadioAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::RadioButton) {}

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Set whatever the base class reports, so a button that isn't chosen is still told as one
        // that can be.
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Press and toggle do the same thing here: both choose the button, and neither clears it.
        if (name != pressAction() && name != toggleAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // Choosing may rebuild the page holding the button: it runs once the call is over.
        QPointer<QAbstractButton> alive(button());
        QMetaObject::invokeMethod(
            button(), [alive] {
                // Tested when the queued call runs, not when it was asked for, since the button
                // may have been disabled or chosen in between. Clicking a checked button outside
                // an exclusive group would uncheck it.
                if (alive && alive->isEnabled() && !alive->isChecked())
                    alive->click();
            },
            Qt::QueuedConnection);
    }
};

// Named by its label; the choice is its value and, for tools that read only what a widget
// holds as text (AT-SPI gives no value text to a combo box), its read-only text.
class LabelledComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LabelledComboAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::ComboBox) {}

    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The result travels as void*, so the cast has to come first: the text interface is a
        // second base, at another address than this object.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        // The label comes from the accessible name, so that has to be set on the combo box; the
        // item chosen is told as the value instead.
        if (t == QAccessible::Name)
            return combo()->accessibleName();
        if (t == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(t);
    }

    // The text: the choice, read only, never selected.
    QString text(int startOffset, int endOffset) const override {
        const QString shown = combo()->currentText();
        // Offsets are clamped, and a negative end means the end of the text. With "Enero" (5
        // characters), 1 to 3 gives "ne", -2 to -1 gives the whole word, and 4 to 2 gives nothing,
        // because the end can't fall before the start.
        const int from = qBound(0, startOffset, int(shown.size()));
        const int to = endOffset < 0 ? int(shown.size()) : qBound(from, endOffset, int(shown.size()));
        return shown.mid(from, to - from);
    }
    int characterCount() const override { return int(combo()->currentText().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // The whole text is one run without attributes, so the range covers it from 0 to its length.
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    // The list of choices, as Qt's own combo box tells it.
    int childCount() const override { return combo()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && combo()->view()
                   ? QAccessible::queryAccessibleInterface(combo()->view())
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compares the widgets behind the interfaces, not the interface pointers, and gives -1 for
        // anything but the list.
        return child && combo()->view() && child->object() == combo()->view() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // Read from the popup list itself, so it holds however the list was opened or closed.
        s.expanded = combo()->view() && combo()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Both actions toggle the list: shown, it is hidden; hidden, it is shown. Unlike the
        // button classes, this acts within the call.
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (combo()->view() && combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }
};

// The first match wins, so a widget with a press function is a button even if it carries another
// mark. Returning null leaves the object to Qt's other factories and its own classes. The type
// checks here are what make the unchecked casts in the interface classes valid.
QAccessibleInterface* factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (pressActions().contains(object))
        return new PressableAccessible(widget);
    if (qobject_cast<QDateTimeEdit*>(object) && object->property(kShownValue).toBool())
        return new ShownValueAccessible(widget);
    if (qobject_cast<QAbstractButton*>(object) && object->property(kRadio).toBool())
        return new RadioAccessible(widget);
    if (qobject_cast<QComboBox*>(object) && object->property(kLabelled).toBool())
        return new LabelledComboAccessible(widget);
    return nullptr;
}

// An interface Qt made before the widget was registered stays cached: it is dropped, so the
// next query comes to the factory.
template <typename Wanted> void forgetOther(QWidget* widget) {
    // The query may itself create the interface through the factory. The mark therefore has to be
    // set before this runs: the cast then succeeds and nothing is dropped.
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(widget);
    if (current && !dynamic_cast<Wanted*>(current))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

void installFactory() {
    // The initialiser of a local static runs once, so later calls add nothing.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}
} // namespace

void exposeAsButton(QWidget* widget, std::function<void()> press) {
    if (!widget)
        return;
    installFactory();
    // A second call for the same widget replaces its function.
    pressActions().insert(widget, std::move(press));
    // Without this, a new widget allocated at the same address would be taken for a button and run
    // the old function.
    QObject::connect(widget, &QObject::destroyed, [](QObject* gone) { pressActions().remove(gone); });
    forgetOther<PressableAccessible>(widget);
}

void nameDateTimeEdit(QDateTimeEdit* edit, const QString& name) {
    if (!edit)
        return;
    edit->setAccessibleName(name);
    // Only direct children are searched, which is where the field keeps its own text box.
    if (auto* box = edit->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly))
        box->setAccessibleName(name);
}

void exposeShownValue(QDateTimeEdit* edit) {
    if (!edit)
        return;
    installFactory();
    edit->setProperty(kShownValue, true);
    forgetOther<ShownValueAccessible>(edit);
    // The interface is asked for its value on demand; this event tells tools that it changed and
    // carries the shown text. With the field as context, the connection ends with it.
    QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, edit, [edit] {
        QAccessibleValueChangeEvent event(edit, edit->text());
        QAccessible::updateAccessibility(&event);
    });
}

void exposeAsRadioButton(QAbstractButton* button) {
    if (!button)
        return;
    installFactory();
    // Marked before the cached interface is checked, as the factory needs the property to choose
    // the radio class.
    button->setProperty(kRadio, true);
    forgetOther<RadioAccessible>(button);
}

void nameComboByLabel(QComboBox* combo) {
    if (!combo)
        return;
    installFactory();
    combo->setProperty(kLabelled, true);
    forgetOther<LabelledComboAccessible>(combo);
}
