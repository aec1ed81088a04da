#include "ui/velmor_widgets.h"

#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/elided_label.h"
#include "ui/floating_label.h"
#include "ui/layout_button.h"
#include "ui/main_window.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

AppBar* velmorAppBar(QWidget* context, AppDatabase* db, const QList<QWidget*>& actions) {
    auto* bar = new AppBar(context);
    bar->setGradient(Brand::color(Brand::deepNavy), Brand::color(Brand::red));

    auto* title = new QWidget(bar);
    auto* column = new QVBoxLayout(title);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel* name = elidedLabel(QStringLiteral("ZINTRA Ruzudev"), title);
    styleText(name, 20, 800, Qt::white, 0.15);
    QLabel* subtitle = elidedLabel(QStringLiteral("Expediente de salud universitario"), title);
    styleText(subtitle, 12, 400, QColor(255, 255, 255, 179));
    column->addWidget(name);
    column->addWidget(subtitle);
    bar->setTitleWidget(title);

    bar->addHomeButton(db);
    for (QWidget* action : actions)
        bar->addActionWidget(action);
    return bar;
}

void goHome(QWidget* context, AppDatabase* db) {
    // A page with work it would lose asks first.
    if (auto* window = MainWindow::of(context))
        window->leaveToHome(db);
}

QToolButton* homeButton(AppDatabase* db, QWidget* parent) {
    QToolButton* button = iconButton(Mdi::home, QStringLiteral("Ir al inicio"),
                                     QColor(255, 255, 255, 179), 22, parent);
    QObject::connect(button, &QToolButton::clicked, button, [button, db] { goHome(button, db); });
    return button;
}

namespace {
// What a label's measures depend on besides its text: its font, margins, indent, alignment,
// format, interaction, wrapping, size limits and frame.
struct LabelMeasureKey {
    QString text;
    QFont font;
    int kind; // 0 size hint, 1 minimum size hint, 2 height for width
    int width;
    QMargins contents;
    int margin, indent, frameWidth, alignment, format, interaction;
    bool wordWrap, buddy, rightToLeft;
    QSize minimum, maximum;
    bool operator==(const LabelMeasureKey&) const = default;
};

size_t qHash(const LabelMeasureKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.text, k.font, k.kind, k.width, k.contents.left(),
                      k.contents.right(), k.margin, k.alignment, k.maximum.width());
}

// A plain-text label whose measures are kept, process-wide, by everything they depend on.
// Wrapped text is shaped anew for each measure QLabel makes (its size hint, its minimum and
// each height for a width), and every rebuild of a card makes new labels with the texts the
// last one had: kept, a card laid out again costs lookups instead of text shaping. Without
// Q_OBJECT on purpose: to style sheets and assistive tools it is a QLabel.
class PlainLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override {
        return measured(0, -1, [this] { return QLabel::sizeHint(); });
    }
    QSize minimumSizeHint() const override {
        return measured(1, -1, [this] { return QLabel::minimumSizeHint(); });
    }
    int heightForWidth(int width) const override {
        return measured(2, width, [this, width] { return QSize(0, QLabel::heightForWidth(width)); })
            .height();
    }

private:
    template <typename Measure> QSize measured(int kind, int width, Measure measure) const {
        if (!pixmap().isNull())
            return measure();
        LabelMeasureKey key{text(),
                            font(),
                            kind,
                            width,
                            contentsMargins(),
                            margin(),
                            indent(),
                            frameWidth(),
                            int(alignment()),
                            int(textFormat()),
                            // A selectable label lays its text out through a text document.
                            int(textInteractionFlags()),
                            wordWrap(),
                            buddy() != nullptr,
                            layoutDirection() == Qt::RightToLeft,
                            minimumSize(),
                            maximumSize()};
        static QHash<LabelMeasureKey, QSize> cache;
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
        const QSize size = measure();
        if (cache.size() >= 4096)
            cache.clear();
        cache.insert(std::move(key), size);
        return size;
    }
};

// A button's wrapping text: as wide as its text on one line, so it wraps only where the button
// has less room than that. A word-wrapped QLabel asks for a "well-shaped" block instead, a
// quarter of 80 letters wide for a short text, and wrapped "Sincronizar notas / pendientes" on
// a button as wide as the window.
class ButtonTextLabel : public PlainLabel {
public:
    using PlainLabel::PlainLabel;

    QSize sizeHint() const override {
        const QSize wrapped = PlainLabel::sizeHint();
        if (text().isEmpty())
            return wrapped;
        const QMargins m = contentsMargins();
        // Rounded up: a text drawn into a rect a fraction of a pixel narrower than it wraps.
        const int line = int(std::ceil(
            QFontMetricsF(font())
                .boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::TextExpandTabs, text())
                .width()));
        const int width = std::min(maximumWidth(), line + m.left() + m.right() + 2 * margin());
        return {std::max(width, wrapped.width()), heightForWidth(width)};
    }
};
} // namespace

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new PlainLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setLabelText(label, text);
    return label;
}

