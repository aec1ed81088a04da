#include "screens/odontology/tooth_cell.h"

#include "ui/brand.h"
#include "ui/velmor_widgets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr QRgb kNavyNumber = 0xFF0F2A5A;
constexpr QRgb kGreyNumber = 0xFF757575;
constexpr QRgb kCrossRed = 0xFFF44336;
constexpr QRgb kHighlightStroke = 0xCC003366;
constexpr QRgb kStroke = 0xFF424242;
constexpr QRgb kFrame = 0xFF003366;

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
    path.closeSubpath();
    return path;
}

QString findingsText(const Tooth& tooth) {
    if (!tooth.isPresent)
        return QStringLiteral("Ausente");
    QStringList parts;
    for (const ToothSurfaceState& s : tooth.surfaces)
        if (s.condition != ToothCondition::healthy)
            parts << surfaceLabel(s.surface) + QStringLiteral(": ") + conditionLabel(s.condition);
    return parts.isEmpty() ? QStringLiteral("Sano") : parts.join(QStringLiteral(", "));
}
} // namespace

std::array<ToothSurfacePath, kToothSurfaceCount> ToothPainter::surfacePaths(const QSizeF& size) {
    const qreal cx = size.width() / 2;
    const qreal cy = size.height() / 2;
    const qreal W = 0.8 * size.width();
    const qreal H = 0.7 * size.height();
    QPainterPath oval;
    oval.addEllipse(QRectF(cx - 0.2 * W, cy - 0.2 * H, 0.4 * W, 0.4 * H));
    return {{
        {ToothSurface::oclusal, oval},
        {ToothSurface::vestibular,
         polygon({{cx - 0.30 * W, cy - 0.15 * H},
                  {cx + 0.30 * W, cy - 0.15 * H},
                  {cx + 0.35 * W, cy - 0.45 * H},
                  {cx - 0.35 * W, cy - 0.45 * H}})},
        {ToothSurface::lingual,
         polygon({{cx - 0.30 * W, cy + 0.15 * H},
                  {cx + 0.30 * W, cy + 0.15 * H},
                  {cx + 0.35 * W, cy + 0.45 * H},
                  {cx - 0.35 * W, cy + 0.45 * H}})},
        {ToothSurface::mesial,
         polygon({{cx - 0.30 * W, cy - 0.15 * H},
                  {cx - 0.30 * W, cy + 0.15 * H},
                  {cx - 0.45 * W, cy + 0.20 * H},
                  {cx - 0.45 * W, cy - 0.20 * H}})},
        {ToothSurface::distal,
         polygon({{cx + 0.30 * W, cy - 0.15 * H},
                  {cx + 0.30 * W, cy + 0.15 * H},
                  {cx + 0.45 * W, cy + 0.20 * H},
                  {cx + 0.45 * W, cy - 0.20 * H}})},
    }};
}

