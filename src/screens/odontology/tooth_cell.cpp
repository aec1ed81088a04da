/*
 * Draws one tooth of the dental chart and turns presses and keys on it into tooth surfaces.
 * ToothCell::redraw hands a ToothPainter down to its ToothDrawing, which keeps a copy and paints
 * from it. In the other direction a press or key becomes a side of the drawing, surfaceAtSide
 * turns that side into a surface of this tooth, and the cell adds the tooth's number to the
 * signal. Nothing here changes a tooth: a new look arrives with the next redraw. Positions are
 * worked out at 60 x 80 and converted where the widget paints or reads the pointer.
 */
#include "screens/odontology/tooth_cell.h"

#include "ui/brand.h"
#include "ui/velmor_widgets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr QRgb kNavyNumber = Brand::deepNavy;
constexpr QRgb kGreyNumber = Material::grey600;
constexpr QRgb kCellCrossRed = Material::red500;
// The top byte is the alpha, which QColor::fromRgba keeps: 0xCC leaves this stroke 80 % opaque.
constexpr QRgb kHighlightStroke = 0xCC003366;
constexpr QRgb kStroke = 0xFF424242;
constexpr QRgb kCellFrame = 0xFF003366;

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    auto it = points.begin();
    // The first point is read unchecked, so the list must not be empty.
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
    path.closeSubpath();
    return path;
}

QString findingsText(const Tooth& tooth) {
    // Absence outranks the surfaces: marks still held by an absent tooth are not listed.
    if (!tooth.isPresent)
        return QStringLiteral("Ausente");
    QStringList parts;
    for (const ToothSurfaceState& s : tooth.surfaces)
        if (s.condition != ToothCondition::healthy)
            parts << surfaceLabel(s.surface) + QStringLiteral(": ") + conditionLabel(s.condition);
    return parts.isEmpty() ? QStringLiteral("Sano") : parts.join(QStringLiteral(", "));
}
} // namespace

std::array<ToothSurfacePath, kToothSurfaceCount>
ToothPainter::surfacePaths(const QSizeF& size, int fdiNumber) {
    const qreal cx = size.width() / 2;
    const qreal cy = size.height() / 2;
    // Worked at 60 x 80: W is 48, H is 56 and the centre is (30, 40). The oval then spans x 20.4
    // to 39.6 and y 28.8 to 51.2, and the top trapezoid runs from y 14.8 down to 31.6.
    const qreal W = 0.8 * size.width();
    const qreal H = 0.7 * size.height();
    QPainterPath oval;
    oval.addEllipse(QRectF(cx - 0.2 * W, cy - 0.2 * H, 0.4 * W, 0.4 * H));
    const std::pair<ToothSide, QPainterPath> sides[] = {
        {ToothSide::centre, oval},
        {ToothSide::top,
         polygon({{cx - 0.30 * W, cy - 0.15 * H},
                  {cx + 0.30 * W, cy - 0.15 * H},
                  {cx + 0.35 * W, cy - 0.45 * H},
                  {cx - 0.35 * W, cy - 0.45 * H}})},
        {ToothSide::bottom,
         polygon({{cx - 0.30 * W, cy + 0.15 * H},
                  {cx + 0.30 * W, cy + 0.15 * H},
                  {cx + 0.35 * W, cy + 0.45 * H},
                  {cx - 0.35 * W, cy + 0.45 * H}})},
        {ToothSide::left,
         polygon({{cx - 0.30 * W, cy - 0.15 * H},
                  {cx - 0.30 * W, cy + 0.15 * H},
                  {cx - 0.45 * W, cy + 0.20 * H},
                  {cx - 0.45 * W, cy - 0.20 * H}})},
        {ToothSide::right,
         polygon({{cx + 0.30 * W, cy - 0.15 * H},
                  {cx + 0.30 * W, cy + 0.15 * H},
                  {cx + 0.45 * W, cy + 0.20 * H},
                  {cx + 0.45 * W, cy - 0.20 * H}})},
    };
    std::array<ToothSurfacePath, kToothSurfaceCount> paths;
    for (const auto& [side, path] : sides) {
        const ToothSurface surface = surfaceAtSide(fdiNumber, side);
        // Indexed by surface, not by side, so the result is in surface order whatever the
        // quadrant. This relies on surfaceAtSide giving the five sides five different surfaces; a
        // repeated one would leave another slot with an empty path.
        paths[size_t(surface)] = {surface, path};
    }
    return paths;
}

