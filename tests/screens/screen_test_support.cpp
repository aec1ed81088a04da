/*
 * Finds widgets by what a user or an assistive tool perceives of them (accessible name,
 * visibility, window title) and then reads or operates them for the screen tests. The form helpers
 * resolve their control through editorNamed(), and the accessible ones go through button() and
 * Qt's accessibility interface. A lookup without a match gives null or an empty value, while
 * helpers that act fail the running test with QVERIFY2, which returns from the helper alone, so
 * its caller carries on. Snack bars are gathered by listening to the host's barShown signal.
 */
#include "screen_test_support.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>

namespace screentest {

QWidget* editorNamed(QWidget* form, const QString& label) {
    // Visibility is judged relative to the form, so a form that is not on screen itself can still
    // be searched, while a hidden control with the same label is passed over.
    for (QWidget* w : form->findChildren<QWidget*>())
        if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
             qobject_cast<QComboBox*>(w)) &&
            w->accessibleName() == label && w->isVisibleTo(form))
            return w;
    return nullptr;
}

void typeInto(QWidget* form, const QString& label, const QString& text) {
    QWidget* w = editorNamed(form, label);
    QVERIFY2(w, qPrintable(label));
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        line->setFocus();
        // Selecting everything and then editing replaces the content as typing does: insert()
        // respects the field's validator and keeps the undo history, which setText() would clear.
        line->selectAll();
        if (text.isEmpty())
            line->del();
        else
            line->insert(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        plain->setFocus();
        plain->selectAll();
        plain->insertPlainText(text);
    }
}

void pickOption(QWidget* form, const QString& label, const QString& option) {
    auto* combo = qobject_cast<QComboBox*>(editorNamed(form, label));
    QVERIFY2(combo, qPrintable(label));
    const int index = combo->findText(option);
    QVERIFY2(index >= 0, qPrintable(option));
    combo->setCurrentIndex(index);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex(), so it is
    // emitted by hand. It also goes out when the option was already the current one and no index
    // change is signalled.
    emit combo->activated(index);
}

QString shownChoice(QWidget* form, const QString& label) {
    auto* combo = qobject_cast<QComboBox*>(editorNamed(form, label));
    return combo && combo->currentIndex() >= 0 ? combo->currentText() : QString();
}

QList<QAbstractButton*> visibleButtons(QWidget* form, const QString& name) {
    QList<QAbstractButton*> found;
    for (QAbstractButton* b : buttons(form, name))
        if (b->isVisibleTo(form))
            found << b;
    return found;
}

std::shared_ptr<QStringList> recordBars(MainWindow* window) {
    // The list is shared between the caller and the connected lambda, so it stays valid whichever
    // goes first. The window is the connection's context, which ends the recording when the window
    // is destroyed.
    auto shown = std::make_shared<QStringList>();
    SnackHost* host = window->snackHost();
    QObject::connect(host, &SnackHost::barShown, window, [shown, host](const QString& text) {
        shown->append(text);
        // Queued, so that the bar is dismissed in a later turn of the event loop and not while the
        // host is still emitting barShown.
        QMetaObject::invokeMethod(host, [host] { host->dismissCurrent(); }, Qt::QueuedConnection);
    });
    return shown;
}

QDialog* dialogTitled(const QString& title) {
    QDialog* found = nullptr;
    testsupport::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w);
                d && d->isVisible() && d->windowTitle() == title)
                found = d;
        return found != nullptr;
    });
    return found;
}

bool dialogOpen(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title)
            return true;
    return false;
}

QAbstractButton* button(const QWidget* parent, const QString& name) {
    for (auto* b : parent->findChildren<QAbstractButton*>())
        if (b->accessibleName() == name)
            return b;
    return nullptr;
}

QList<QAbstractButton*> buttons(const QWidget* parent, const QString& name) {
    QList<QAbstractButton*> found;
    for (auto* b : parent->findChildren<QAbstractButton*>())
        if (b->accessibleName() == name)
            found << b;
    return found;
}

std::optional<bool> radioChecked(const QWidget* parent, const QString& name) {
    QAbstractButton* b = button(parent, name);
    QAccessibleInterface* a = b ? QAccessible::queryAccessibleInterface(b) : nullptr;
    // The reported role decides, not the widget class: a push button of that name gives nullopt,
    // whereas an unchecked radio button gives false.
    if (!a || a->role() != QAccessible::RadioButton || !a->state().checkable)
        return std::nullopt;
    return bool(a->state().checked);
}

void pressAccessibly(const QWidget* parent, const QString& name) {
    QAbstractButton* b = button(parent, name);
    QAccessibleInterface* a = b ? QAccessible::queryAccessibleInterface(b) : nullptr;
    QVERIFY2(a && a->actionInterface(), qPrintable(name));
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

QStringList texts(const QWidget* parent) {
    QStringList all;
    for (auto* l : parent->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            all << l->text();
    return all;
}

QStringList visibleTexts(const QWidget* parent) {
    QStringList all;
    for (auto* l : parent->findChildren<QLabel*>())
        if (l->isVisibleTo(parent) && !l->text().isEmpty())
            all << l->text();
    // The rows of a list painted from its model (a list too long for a label per row).
    for (auto* list : parent->findChildren<QListView*>()) {
        if (!list->isVisibleTo(parent) || !list->model())
            continue;
        // Rows come from the model, so those scrolled out of view count too. Only the display text
        // of column 0 is taken.
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QString text = list->model()->index(row, 0).data().toString();
            if (!text.isEmpty())
                all << text;
        }
    }
    return all;
}

QString textContaining(const QWidget* parent, const QString& part) {
    for (auto* l : parent->findChildren<QLabel*>())
        if (l->text().contains(part))
            return l->text();
    return {};
}

void collectReadingOrder(QAccessibleInterface* node, QStringList* names) {
    // An invisible node ends the walk for its whole subtree. Otherwise a node's own name goes in
    // before those of its children.
    if (!node || node->state().invisible)
        return;
    const QString name = node->text(QAccessible::Name);
    if (!name.isEmpty())
        names->append(name);
    for (int i = 0; i < node->childCount(); ++i)
        collectReadingOrder(node->child(i), names);
}

QStringList readingOrder(QWidget* root) {
    QStringList names;
    collectReadingOrder(QAccessible::queryAccessibleInterface(root), &names);
    return names;
}

SnackRecorder::SnackRecorder(MainWindow* window) : m_host(window->snackHost()) {
    connect(m_host, &SnackHost::barShown, this, [this](const QString&) {
        // The signal carries only the text, so the full request is copied from the host while that
        // bar is still the current one.
        if (m_host->current())
            bars.append(*m_host->current());
    });
}

QStringList SnackRecorder::textsShown() const {
    QStringList t;
    for (const SnackHost::Request& r : bars)
        t << r.text;
    return t;
}

bool SnackRecorder::waitForBar() {
    // m_seen is the number of bars already accounted for. If two arrived since the last call, say
    // m_seen is 1 and bars holds 3, this returns at once and sets m_seen to 3, so both count as
    // seen. After a time-out the result is false and the host is cleared all the same.
    const qsizetype before = m_seen;
    const bool ok = testsupport::waitUntil([&] { return bars.size() > before; });
    m_seen = bars.size();
    m_host->dismissCurrent();
    return ok;
}

} // namespace screentest