void ToothPainter::paint(QPainter& p, const QSizeF& size) const {
    if (!tooth)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cx = size.width() / 2;
    const qreal cy = size.height() / 2;
    if (!tooth->isPresent) {
        p.setPen(QPen(QColor::fromRgba(kCrossRed), 3));
        p.drawLine(QPointF(cx - 20, cy - 20), QPointF(cx + 20, cy + 20));
        p.drawLine(QPointF(cx + 20, cy - 20), QPointF(cx - 20, cy + 20));
        p.restore();
        return;
    }
    QColor preview = QColor::fromRgba(ToothConditionColors::getColor(selectedCondition));
    preview.setAlphaF(0.5f);
    for (const ToothSurfacePath& s : surfacePaths(size)) {
        const bool highlighted = isSelected && selectedSurface == s.surface;
        p.fillPath(s.path, QColor::fromRgba(
                               ToothConditionColors::getColor(tooth->surface(s.surface).condition)));
        if (highlighted)
            p.fillPath(s.path, preview);
        p.strokePath(s.path, highlighted ? QPen(QColor::fromRgba(kHighlightStroke), 2.5)
                                         : QPen(QColor::fromRgba(kStroke), 1));
    }
    if (isSelected) {
        p.setPen(QPen(QColor::fromRgba(kFrame), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(cx - (size.width() - 4) / 2, cy - (size.height() - 4) / 2,
                                 size.width() - 4, size.height() - 4),
                          8, 8);
    }
    p.restore();
}

ToothSurface detectSurfaceFromPosition(const QPointF& position) {
    const qreal dx = position.x() - 30;
    const qreal dy = position.y() - 40;
    if (std::abs(dx) < 9 && std::abs(dy) < 12)
        return ToothSurface::oclusal;
    if (dy < -12)
        return ToothSurface::vestibular;
    if (dy > 12)
        return ToothSurface::lingual;
    if (dx < -9)
        return ToothSurface::mesial;
    if (dx > 9)
        return ToothSurface::distal;
    return ToothSurface::oclusal;
}

ToothDrawing::ToothDrawing(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(kToothDrawingWidth, kToothDrawingHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Presses are taken in mousePressEvent; a click comes only from click() or an assistive
    // tool's press action.
    connect(this, &QAbstractButton::clicked, this,
            [this] { emit surfacePressed(ToothSurface::oclusal); });
}

void ToothDrawing::setPainter(const ToothPainter& painter) {
    m_painter = painter;
    update();
}

void ToothDrawing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_painter.paint(p, QSizeF(width(), height()));
    if (hasFocus()) {
        // Where the keyboard is; the selection frame is drawn by the painter itself.
        QPen pen(Brand::withAlpha(Brand::deepNavy, 0.5), 1, Qt::DashLine);
        p.setPen(pen);
        p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    }
}

void ToothDrawing::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    emit surfacePressed(detectSurfaceFromPosition(event->position()));
}

void ToothDrawing::keyPressEvent(QKeyEvent* event) {
    std::optional<ToothSurface> surface;
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        surface = ToothSurface::oclusal;
        break;
    case Qt::Key_Up:
        surface = ToothSurface::vestibular;
        break;
    case Qt::Key_Down:
        surface = ToothSurface::lingual;
        break;
    case Qt::Key_Left:
        surface = ToothSurface::mesial;
        break;
    case Qt::Key_Right:
        surface = ToothSurface::distal;
        break;
    default:
        break;
    }
    if (!surface) {
        // Not the button's own Space and arrow handling: those keys are taken above.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    emit surfacePressed(*surface);
}

ToothCell::ToothCell(int fdiNumber, bool isUpper, QWidget* parent)
    : QWidget(parent), m_number(fdiNumber) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 0, 2, 0);
    column->setSpacing(4);
    m_label = plainLabel(QString::number(fdiNumber), this);
    m_label->setWordWrap(false);
    m_label->setAlignment(Qt::AlignHCenter);
    styleText(m_label, 10, 700, QColor::fromRgba(kGreyNumber));
    m_drawing = new ToothDrawing(this);
    if (isUpper)
        column->addWidget(m_label, 0, Qt::AlignHCenter);
    column->addWidget(m_drawing, 0, Qt::AlignHCenter);
    if (!isUpper)
        column->addWidget(m_label, 0, Qt::AlignHCenter);
    connect(m_drawing, &ToothDrawing::surfacePressed, this,
            [this](ToothSurface s) { emit surfacePressed(m_number, s); });
}

void ToothCell::redraw(const ToothPainter& painter) {
    m_drawing->setPainter(painter);
    if (painter.tooth) {
        m_drawing->setAccessibleName(QStringLiteral("Diente ") + QString::number(m_number) +
                                     QStringLiteral(" ") + painter.tooth->name);
        m_drawing->setAccessibleDescription(findingsText(*painter.tooth));
        m_drawing->setToolTip(m_drawing->accessibleName());
    }
    styleText(m_label, 10, 700,
              QColor::fromRgba(painter.isSelected ? kNavyNumber : kGreyNumber));
}