QString breakableText(const QString& text) {
    static const QString separators = QStringLiteral("/\\_-.@");
    QString shown;
    shown.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        shown.append(text.at(i));
        if (separators.contains(text.at(i)) && i + 1 < text.size() && !text.at(i + 1).isSpace())
            shown.append(QChar(0x200B));
    }
    return shown;
}

QString breakableAnywhere(const QString& text) {
    // Shorter words wrap as words: a break opportunity inside them would cut them at any
    // letter where a line ends.
    constexpr qsizetype kLongWord = 20;
    const QString separated = breakableText(text);
    QString shown;
    shown.reserve(separated.size() * 2);
    qsizetype i = 0;
    while (i < separated.size()) {
        qsizetype end = i;
        while (end < separated.size() && !separated.at(end).isSpace() &&
               separated.at(end) != QChar(0x200B))
            ++end;
        if (end - i > kLongWord) {
            // Between any two of its characters, never inside a surrogate pair nor before a
            // combining mark.
            for (qsizetype k = i; k < end; ++k) {
                shown.append(separated.at(k));
                if (k + 1 < end && !separated.at(k).isHighSurrogate() &&
                    !separated.at(k + 1).isMark())
                    shown.append(QChar(0x200B));
            }
        } else {
            shown.append(QStringView(separated).mid(i, end - i));
        }
        if (end < separated.size())
            shown.append(separated.at(end));
        i = end + 1;
    }
    return shown;
}

void setLabelText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAccessibleName(text);
}

void styleText(QWidget* widget, int pixelSize, int weight, const QColor& color,
               qreal letterSpacing) {
    QFont f = widget->font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    const QString sheet = QStringLiteral("color: rgba(%1, %2, %3, %4); background: transparent;")
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue())
                              .arg(color.alphaF(), 0, 'f', 3);
    // A text restyled as it was (a line that follows what is searched) is left alone: setting
    // the same style sheet again parses it and polishes the widget anew, and may lay out
    // what holds it.
    if (widget->styleSheet() == sheet && widget->font() == f)
        return;
    widget->setFont(f);
    widget->setStyleSheet(sheet);
}

QToolButton* iconButton(Mdi::Glyph glyph, const QString& tooltip, const QColor& color, int iconSize,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(Icons::icon(glyph, color, iconSize));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(iconSize + 18, iconSize + 18);
    return button;
}

namespace {
void themeButton(QPushButton* button, ButtonKind kind, Mdi::Glyph icon) {
    button->setCursor(Qt::PointingHandCursor);
    QColor iconColor = Brand::color(Brand::navy);
    switch (kind) {
    case ButtonKind::Raised:
        iconColor = Qt::white;
        break;
    case ButtonKind::Outlined:
        button->setProperty("variant", QStringLiteral("outlined"));
        break;
    case ButtonKind::Filled:
        button->setProperty("variant", QStringLiteral("filled"));
        break;
    case ButtonKind::Text:
        button->setProperty("variant", QStringLiteral("text"));
        break;
    }
    if (icon) {
        button->setIcon(Icons::icon(icon, iconColor, 18));
        button->setIconSize(QSize(18, 18));
    }
}
} // namespace

QPushButton* pushButton(const QString& text, ButtonKind kind, Mdi::Glyph icon, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    themeButton(button, kind, icon);
    return button;
}

void retextButton(QPushButton* button, const QString& text, ButtonKind kind, Mdi::Glyph icon) {
    button->setText(text);
    button->setAccessibleName(text);
    themeButton(button, kind, icon);
}

WrapButton wrapButton(const QString& text, ButtonKind kind, Mdi::Glyph icon, const QColor& color,
                      QWidget* parent) {
    WrapButton b;
    b.button = new LayoutButton(parent);
    b.button->setFlat(false);
    themeButton(b.button, kind, 0);
    b.button->setAccessibleName(text);
    b.layout = new QBoxLayout(QBoxLayout::LeftToRight, b.button);
    b.layout->setContentsMargins(16, 8, 16, 8);
    b.layout->setSpacing(8);
    b.layout->addStretch(1);
    b.icon = new QLabel(b.button);
    b.icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    b.icon->setStyleSheet(QStringLiteral("background: transparent;"));
    if (icon) {
        b.icon->setPixmap(Icons::pixmap(icon, color, 18));
        b.icon->setFixedSize(18, 18);
    } else {
        b.icon->hide();
    }
    b.layout->addWidget(b.icon, 0, Qt::AlignCenter);
    b.text = new ButtonTextLabel(b.button);
    b.text->setTextFormat(Qt::PlainText);
    b.text->setWordWrap(true);
    setLabelText(b.text, text);
    QFont f = b.text->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    b.text->setFont(f);
    const QColor disabled = kind == ButtonKind::Raised ? QColor(255, 255, 255, 160)
                                                       : Brand::withAlpha(Brand::bodyText, 0.38);
    b.text->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }"
                                         "QLabel:disabled { color: %2; }")
                              .arg(cssColor(color), cssColor(disabled)));
    b.text->setAlignment(Qt::AlignCenter);
    b.text->setAttribute(Qt::WA_TransparentForMouseEvents);
    b.layout->addWidget(b.text, 0, Qt::AlignCenter);
    b.layout->addStretch(1);
    return b;
}

