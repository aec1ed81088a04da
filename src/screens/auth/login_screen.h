#pragma once

#include "ui/page.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class ElevatedCard;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class Spinner;

// The sign-in page: user name, password and campus, handed to AuthService::login; on
// success it replaces itself with the dashboard (after an offline sign-in with the orange
// notice, which stays up over the dashboard). Only the button signs in: Enter in a field
// starts nothing. Nothing is remembered between openings.
class LoginScreen : public Page {
    Q_OBJECT
public:
    struct CampusRow {
        QString value;
        QString label;
    };

    explicit LoginScreen(AppDatabase* db, QWidget* parent = nullptr);
    ~LoginScreen() override;

    // The action of the sign-in button.
    QCoro::Task<> _handleLogin();

    QString selectedCampus() const { return m_selectedCampus; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    const QList<CampusRow>& campusOptions() const { return m_campusOptions; }

    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* passwordField() const { return m_password; }
    QComboBox* campusField() const { return m_campus; }
    QPushButton* loginButton() const { return m_button; }
    QToolButton* eyeButton() const { return m_eye; }
    // The message under "Usuario" / "Contraseña" ("" when none shows).
    QString usernameError() const;
    QString passwordError() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool validate();
    void rebuild();
    ElevatedCard* buildCard(QWidget* parent);

    AppDatabase* db;
    QString m_selectedCampus;
    bool m_isLoading = false;
    bool m_obscurePassword = true;
    std::optional<QString> m_errorMessage;
    QList<CampusRow> m_campusOptions;

    ElevatedCard* m_card = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_usernameError = nullptr;
    QLabel* m_passwordError = nullptr;
    QToolButton* m_eye = nullptr;
    QComboBox* m_campus = nullptr;
    QFrame* m_errorBox = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_button = nullptr;
    Spinner* m_buttonSpinner = nullptr;
};
