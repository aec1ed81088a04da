#pragma once

#include "models/psychological_test.h"
#include "ui/page.h"

class AppDatabase;

// The choice of one of the five instruments for the student whose record is open. Holds no
// state: each card pushes a fresh application page; the home button clears the history.
class TestSelectionScreen : public Page {
    Q_OBJECT
public:
    TestSelectionScreen(QString matricula, QString nombreCompleto, AppDatabase* db,
                        QWidget* parent = nullptr);

    const QString& matricula() const { return m_matricula; }
    const QString& nombreCompleto() const { return m_nombreCompleto; }

private:
    void openTest(TestType type);

    QString m_matricula;
    QString m_nombreCompleto;
    AppDatabase* m_db;
};