void stackWrapButton(const WrapButton& b, bool stacked) {
    b.layout->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    b.layout->setContentsMargins(stacked ? 4 : 16, stacked ? 6 : 8, stacked ? 4 : 16,
                                 stacked ? 6 : 8);
    b.layout->setSpacing(stacked ? 2 : 8);
}

void useListPopup(QComboBox* combo, int rows) {
    combo->setMaxVisibleItems(rows);
    // The combo's own delegate ignores the style sheet's row rules.
    combo->setItemDelegate(new QStyledItemDelegate(combo));
    // A row too long for a narrow window keeps its start, the part that tells rows apart.
    combo->view()->setTextElideMode(Qt::ElideRight);
    // Rows are one line of the same font: measured once, not row by row on every font or
    // style change of the combo (which lays its list out again each time).
    if (auto* list = qobject_cast<QListView*>(combo->view()))
        list->setUniformItemSizes(true);
}

QLineEdit* textField(const QString& label, QWidget* parent, const QString& hint) {
    auto* field = new QLineEdit(parent);
    FloatingLabel::attach(field, label, Brand::color(Brand::navy))->setHint(hint);
    return field;
}

QPlainTextEdit* textArea(const QString& label, QWidget* parent, const QString& hint) {
    auto* area = new QPlainTextEdit(parent);
    FloatingLabel::attach(area, label, Brand::color(Brand::navy))->setHint(hint);
    return area;
}

void labelField(QComboBox* combo, const QString& label) {
    FloatingLabel::attach(combo, label, Brand::color(Brand::navy));
}

void clearErrorWhenFilled(QWidget* field, QLabel* error) {
    const QPointer<QLabel> line(error);
    auto clear = [line] {
        if (line && !line->isHidden()) {
            setLabelText(line, QString());
            line->hide();
        }
    };
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        QObject::connect(edit, &QLineEdit::textChanged, error, [clear](const QString& text) {
            if (!text.trimmed().isEmpty())
                clear();
        });
    else if (auto* box = qobject_cast<QPlainTextEdit*>(field))
        QObject::connect(box, &QPlainTextEdit::textChanged, error, [clear, box] {
            if (!box->toPlainText().trimmed().isEmpty())
                clear();
        });
    else if (auto* combo = qobject_cast<QComboBox*>(field))
        QObject::connect(combo, &QComboBox::currentIndexChanged, error, [clear](int index) {
            if (index >= 0)
                clear();
        });
}

namespace {
void laidOut(QLayout* layout, const QWidget* parent, QList<QWidget*>* widgets) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) {
            if (w->parentWidget() == parent)
                widgets->append(w);
        } else if (QLayout* inner = item->layout()) {
            laidOut(inner, parent, widgets);
        }
    }
}
} // namespace

void readInLayoutOrder(QWidget* parent) {
    if (!parent || !parent->layout())
        return;
    QList<QWidget*> laid;
    laidOut(parent->layout(), parent, &laid);
    QList<QWidget*> current;
    QList<QWidget*> others;
    for (QObject* child : parent->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) {
            if (laid.contains(w))
                current.append(w);
            else
                others.append(w);
        }
    if (current == laid)
        return;
    // raise() moves a widget to the end of its parent's children.
    for (QWidget* w : std::as_const(laid))
        w->raise();
    for (QWidget* w : std::as_const(others))
        w->raise();
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

QLabel* textLabel(const QString& text, int pixelSize, int weight, const QColor& color,
                  QWidget* parent, qreal letterSpacing) {
    QLabel* label = plainLabel(text, parent);
    styleText(label, pixelSize, weight, color, letterSpacing);
    return label;
}

QLabel* iconLabel(Mdi::Glyph glyph, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(glyph, color, size));
    label->setFixedSize(size, size);
    label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    return label;
}

QFrame* divider(QWidget* parent, const QColor& color) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(color.name().toUpper()));
    return line;
}

QScrollArea* scrollArea(QWidget* parent, QWidget* content) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own, which would name nothing: the keys reach what it holds, and a
    // control that takes the focus is scrolled into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    if (content)
        scroll->setWidget(content);
    return scroll;
}

QString numberText(qint64 n) {
    return QString::number(n);
}

QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3);
}
