#pragma once

#include "ui/icons.h"
#include "ui/page.h"

class AppDatabase;
class PromocionSaludSection;

// "Promoción de Salud": what the area is for, the message form and the notes on sending. The
// database only serves the home action.
class PromocionSaludScreen : public Page {
    Q_OBJECT
public:
    explicit PromocionSaludScreen(AppDatabase* db, QWidget* parent = nullptr);

    PromocionSaludSection* section() const { return m_section; }

private:
    QWidget* buildInfoItem(Mdi::Glyph icon, const QString& title, const QString& text);
    QWidget* buildNoteItem(const QString& text);

    AppDatabase* db;
    PromocionSaludSection* m_section;
};
