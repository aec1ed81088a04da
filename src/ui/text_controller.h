#pragma once

#include <QObject>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

// One text value that outlives the editors showing it: a form keeps its values in
// controllers and binds whatever editors its current layout has, so a layout built anew
// (another window width) shows everything typed so far. Edits in a bound editor write the
// value; setText() updates every bound editor. An editor unbinds itself when it is destroyed.
class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void clear() { setText(QString()); }

    void bind(QLineEdit* edit);
    void bind(QPlainTextEdit* edit);

signals:
    void textChanged(const QString& text);

private:
    QString m_text;
};