void ToothPainter::paint(QPainter& p, const QSizeF& size) const {
    if (!tooth)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cx = size.width() / 2;
    const qreal cy = size.height() / 2;
    if (!tooth->isPresent) {
        p.setPen(QPen(QColor::fromRgba(kCellCrossRed), 3));
        p.drawLine(QPointF(cx - 20, cy - 20), QPointF(cx + 20, cy + 20));
        p.drawLine(QPointF(cx + 20, cy - 20), QPointF(cx - 20, cy + 20));
        p.restore();
        // An absent tooth gets the cross alone: neither its surfaces nor the selection frame are
        // drawn.
        return;
    }
    QColor preview = QColor::fromRgba(ToothConditionColors::getColor(selectedCondition));
    // Half transparent, so the selected surface shows the condition about to be applied mixed with
    // the one it already has.
    preview.setAlphaF(0.5f);
    for (const ToothSurfacePath& s : surfacePaths(size, tooth->fdiNumber)) {
        const bool highlighted = isSelected && selectedSurface == s.surface;
        p.fillPath(s.path, QColor::fromRgba(
                               ToothConditionColors::getColor(tooth->surface(s.surface).condition)));
        if (highlighted)
            p.fillPath(s.path, preview);
        p.strokePath(s.path, highlighted ? QPen(QColor::fromRgba(kHighlightStroke), 2.5)
                                         : QPen(QColor::fromRgba(kStroke), 1));
    }
    if (isSelected) {
        p.setPen(QPen(QColor::fromRgba(kCellFrame), 2));
        p.setBrush(Qt::NoBrush);
        // Inset by 2 on each side (56 x 76 in a 60 x 80 area), so the pen of width 2 is not cut
        // off at the widget's edge.
        p.drawRoundedRect(QRectF(cx - (size.width() - 4) / 2, cy - (size.height() - 4) / 2,
                                 size.width() - 4, size.height() - 4),
                          8, 8);
    }
    p.restore();
}

ToothSide sideAtPosition(const QPointF& position) {
    const qreal dx = position.x() - 30;
    const qreal dy = position.y() - 40;
    // Both limits are strict: (21, 40) has dx = -9, fails this test and the four below, and
    // reaches the centre through the last return.
    if (std::abs(dx) < 9 && std::abs(dy) < 12)
        return ToothSide::centre;
    // The vertical bands are tested before the horizontal ones, so corners belong to them: (10,
    // 20) is the top, while (10, 28), with dy exactly -12, is the left.
    if (dy < -12)
        return ToothSide::top;
    if (dy > 12)
        return ToothSide::bottom;
    if (dx < -9)
        return ToothSide::left;
    if (dx > 9)
        return ToothSide::right;
    return ToothSide::centre;
}

ToothSurface detectSurfaceFromPosition(const QPointF& position, int fdiNumber) {
    return surfaceAtSide(fdiNumber, sideAtPosition(position));
}

