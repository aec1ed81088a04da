#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;

// While a dialog is open, what lies behind it is shaded: the window, and any dialog under it
// (a confirmation opened over another dialog), so nothing behind reads as part of the dialog
// in front or as something to press. Every window under the topmost open dialog gets one
// shade, a layer over all of it, which goes when no dialog above it is open any more. Only
// modal dialogs count (the application opens all of its own as window-modal).
class DialogShade : public QObject {
    Q_OBJECT
public:
    // Starts watching the application's dialogs; later calls do nothing.
    static void install();
    // Whether `window` is shaded now.
    static bool isShaded(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DialogShade(QObject* parent);
    static DialogShade* instance();
    void refresh();
    void place(QWidget* window);
    // A covered window is being destroyed (its shade goes with it).
    void forget(QObject* window);

    QList<QPointer<QDialog>> m_open;                // in the order they were shown
    QHash<QWidget*, QPointer<QWidget>> m_shades;    // covered window -> its shade
};
