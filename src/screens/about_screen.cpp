/*
 * Builds the "Acerca de" page in one pass: the constructor reads the version data from
 * VersionService and lays out the app bar, a header band, the information cards, the history and
 * the copy button. Without version data it stops after a centred notice, so everything further
 * down can dereference the data freely. The two card builders only return widgets; the constructor
 * decides where they go. The copy button leads to copyInfo, which asks versionReport for fresh
 * text instead of reading the labels back.
 */
#include "screens/about_screen.h"

#include "services/version_service.h"
#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/feedback.h"
#include "ui/velmor_widgets.h"

#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
using namespace std::chrono_literals;

// Replaces the alpha of c instead of multiplying it, so a colour that is already translucent ends
// at exactly the alpha given. The range is 0 (invisible) to 1 (opaque).
QColor faded(const QColor& c, qreal alpha) {
    QColor out = c;
    out.setAlphaF(float(alpha));
    return out;
}
} // namespace

AboutScreen::AboutScreen(AppDatabase* db, QWidget* parent) : Page(parent), db(db) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new AppBar(this);
    bar->setBackgroundColor(Brand::color(Brand::deepNavy));
    bar->setTitle(QStringLiteral("Acerca de"));
    bar->addHomeButton(db);
    page->addWidget(bar);

    // Read once, while the page is built: the labels hold copies of the text and do not follow a
    // later change in the service.
    const std::optional<AppVersionInfo>& info = VersionService::instance().versionInfo();
    if (!info) {
        QLabel* none = textLabel(QStringLiteral("Información de versión no disponible"), 16, 400,
                                 QColor::fromRgba(Material::grey500), this);
        none->setAlignment(Qt::AlignCenter);
        // The stretch of 1 gives the label all the height under the bar, which puts its centred
        // text in the middle of the page. The return that follows must stay, because the rest of
        // the constructor uses info without checking it again.
        page->addWidget(none, 1);
        return;
    }

    QScrollArea* scroll = scrollArea(this);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("aboutBody"));
    // Tied to the object name so that the background stops at this widget; a bare declaration
    // would cascade into the cards and labels inside it.
    body->setStyleSheet(QStringLiteral("QWidget#aboutBody { background: %1; }")
                            .arg(Brand::color(Brand::background).name()));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header band.
    const QColor navy = Brand::color(Brand::deepNavy);
    auto* header = new QFrame(body);
    header->setObjectName(QStringLiteral("aboutHeader"));
    // Runs from top to bottom, from solid navy to navy at 80% opacity, where the body background
    // shows through. cssColor is needed for the second stop: QColor::name() writes #rrggbb and
    // would lose the alpha.
    header->setStyleSheet(QStringLiteral("QFrame#aboutHeader { background: qlineargradient("
                                         "x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2);"
                                         " border: none; }")
                              .arg(cssColor(navy), cssColor(faded(navy, 0.8))));
    auto* band = new QVBoxLayout(header);
    band->setContentsMargins(32, 32, 32, 32);
    band->setSpacing(0);
    auto* tile = new QLabel(header);
    tile->setObjectName(QStringLiteral("aboutTile"));
    tile->setPixmap(Icons::pixmap(Mdi::accountCardDetails, navy, 80));
    // The 80 px icon centred in a 120 px square leaves 20 px of white on each side, enough to
    // clear the 20 px corner radius.
    tile->setFixedSize(120, 120);
    tile->setAlignment(Qt::AlignCenter);
    tile->setAccessibleName(QStringLiteral("ZINTRA Ruzudev Velmor"));
    tile->setStyleSheet(
        QStringLiteral("QLabel#aboutTile { background: white; border-radius: 20px; }"));
    auto* tileShadow = new QGraphicsDropShadowEffect(tile);
    // An alpha of 51 out of 255 is black at 20%. The label takes ownership of the effect once it
    // is set.
    tileShadow->setColor(QColor(0, 0, 0, 51));
    tileShadow->setOffset(0, 5);
    tileShadow->setBlurRadius(10);
    tile->setGraphicsEffect(tileShadow);
    band->addWidget(tile, 0, Qt::AlignHCenter);
    band->addSpacing(20);
    QLabel* appName =
        textLabel(QStringLiteral("ZINTRA Ruzudev Velmor"), 28, 700, Qt::white, header);
    appName->setAlignment(Qt::AlignCenter);
    band->addWidget(appName);
    band->addSpacing(8);
    // White at 179 of 255 is about 70% opacity; the release line below uses 153, or 60%, so each
    // line is quieter than the one above.
    QLabel* version = textLabel(QStringLiteral("Versión ") + info->fullVersion(), 18, 400,
                                QColor(255, 255, 255, 179), header);
    version->setAlignment(Qt::AlignCenter);
    band->addWidget(version);
    band->addSpacing(4);
    QLabel* release = textLabel(info->releaseDate + QStringLiteral(" • Canal: ") + info->channel,
                                14, 400, QColor(255, 255, 255, 153), header);
    release->setAlignment(Qt::AlignCenter);
    band->addWidget(release);
    column->addWidget(header);

    // The column under the band.
    auto* content = new QVBoxLayout;
    content->setContentsMargins(24, 24, 24, 24);
    content->setSpacing(0);
    content->addWidget(buildInfoCard(QColor::fromRgba(Brand::deepNavy), Mdi::school,
                                     QStringLiteral("Velmor"), QStringLiteral("Zintra")));
    content->addSpacing(16);
    content->addWidget(buildInfoCard(
        QColor::fromRgba(Brand::red), Mdi::informationOutline,
        QStringLiteral("Sistema de Gestión de Ruzudev"),
        QStringLiteral("Control de expedientes estudiantiles con sincronización en la nube")));
    content->addSpacing(16);
    content->addWidget(
        buildInfoCard(QColor::fromRgba(Material::blue500), Mdi::cloud, QStringLiteral("Modo Híbrido"),
                      QStringLiteral("Funciona online y offline • Sincronización automática")));
    content->addSpacing(32);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(iconLabel(Mdi::history, navy, 24, body));
    heading->addWidget(
        textLabel(QStringLiteral("Historial de Versiones"), 20, 700, QColor(0, 0, 0, 222), body),
        1);
    content->addLayout(heading);
    content->addSpacing(16);
    // mid copes with short lists: five entries give the first three, two give both, none gives no
    // cards. The list order decides which are shown, as nothing is sorted here. An entry counts as
    // current only if its version string equals info->version exactly; the header shows
    // fullVersion() instead.
    for (const ChangelogEntry& entry : info->changelog.mid(0, 3))
        content->addWidget(buildChangelogCard(entry, entry.version == info->version));

    content->addSpacing(24);
    QPushButton* copy =
        pushButton(QStringLiteral("Copiar información"), ButtonKind::Outlined, 0, body);
    copy->setIcon(Icons::icon(Mdi::contentCopy, navy, 18));
    copy->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1;"
                                       " padding: 12px 24px; }")
                            .arg(navy.name()));
    connect(copy, &QPushButton::clicked, this, &AboutScreen::copyInfo);
    content->addWidget(copy, 0, Qt::AlignHCenter);
    // Until this call content belongs to no widget, so the cards are still children of the page.
    // Adding the layout to column moves them under body, and only then do they scroll with the
    // rest.
    column->addLayout(content);
    // Takes up spare height in a tall window, so that the band and cards are not pulled apart.
    column->addStretch(1);

    // The cards were made before the history heading but reach `body` after it.
    readInLayoutOrder(body);
    // Comes after the layout is filled, since QScrollArea expects the widget to have its layout by
    // then. The scroll area owns body from here on.
    scroll->setWidget(body);
    page->addWidget(scroll, 1);
}

