/*
 * Offers a new version to the user and then shows how its download advances. The offer is laid out
 * from a VersionInfo, whose mandatory flag decides wording, icon, notice and whether the answer
 * can be put off. Its buttons end the dialog with a result code; the static show() coroutine waits
 * for that code, schedules the dialog's deletion, turns the code into an optional bool and runs
 * the matching callback. The progress dialog keeps a single fraction, from which bar, percentage
 * and status line are all derived.
 */
#include "ui/update_dialog.h"

#include "services/update_downloader.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/velmor_widgets.h"
#include "utils/shown_text.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QColor navy() {
    return QColor::fromRgba(Brand::deepNavy);
}
QColor orange() {
    return QColor::fromRgba(Material::orange700);
}
QColor grey() {
    return QColor::fromRgba(Material::grey600);
}
QColor ink() {
    return QColor::fromRgba(Material::grey900);
}

// Unlike iconLabel(), the picture carries an accessible name, so assistive tools have words for a
// label that holds no text.
QLabel* namedGlyphLabel(Mdi::Glyph glyph, const QColor& color, int size, const QString& name,
                   QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(glyph, color, size));
    label->setFixedSize(size, size);
    label->setAccessibleName(name);
    return label;
}

// The rule selects by object name because QLabel is itself a QFrame: a bare "QFrame" selector
// would give the labels inside the box its border and background too. A box therefore needs a name
// that nothing within it shares.
QFrame* box(const QString& objectName, const QString& css, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { %2 }").arg(objectName, css));
    return frame;
}

// A text the update server gave, shown as plain text without marks that would turn its
// direction ("(Build 2)" read "(2 dliuB)"), wrapping even where it has no spaces; assistive
// tools hear it without the break opportunities.
QLabel* serverText(const QString& text, int pixelSize, int weight, const QColor& color,
                   QWidget* parent) {
    const QString clean = ShownText::withoutDirectionMarks(text);
    // Created empty because textLabel() would use one string both as text and as accessible name,
    // and here the two differ. In the shown text a run of more than 20 characters can break
    // between letters, while shorter words break only after separators such as "/" or "-".
    QLabel* label = textLabel(QString(), pixelSize, weight, color, parent);
    label->setText(breakableAnywhere(clean));
    label->setAccessibleName(clean);
    return label;
}

// A filled navy button with white text and an optional leading icon.
QPushButton* filledButton(const QString& text, Mdi::Glyph glyph, QWidget* parent) {
    // No glyph is passed on, since pushButton() would draw it in navy, invisible on this
    // background; the white one is set below.
    QPushButton* button = pushButton(text, ButtonKind::Text, 0, parent);
    // An invalid QVariant removes the dynamic property that pushButton() has just set to "text",
    // so style rules selecting on that variant stop matching this button.
    button->setProperty("variant", QVariant());
    if (glyph)
        button->setIcon(QIcon(Icons::pixmap(glyph, Qt::white, 18)));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white;"
                                         " border: none; border-radius: 12px;"
                                         " padding: 10px 20px; font-weight: 600; }")
                              .arg(navy().name()));
    // Push buttons inside a QDialog are auto-default unless told otherwise, which would let Enter
    // press one that the user never chose.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The order of the steps matters: the width is settled first, the content is built next, and the
