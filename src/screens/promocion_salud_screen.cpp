/*
 * Builds a page whose green app bar stays in place while the rest scrolls: an introduction card,
 * the message form, a card of notes and a footer. The constructor assembles all of it once, with
 * file-local helpers giving both cards and their icons the same make-up. Sending is left to the
 * form, a separate widget that the page creates and keeps a pointer to. Widgets made without a
 * parent gain an owner when a layout or the scroll area takes them in.
 */
#include "screens/promocion_salud_screen.h"

#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/promocion_salud_section.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr QRgb kPromocionGreen = Material::green700;

// The style must be bare declarations, such as "background: white; border-radius: 12px;", because
// the rule around them is added here. The id selector holds that rule to the frame; without it the
// labels inside would take on the background and corners too.
QFrame* card(QWidget* parent, const QString& style) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("infoCard"));
    frame->setStyleSheet(QStringLiteral("#infoCard { ") + style + QStringLiteral(" }"));
    return frame;
}

QLabel* promocionIconLabel(Mdi::Glyph glyph, QRgb color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(glyph, QColor::fromRgba(color), size));
    // Fixed to the glyph's size, so the layout cannot stretch the label when the text beside it
    // grows.
    label->setFixedSize(size, size);
    return label;
}
} // namespace

PromocionSaludScreen::PromocionSaludScreen(AppDatabase* db, QWidget* parent)
    : Page(parent), db(db) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new AppBar(this);
    bar->setBackgroundColor(QColor::fromRgba(kPromocionGreen));
    bar->setTitle(QStringLiteral("Promoción de Salud"));
    bar->addHomeButton(db);
    page->addWidget(bar);

    // Has no parent yet: the scroll area becomes its owner at setWidget, once the column is
    // filled.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    // What the area is for.
    QFrame* info = card(body, QStringLiteral("background: white; border-radius: 12px;"));
    auto* infoColumn = new QVBoxLayout(info);
    infoColumn->setContentsMargins(16, 16, 16, 16);
    auto* headRow = new QHBoxLayout;
    headRow->setSpacing(12);
    headRow->addWidget(promocionIconLabel(Mdi::bullhorn, kPromocionGreen, 32, info), 0,
                       Qt::AlignTop);
    auto* headText = new QVBoxLayout;
    QLabel* title = plainLabel(QStringLiteral("Gestión de Promociones"), info);
    styleText(title, 20, 700, QColor::fromRgba(kPromocionGreen));
    headText->addWidget(title);
    headText->addWidget(plainLabel(QStringLiteral("Envío de información de salud a estudiantes"), info));
    headRow->addLayout(headText, 1);
    infoColumn->addLayout(headRow);
    auto* line = new QFrame(info);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(Brand::hex(Material::grey300)));
    infoColumn->addWidget(line);
    infoColumn->addWidget(
        buildInfoItem(Mdi::account, QStringLiteral("Envío Individual"),
                      QStringLiteral("Promociones dirigidas a estudiantes específicos por matrícula")));
    infoColumn->addWidget(
        buildInfoItem(Mdi::accountMultiple, QStringLiteral("Envío General"),
                      QStringLiteral("Promociones masivas que requieren autorización de supervisor")));
    infoColumn->addWidget(buildInfoItem(
        Mdi::apps, QStringLiteral("Categorías"),
        QStringLiteral("Prevención, Promoción, Tratamiento, Psicología, Nutrición, y más")));
    column->addWidget(info);

    // Owned by the body, so the stored pointer is good for as long as the page keeps its content.
    m_section = new PromocionSaludSection(body);
    column->addWidget(m_section);

    // Notes on sending.
    QFrame* notes =
        card(body, QStringLiteral("background: %1; border-radius: 12px;").arg(Brand::hex(Material::blue50)));
    auto* notesColumn = new QVBoxLayout(notes);
    notesColumn->setContentsMargins(16, 16, 16, 16);
    auto* notesHead = new QHBoxLayout;
    notesHead->addWidget(promocionIconLabel(Mdi::information, Material::blue900, 20, notes));
    QLabel* notesTitle = plainLabel(QStringLiteral("Notas Importantes"), notes);
    styleText(notesTitle, 14, 700, QColor::fromRgba(Material::blue900));
    notesHead->addWidget(notesTitle, 1);
    notesColumn->addLayout(notesHead);
    // The narrow literals hold bullets and accents as several bytes each, hence the decoding with
    // fromUtf8 below.
    for (const char* text :
         {"• Los envíos a alumnos específicos no requieren autorización",
          "• Los envíos generales requieren clave de supervisor",
          "• Todos los envíos quedan registrados en el sistema",
          "• Asegúrese de verificar los links antes de enviar"})
        notesColumn->addWidget(buildNoteItem(QString::fromUtf8(text)));
    column->addWidget(notes);

    QLabel* footer = plainLabel(QStringLiteral("PRELDA - Prelda"), body);
    styleText(footer, 12, 400, QColor::fromRgba(Material::grey600));
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer);
    // Takes up the spare height, so that in a tall window the cards stay at the top instead of
    // spreading apart.
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    // Makes the body follow the viewport's width. With the horizontal bar switched off below, its
    // content has to fit that width, as there is no bar to reach the rest.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    scroll->setFocusPolicy(Qt::NoFocus); // no unnamed Tab stop: the keys reach its controls
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    page->addWidget(scroll, 1);
}

// The row comes back without a parent, so the caller must put it in a layout, as the constructor
// does at once. The icon is aligned to the top to stay level with the title however tall the
// detail gets.
QWidget* PromocionSaludScreen::buildInfoItem(Mdi::Glyph icon, const QString& title,
                                             const QString& text) {
    auto* item = new QWidget;
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->addWidget(promocionIconLabel(icon, kPromocionGreen, 24, item), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* heading = plainLabel(title, item);
    // Black at an alpha of 222 out of 255, about 87% opaque.
    styleText(heading, 14, 700, QColor(0, 0, 0, 222));
    texts->addWidget(heading);
    QLabel* detail = plainLabel(text, item);
    styleText(detail, 12, 400, QColor::fromRgba(Material::grey600));
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    return item;
}

// Returned without a parent, like the info rows; the layout of the notes card adopts it.
QWidget* PromocionSaludScreen::buildNoteItem(const QString& text) {
    QLabel* note = plainLabel(text);
    styleText(note, 12, 400, QColor::fromRgba(Material::blue900));
    return note;
}