// Derives the whole card from one colour: the background is that colour at 10%, the border at 30%,
// the icon and title at full strength. The card starts as a child of the page, and the caller has
// to put it in a layout.
QWidget* AboutScreen::buildInfoCard(const QColor& color, Mdi::Glyph icon, const QString& title,
                                    const QString& subtitle) {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("infoCard"));
    card->setAccessibleName(title);
    // The object name matters here: QLabel is itself a QFrame, so a plain QFrame rule would also
    // draw the border and background around the labels in the card.
    card->setStyleSheet(QStringLiteral("QFrame#infoCard { background: %1; border: 1px solid %2;"
                                       " border-radius: 12px; }")
                            .arg(cssColor(faded(color, 0.1)), cssColor(faded(color, 0.3))));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    row->addWidget(iconLabel(icon, color, 32, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(textLabel(title, 16, 700, color, card));
    texts->addWidget(textLabel(subtitle, 14, 400, QColor::fromRgba(Material::grey700), card));
    row->addLayout(texts, 1);
    return card;
}

// Returns a holder around the card instead of the card itself. The holder's 12 px bottom margin
// makes the gap between entries, because the layout that receives them has no spacing. After the
// last entry it adds to the 24 px already there, leaving 36 px above the copy button.
QWidget* AboutScreen::buildChangelogCard(const ChangelogEntry& entry, bool isCurrent) {
    const QColor navy = Brand::color(Brand::deepNavy);
    auto* holder = new QWidget(this);
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 12);
    auto* card = new QFrame(holder);
    card->setObjectName(QStringLiteral("changelogCard"));
    card->setAccessibleName(QStringLiteral("v") + entry.version);
    // The current version gets a navy tint and a 2 px border, the others a grey card with a 1 px
    // one.
    card->setStyleSheet(
        isCurrent ? QStringLiteral("QFrame#changelogCard { background: %1; border: 2px solid %2;"
                                   " border-radius: 8px; }")
                        .arg(cssColor(faded(navy, 0.1)), navy.name())
                  : QStringLiteral("QFrame#changelogCard { background: %1;"
                                   " border: 1px solid %2; border-radius: 8px; }")
                        .arg(Brand::hex(Material::grey100), Brand::hex(Material::grey300)));
    outer->addWidget(card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    if (isCurrent) {
        QLabel* chip = plainLabel(QStringLiteral("ACTUAL"), card);
        chip->setWordWrap(false);
        QFont f = chip->font();
        f.setPixelSize(10);
        f.setBold(true);
        chip->setFont(f);
        chip->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 4px;"
                                           " padding: 4px 8px;")
                                .arg(navy.name()));
        header->addWidget(chip);
        header->addSpacing(8);
    }
    QLabel* version = textLabel(QStringLiteral("v") + entry.version, 16, 700,
                                isCurrent ? navy : QColor(0, 0, 0, 222), card);
    version->setWordWrap(false);
    header->addWidget(version);
    // Pushes the date to the right edge, whether or not the chip is present.
    header->addStretch(1);
    QLabel* date = textLabel(entry.date, 12, 400, QColor::fromRgba(Material::grey600), card);
    date->setWordWrap(false);
    header->addWidget(date);
    column->addLayout(header);
    column->addSpacing(8);
    const QColor grey = QColor::fromRgba(Material::grey700);
    // The bullet is a label of its own, aligned to the top, so the wrapped lines of a long change
    // start beside the bullet and not under it. Each line adds 4 px below itself, the last
    // included, so the card ends with 20 px under its text. With no changes only the header row
    // shows.
    for (const QString& change : entry.changes) {
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        QLabel* bullet = textLabel(QStringLiteral("• "), 14, 400, grey, card);
        bullet->setWordWrap(false);
        line->addWidget(bullet, 0, Qt::AlignTop);
        line->addWidget(textLabel(change, 14, 400, grey, card), 1);
        column->addLayout(line);
        column->addSpacing(4);
    }
    return holder;
}

// Static, so a report needs no open page. The blank line before the changelog comes from the
// double line break after the institution, and the text ends with a line break.
QString AboutScreen::versionReport() {
    const VersionService& service = VersionService::instance();
    const std::optional<AppVersionInfo>& info = service.versionInfo();
    if (!info)
        return QString();
    return QStringLiteral("ZINTRA Ruzudev Velmor\nVersión: ") + info->fullVersion() +
           QStringLiteral("\nFecha: ") + info->releaseDate + QStringLiteral("\nCanal: ") +
           info->channel + QStringLiteral("\nInstitución: Velmor\n\n") +
           service.getChangelogFormatted() + QLatin1Char('\n');
}

// Replaces whatever the clipboard held. The button that calls this exists only if the constructor
// found version data.
void AboutScreen::copyInfo() {
    QGuiApplication::clipboard()->setText(versionReport());
    showSnack(this, QStringLiteral("Información copiada al portapapeles"), SnackTone::Neutral, 2s);
}