// heights are measured last, because wrapped text has a height only for a known width.
UpdateDialog::UpdateDialog(QWidget* parent, const QString& currentVersion,
                           const VersionInfo& latest, bool canPutOff)
    : PinnedDialog(parent, latest.isMandatory) {
    const QString title = latest.isMandatory ? QStringLiteral("Actualización Requerida")
                                             : QStringLiteral("Actualización Disponible");
    setWindowTitle(title);
    setAccessibleName(title);
    setDialogMinimumWidth(this, 360);
    // At most 480 wide, leaving 32 pixels of the parent's window free, but never below the
    // minimum: a window 450 wide gives 418, one 1000 wide gives 480. The height of 0 is a
    // placeholder that the last line of the constructor replaces.
    resize(qMax(minimumWidth(), qMin(480, parent ? parent->window()->width() - 32 : 480)), 0);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(latest.isMandatory
                            ? namedGlyphLabel(Mdi::packageDown, orange(), 32, title, this)
                            : namedGlyphLabel(Mdi::sync, navy(), 32, title, this),
                        0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* heading = textLabel(title, 20, 700, ink(), this);
    heading->setObjectName(QStringLiteral("updateTitle"));
    titles->addWidget(heading);
    titles->addWidget(serverText(QStringLiteral("Versión ") + latest.version, 14, 400, grey(), this));
    titleRow->addLayout(titles, 1);
    column->addLayout(titleRow);

    QScrollArea* scroll = scrollArea(this);
    auto* body = new QWidget(scroll);
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);

    QFrame* info = box(QStringLiteral("updateInfo"),
                       QStringLiteral("background: %1; border-radius: 8px;")
                           .arg(cssColor(Brand::withAlpha(Material::grey300, 0.4))), body);
    auto* grid = new QGridLayout(info);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnMinimumWidth(0, 140);
    grid->setColumnStretch(1, 1);
    // An empty QGridLayout already reports one row, so the first entry lands in row 1 and each
    // later one just below the last. Asking the grid for the index lets an optional row be left
    // out without a gap.
    auto addRow = [&](const QString& label, const QString& value, const QColor& color) {
        const int row = grid->rowCount();
        QLabel* name = textLabel(label, 14, 600, QColor::fromRgba(Material::grey700), info);
        // Fixed to the column's minimum width, so a long caption wraps instead of pushing the
        // values to the right.
        name->setFixedWidth(140);
        grid->addWidget(name, row, 0, Qt::AlignTop);
        grid->addWidget(serverText(value, 14, 400, color, info), row, 1);
    };
    const QColor text = ink();
    addRow(QStringLiteral("Versión actual:"), currentVersion, text);
    addRow(QStringLiteral("Nueva versión:"),
           latest.version + QStringLiteral(" (Build ") + QString::number(latest.buildNumber) +
               QLatin1Char(')'),
           navy());
    addRow(QStringLiteral("Fecha de lanzamiento:"), latest.releaseDate, text);
    // The size is optional: it is dereferenced only after this test, and without it the row is
    // left out.
    if (latest.fileSize)
        addRow(QStringLiteral("Tamaño:"), UpdateDownloader::formatFileSize(*latest.fileSize),
               text);
    content->addWidget(info);

    if (!latest.changelog.isEmpty()) {
        content->addWidget(textLabel(QStringLiteral("¿Qué hay de nuevo?"), 16, 700, text, body));
        QFrame* changes = box(QStringLiteral("updateChanges"),
                              QStringLiteral("border: 1px solid %1; border-radius: 8px;")
                                  .arg(cssColor(QColor::fromRgba(Material::grey300))),
                              body);
        auto* list = new QVBoxLayout(changes);
        list->setContentsMargins(12, 12, 12, 12);
        list->setSpacing(6);
        for (const QString& change : latest.changelog) {
            auto* row = new QHBoxLayout;
            row->setSpacing(0);
            // The bullet has a label of its own, so the wrapped lines of a change align with its
            // first line rather than under the bullet.
            row->addWidget(textLabel(QStringLiteral("• "), 14, 700, navy(), changes), 0,
                           Qt::AlignTop);
            QLabel* line = serverText(change, 14, 400, text, changes);
            line->setObjectName(QStringLiteral("updateChange"));
            row->addWidget(line, 1);
            list->addLayout(row);
        }
        content->addWidget(changes);
    }

    if (latest.isMandatory) {
        QFrame* notice = box(QStringLiteral("updateMandatory"),
                             QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px;")
                                 .arg(cssColor(Brand::withAlpha(Material::orange500, 0.12)),
                                      cssColor(Brand::withAlpha(Material::orange500, 0.6))),
                             body);
        auto* row = new QHBoxLayout(notice);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(8);
        const QString warning = QStringLiteral(
            "Esta actualización es obligatoria para continuar usando la aplicación.");
        row->addWidget(namedGlyphLabel(Mdi::alert, orange(), 22, warning, notice), 0, Qt::AlignTop);
        row->addWidget(textLabel(warning, 14, 500, QColor::fromRgba(Material::orange900), notice),
                       1);
        content->addWidget(notice);
    }
    // Takes up spare height when the scroll area is taller than the content, which keeps the boxes
    // together at the top.
    content->addStretch(1);
    scroll->setWidget(body);
    // As tall as the content up to a limit; beyond it the content scrolls.
    body->setFixedWidth(width() - 48);
    // The body was just fixed to the dialog's width less the column's two side margins of 24, so
    // 480 gives 432, and its height is measured for that width. Content 300 high gets 300; content
    // 600 high gets 420 and scrolls.
    scroll->setMinimumHeight(qMin(body->heightForWidth(body->width()), 420));
    // The fixed width served only the measurement. Left in place, it would stop the resizable
    // scroll area from fitting the body to a dialog that the user widens or narrows.
    body->setMinimumWidth(0);
    body->setMaximumWidth(QWIDGETSIZE_MAX);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Both conditions count: show() passes canPutOff as false when it has no onLater, and a
    // mandatory version drops the button even if there is one.
    if (!latest.isMandatory && canPutOff) {
        QPushButton* later = pushButton(QStringLiteral("Más tarde"), ButtonKind::Text, 0, this);
        later->setAutoDefault(false);
        connect(later, &QPushButton::clicked, this, [this] { done(Later); });
        buttons->addWidget(later);
    }
    QPushButton* update = filledButton(latest.isMandatory ? QStringLiteral("Actualizar ahora")
                                                          : QStringLiteral("Actualizar"),
                                       Mdi::download, this);
    connect(update, &QPushButton::clicked, this, [this] { done(Update); });
    buttons->addWidget(update);
    column->addLayout(buttons);
    // Wrapped lines (the title, in a narrow window) take more height than the layout's
    // minimum: the dialog opens as tall as its width needs, or the buttons would lie over the
    // changes.
    resize(width(), qMax(minimumSizeHint().height(), column->totalHeightForWidth(width())));
}