ToothDrawing::ToothDrawing(int fdiNumber, QWidget* parent)
    : QAbstractButton(parent), m_number(fdiNumber) {
    setFixedSize(kToothDrawingWidth, kToothDrawingHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Presses are taken in mousePressEvent; a click comes only from click() or an assistive
    // tool's press action.
    connect(this, &QAbstractButton::clicked, this,
            [this] { emit surfacePressed(ToothSurface::oclusal); });
}

void ToothDrawing::setPainter(const ToothPainter& painter) {
    // The copy holds a plain pointer to the tooth, and paintEvent follows it later. The tooth must
    // therefore outlive this drawing or be replaced by another setPainter call first.
    m_painter = painter;
    update();
}

void ToothDrawing::setScale(qreal scale) {
    setFixedSize(qRound(kToothDrawingWidth * scale), qRound(kToothDrawingHeight * scale));
    updateGeometry();
    update();
}

QSize ToothDrawing::sizeHint() const { return size(); }

void ToothDrawing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Drawn at full size and shrunk as a whole, so a smaller chart looks the same.
    p.save();
    p.scale(width() / qreal(kToothDrawingWidth), height() / qreal(kToothDrawingHeight));
    m_painter.paint(p, QSizeF(kToothDrawingWidth, kToothDrawingHeight));
    p.restore();
    if (hasFocus()) {
        // Where the keyboard is; the selection frame is drawn by the painter itself.
        QPen pen(Brand::withAlpha(Brand::deepNavy, 0.5), 1, Qt::DashLine);
        p.setPen(pen);
        p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    }
}

void ToothDrawing::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Other buttons are left to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    // Undoes the scaling of paintEvent. At scale 0.5 the widget is 30 x 40, and a press at (15, 5)
    // becomes (30, 10), which is the top side. The base class handler is not called, so a mouse
    // press reports one surface and no click follows on release.
    const QPointF at(event->position().x() * kToothDrawingWidth / qMax(1, width()),
                     event->position().y() * kToothDrawingHeight / qMax(1, height()));
    emit surfacePressed(detectSurfaceFromPosition(at, m_number));
}

void ToothDrawing::keyPressEvent(QKeyEvent* event) {
    std::optional<ToothSide> side;
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        side = ToothSide::centre;
        break;
    case Qt::Key_Up:
        side = ToothSide::top;
        break;
    case Qt::Key_Down:
        side = ToothSide::bottom;
        break;
    case Qt::Key_Left:
        side = ToothSide::left;
        break;
    case Qt::Key_Right:
        side = ToothSide::right;
        break;
    default:
        break;
    }
    if (!side) {
        // Not the button's own Space and arrow handling: those keys are taken above.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // The arrows name sides of the drawing, so the same key can report different surfaces on teeth
    // of different quadrants.
    emit surfacePressed(surfaceAtSide(m_number, *side));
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
    m_drawing = new ToothDrawing(fdiNumber, this);
    // The order of adding decides the layout: the number comes before the drawing in the upper
    // arch and after it in the lower.
    if (isUpper)
        column->addWidget(m_label, 0, Qt::AlignHCenter);
    column->addWidget(m_drawing, 0, Qt::AlignHCenter);
    if (!isUpper)
        column->addWidget(m_label, 0, Qt::AlignHCenter);
    connect(m_drawing, &ToothDrawing::surfacePressed, this,
            [this](ToothSurface s) { emit surfacePressed(m_number, s); });
}

void ToothCell::setScale(qreal scale) {
    m_drawing->setScale(scale);
    // The margin shrinks with the drawing but stays at least 1, so neighbouring teeth never touch:
    // 0.75 gives 2 and 0.2 gives 1.
    const int side = qMax(1, qRound(2 * scale));
    layout()->setContentsMargins(side, 0, side, 0);
}

void ToothCell::redraw(const ToothPainter& painter) {
    m_drawing->setPainter(painter);
    // Without a tooth the drawing goes blank, but its accessible texts and tooltip keep their last
    // values.
    if (painter.tooth) {
        m_drawing->setAccessibleName(QStringLiteral("Diente ") + QString::number(m_number) +
                                     QStringLiteral(" ") + painter.tooth->name);
        m_drawing->setAccessibleDescription(findingsText(*painter.tooth));
        m_drawing->setToolTip(m_drawing->accessibleName());
    }
    styleText(m_label, 10, 700,
              QColor::fromRgba(painter.isSelected ? kNavyNumber : kGreyNumber));
}
