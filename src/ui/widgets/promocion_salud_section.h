#pragma once

#include "data/api_payloads.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class Spinner;

// The health-promotion form: a link, the department, a category and a programme kind, sent to
// one student (by matrícula) or to all students. A general broadcast needs a supervisor key
// that the backend validates; the key lives only in its obscured field, is sent trimmed with
// each validation and is never logged, shown or put into the message. Fields are checked only
// when sending. Nothing is stored or queued: a failed send keeps the form for another try.
class PromocionSaludSection : public QWidget {
    Q_OBJECT
public:
    explicit PromocionSaludSection(QWidget* parent = nullptr);

    static const QStringList& categorias();
    static const QStringList& programas();

    bool isSending() const { return m_enviando; }
    bool isValidatingKey() const { return m_validandoClave; }
    bool isAuthorised() const { return m_autorizado; }
    QString destinatario() const { return m_destinatario; }

    // Whether `text` (already trimmed) is a URI reference with a scheme.
    static bool isValidLink(const QString& text);
    // Whether `text` is such a link of the web: scheme http or https (any case) and a host.
    static bool isWebLink(const QString& text);
    // Why the link `text` (already trimmed) cannot be sent, as the field shows it; empty when
    // it can: required, a link with a scheme, of the web, without a user name or password
    // before its host, without invisible or format characters (Unicode's Cf) anywhere, with
    // no dot but "." in its host, and with no host label that mixes alphabets.
    static QString linkProblem(const QString& text);
    // The link as it is sent: a host with letters beyond ASCII in its ASCII (punycode) form,
    // the rest as typed. The form shows it under the field before it is sent.
    static QString sentLink(const QString& text);

private:
    QCoro::Task<> enviarPromocion();
    QCoro::Task<> validarClaveSupervisor();
    void onDestinatarioChanged(const QString& value);
    void limpiarFormulario();

    // Runs every field check and shows its message; true when all pass.
    bool validate();
    void clearErrors();
    void setError(QLabel* label, const QString& message);
    PromocionSaludData buildMessage() const;
    void refresh();
    void showSentLink();

    QLineEdit* m_linkEdit;
    QLineEdit* m_departamentoEdit;
    QLineEdit* m_matriculaEdit;
    QLineEdit* m_claveEdit;
    QComboBox* m_categoriaBox;
    QComboBox* m_programaBox;
    QComboBox* m_destinatarioBox;
    QLabel* m_linkError;
    QLabel* m_linkSentAs;
    QLabel* m_departamentoError;
    QLabel* m_categoriaError;
    QLabel* m_programaError;
    QLabel* m_matriculaError;
    QWidget* m_matriculaRow;
    QFrame* m_claveBox;
    QToolButton* m_claveButton;
    Spinner* m_claveSpinner;
    QWidget* m_concedidaRow;
    QPushButton* m_enviarButton;
    QPushButton* m_limpiarButton;

    QString m_destinatario = QStringLiteral("alumno");
    bool m_requiereAutorizacion = false;
    bool m_autorizado = false;
    bool m_enviando = false;
    bool m_validandoClave = false;
};