// The strings, version and callbacks are taken by value so that they live in the coroutine's
// frame; references could dangle once the caller moves on while the dialog is still open.
QCoro::Task<std::optional<bool>> UpdateDialog::show(QWidget* context, QString currentVersion,
                                                    VersionInfo latestVersion,
                                                    std::function<void()> onUpdate,
                                                    std::function<void()> onLater) {
    QPointer<UpdateDialog> dialog =
        new UpdateDialog(context, currentVersion, latestVersion, bool(onLater));
    const int code = co_await awaitDialog(dialog);
    // The dialog can be destroyed during the wait, for instance along with its parent; the
    // QPointer is then null and there is nothing left to delete.
    if (dialog)
        dialog->deleteLater();
    // Stays empty for Dismissed and for any code other than Update or Later.
    std::optional<bool> answer;
    if (code == Update)
        answer = true;
    else if (code == Later)
        answer = false;
    // An empty optional equals neither true nor false, so a dismissal runs no callback. Whichever
    // callback applies finishes before the awaiting caller gets the answer.
    if (answer == true && onUpdate)
        onUpdate();
    else if (answer == false && onLater)
        onLater();
    co_return answer;
}

DownloadProgressDialog::DownloadProgressDialog(QWidget* parent) : PinnedDialog(parent) {
    const QString title = QStringLiteral("Descargando actualización");
    setWindowTitle(title);
    setAccessibleName(title);
    setDialogMinimumWidth(this, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(namedGlyphLabel(Mdi::download, navy(), 24, title, this));
    titleRow->addWidget(textLabel(title, 20, 700, ink(), this), 1);
    column->addLayout(titleRow);

    m_bar = new QProgressBar(this);
    // A thousand steps move the bar by tenths of a percent, finer than the whole percentages
    // written below it.
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(QStringLiteral("Progreso de la descarga"));
    column->addWidget(m_bar);
    m_percent = textLabel(QString(), 24, 700, ink(), this);
    m_percent->setAlignment(Qt::AlignCenter);
    column->addWidget(m_percent);
    m_status = textLabel(QString(), 14, 400, grey(), this);
    m_status->setAlignment(Qt::AlignCenter);
    column->addWidget(m_status);
    // Fills the two labels created empty above. It must come after the bar and both labels exist,
    // since setProgress() writes to all three.
    setProgress(0);
}

// The fraction is stored first because percentText() and status() read it back. With 0.4567 the
// bar stands at 457 and the label reads "46%". The bar's value is clamped because QProgressBar
// ignores a value outside its range, which would leave it short of full.
void DownloadProgressDialog::setProgress(double progress) {
    m_progress = progress;
    m_bar->setValue(qBound(0, qRound(progress * 1000), 1000));
    setLabelText(m_percent, percentText());
    setLabelText(m_status, status());
}

QString DownloadProgressDialog::status() const {
    return m_progress < 1 ? QStringLiteral("Descargando...")
                          : QStringLiteral("Preparando instalación...");
}

// Rounds to the nearest whole percent, so 0.996 already reads "100%" while status() still reports
// the download, as it switches only at 1.
QString DownloadProgressDialog::percentText() const {
    return QString::number(qRound64(m_progress * 100)) + QLatin1Char('%');
}
