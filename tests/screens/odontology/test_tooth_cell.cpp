/*
 * Exercises how a tooth cell maps positions to surfaces, paints a tooth and reports presses, using
 * a 60 x 80 drawing as the common coordinate space. The data-driven tests check the mapping in two
 * stages: a point gives a side, then the side and the tooth number give a surface. The painting
 * tests render into an off-screen image and sample single pixels. The last test drives real
 * widgets with simulated mouse and key events and counts the signals that come back.
 */
#include "models/odontogram_model.h"
#include "screens/odontology/tooth_cell.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

// Lets both enums travel inside a QVariant, which is how they pass through the test data columns
// and the recorded signal arguments.
Q_DECLARE_METATYPE(ToothSurface)
Q_DECLARE_METATYPE(ToothSide)

namespace {
// Paints into a fresh image at full drawing size, so one image pixel equals one drawing unit and
// the tests can sample by cell coordinates.
QImage render(const ToothPainter& painter) {
    QImage image(kToothDrawingWidth, kToothDrawingHeight, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing it makes alpha 0 mean that nothing was painted
    // there, which the checks for a missing frame or surface rely on.
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, QSizeF(kToothDrawingWidth, kToothDrawingHeight));
    // Ends painting before the image is handed back, so that no painter is still active on it.
    p.end();
    return image;
}

// Compares each channel on its own, alpha included, so a transparent pixel cannot pass for an
// opaque colour. The limit is inclusive: with the default of 6, a channel value of 0x96 matches
// 0x90 to 0x9C.
bool near(QRgb a, QRgb b, int tolerance = 6) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance &&
           std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// Collects the raw path elements in drawing order. This gives the corners for outlines made of
// straight lines; a curve would add its control points to the list.
QList<QPointF> corners(const QPainterPath& path) {
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points << QPointF(path.elementAt(i));
    return points;
}

bool samePoints(const QList<QPointF>& a, const QList<QPointF>& b) {
    // Only a shorter list fails. Extra trailing points in a are ignored, so a path that ends by
    // returning to its start still matches its four corners.
    if (a.size() < b.size())
        return false;
    for (qsizetype i = 0; i < b.size(); ++i)
        if (std::abs(a[i].x() - b[i].x()) > 1e-9 || std::abs(a[i].y() - b[i].y()) > 1e-9)
            return false;
    return true;
}
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name without the ending, which then runs once for each
// row.
class TestToothCell : public QObject {
    Q_OBJECT
private slots:
    // Every band edge from both sides, at fractional points; the corners belong to the top
    // and bottom bands; points on an edge fall to the centre.
    void bands_data() {
        // The column names and types must match the QFETCH lines of the test, because values are
        // looked up by name and checked for type at run time.
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<ToothSide>("side");
        const auto C = ToothSide::centre;
        const auto T = ToothSide::top;
        const auto B = ToothSide::bottom;
        const auto L = ToothSide::left;
        const auto R = ToothSide::right;
        // The rows pin down a centre of x 21 to 39 and y 28 to 52, edges included. Height decides
        // first: (20.9, 27.9) is both left and above, and is top. Only when y is within 28 to 52
        // does x choose left or right, as at (20.9, 28).
        QTest::newRow("centre") << QPointF(30, 40) << C;
        QTest::newRow("inside lower right corner of centre") << QPointF(38.9, 51.9) << C;
        QTest::newRow("inside upper left corner of centre") << QPointF(21.1, 28.1) << C;
        QTest::newRow("right edge x=39") << QPointF(39, 40) << C;
        QTest::newRow("left edge x=21") << QPointF(21, 40) << C;
        QTest::newRow("top edge y=28") << QPointF(30, 28) << C;
        QTest::newRow("bottom edge y=52") << QPointF(30, 52) << C;
        QTest::newRow("corner of edges 21,28") << QPointF(21, 28) << C;
        QTest::newRow("corner of edges 39,52") << QPointF(39, 52) << C;
        QTest::newRow("just above y=28") << QPointF(30, 27.9) << T;
        QTest::newRow("far above y=28") << QPointF(30, 27.99) << T;
        QTest::newRow("just below y=52") << QPointF(30, 52.1) << B;
        QTest::newRow("just left of x=21") << QPointF(20.9, 40) << L;
        QTest::newRow("just right of x=39") << QPointF(39.1, 40) << R;
        QTest::newRow("left of x=21 on y=28") << QPointF(20.9, 28) << L;
        QTest::newRow("left of x=21 on y=52") << QPointF(20.9, 52) << L;
        QTest::newRow("right of x=39 on y=28") << QPointF(39.1, 28) << R;
        QTest::newRow("right of x=39 just inside y=51.9") << QPointF(39.1, 51.9) << R;
        QTest::newRow("upper left corner band") << QPointF(20.9, 27.9) << T;
        QTest::newRow("upper right corner band") << QPointF(39.1, 27.9) << T;
        QTest::newRow("lower left corner band") << QPointF(20.9, 52.1) << B;
        QTest::newRow("lower right corner band") << QPointF(39.1, 52.1) << B;
        QTest::newRow("origin") << QPointF(0, 0) << T;
        QTest::newRow("left middle") << QPointF(0, 40) << L;
        QTest::newRow("right middle") << QPointF(60, 40) << R;
        QTest::newRow("far corner") << QPointF(60, 80) << B;
        QTest::newRow("lower left corner") << QPointF(0, 80) << B;
        QTest::newRow("upper right corner") << QPointF(60, 0) << T;
        // Points outside the drawing still get a side instead of an error: y = -5 is less than 28,
        // so it counts as top.
        QTest::newRow("outside the cell above") << QPointF(30, -5) << T;
    }
    void bands() {
        QFETCH(QPointF, point);
        QFETCH(ToothSide, side);
        QCOMPARE(sideAtPosition(point), side);
    }

    // One tooth of each quadrant of both dentitions, pressed on each band: the mesial side
    // faces the midline and the vestibular side faces outwards.
    void surfacesByQuadrant_data() {
        QTest::addColumn<int>("tooth");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<ToothSurface>("surface");
        const auto O = ToothSurface::oclusal;
        const auto V = ToothSurface::vestibular;
        const auto L = ToothSurface::lingual;
        const auto M = ToothSurface::mesial;
        const auto D = ToothSurface::distal;
        // Expected surface for each outer band of one tooth. The centre is left out because it is
        // occlusal for all the teeth listed.
        struct Expected {
            int tooth;
            ToothSurface top, bottom, left, right;
        };
        // Upper teeth have vestibular on top and lower teeth have it at the bottom, while mesial
        // changes sides between the two halves of the mouth. For 16 the left band is distal and
        // the right one mesial; for 21 it is the other way round. Teeth 55, 62, 74 and 83 repeat
        // the four patterns for the second dentition.
        const Expected teeth[] = {
            {16, V, L, D, M}, {21, V, L, M, D}, {36, L, V, M, D}, {46, L, V, D, M},
            {55, V, L, D, M}, {62, V, L, M, D}, {74, L, V, M, D}, {83, L, V, D, M},
        };
        // Makes five rows per tooth, 40 in all. The four outer points lie well inside their bands,
        // so a failure here points to the tooth mapping and not to the band edges.
        for (const Expected& e : teeth) {
            const QByteArray n = QByteArray::number(e.tooth);
            QTest::newRow(n + " top") << e.tooth << QPointF(30, 10) << e.top;
            QTest::newRow(n + " bottom") << e.tooth << QPointF(30, 70) << e.bottom;
            QTest::newRow(n + " left") << e.tooth << QPointF(5, 40) << e.left;
            QTest::newRow(n + " right") << e.tooth << QPointF(55, 40) << e.right;
            QTest::newRow(n + " centre") << e.tooth << QPointF(30, 40) << O;
        }
    }
    void surfacesByQuadrant() {
        QFETCH(int, tooth);
        QFETCH(QPointF, point);
        QFETCH(ToothSurface, surface);
        QCOMPARE(detectSurfaceFromPosition(point, tooth), surface);
    }

    // The outlines keep their places; which surface each one is follows the tooth.
    void outlinesOfTheScreenCell() {
        // For 21 the top outline is vestibular and the left one mesial, the same assignment that
        // the press test expects, so what is drawn agrees with what a press reports.
        const auto paths = ToothPainter::surfacePaths(QSizeF(60, 80), 21);
        QStringList order;
        for (const auto& p : paths)
            order << surfaceName(p.surface);
        QCOMPARE(order, QStringList({"oclusal", "vestibular", "lingual", "mesial", "distal"}));
        // The oval is centred on (30, 40) and reaches 9.6 sideways and 11.2 up and down. It is a
        // little wider than the press centre of 21 to 39 but less tall than its 28 to 52, so
        // outlines and press bands are separate geometry and do not share their edges.
        const QRectF oval = paths[0].path.boundingRect();
        QVERIFY(std::abs(oval.left() - 20.4) < 1e-9 && std::abs(oval.top() - 28.8) < 1e-9);
        QVERIFY(std::abs(oval.right() - 39.6) < 1e-9 && std::abs(oval.bottom() - 51.2) < 1e-9);
        // Each outline lists its two inner corners first and then the outer two, and the
        // comparison depends on that order. Opposite outlines mirror each other about the middle:
        // the top edge at 14.8 becomes 80 - 14.8 = 65.2 at the bottom, and the left edge at 8.4
        // becomes 60 - 8.4 = 51.6 on the right.
        const QList<QPointF> top{{15.6, 31.6}, {44.4, 31.6}, {46.8, 14.8}, {13.2, 14.8}};
        const QList<QPointF> bottom{{15.6, 48.4}, {44.4, 48.4}, {46.8, 65.2}, {13.2, 65.2}};
        const QList<QPointF> left{{15.6, 31.6}, {15.6, 48.4}, {8.4, 51.2}, {8.4, 28.8}};
        const QList<QPointF> right{{44.4, 31.6}, {44.4, 48.4}, {51.6, 51.2}, {51.6, 28.8}};
        QVERIFY(samePoints(corners(paths[1].path), top));
        QVERIFY(samePoints(corners(paths[2].path), bottom));
        QVERIFY(samePoints(corners(paths[3].path), left));
        QVERIFY(samePoints(corners(paths[4].path), right));
        // A lower right molar: vestibular below, mesial towards the midline on the right.
        const auto lower = ToothPainter::surfacePaths(QSizeF(60, 80), 46);
        // Indexing by enum value works only while the returned order follows the values of
        // ToothSurface, so reordering one without the other breaks these lookups.
        QVERIFY(samePoints(corners(lower[size_t(ToothSurface::vestibular)].path), bottom));
        QVERIFY(samePoints(corners(lower[size_t(ToothSurface::lingual)].path), top));
        QVERIFY(samePoints(corners(lower[size_t(ToothSurface::mesial)].path), right));
        QVERIFY(samePoints(corners(lower[size_t(ToothSurface::distal)].path), left));
    }

    void paintsConditionsPreviewAndFrame() {
        // The painter keeps a pointer to this tooth, so the tooth has to stay alive through every
        // render below.
        Tooth tooth(21, ToothNames::getName(21, DentitionType::permanent));
        tooth.surface(ToothSurface::mesial).condition = ToothCondition::caries;
        tooth.surface(ToothSurface::vestibular).condition = ToothCondition::restoration;
        ToothPainter painter;
        painter.tooth = &tooth;
        // The chosen condition is set from the start, yet the first render must show no trace of
        // it, since nothing is selected.
        painter.selectedCondition = ToothCondition::crown;

        QImage plain = render(painter);
        QVERIFY(near(plain.pixel(30, 22), 0xFF2196F3)); // vestibular, restoration blue
        QVERIFY(near(plain.pixel(12, 40), 0xFF000000)); // mesial, caries black
        QVERIFY(near(plain.pixel(30, 40), 0xFFFFFFFF)); // occlusal, healthy white
        QVERIFY(near(plain.pixel(48, 40), 0xFFFFFFFF)); // distal
        QCOMPARE(qAlpha(plain.pixel(3, 3)), 0); // no frame while not selected

        // Selected tooth and surface: the surface is its colour under the chosen condition
        // at half opacity, and the cell has its frame.
        painter.isSelected = true;
        painter.selectedSurface = ToothSurface::mesial;
        QImage selected = render(painter);
        // Black adds nothing to the blend, so the expected 80 76 1E is simply half of the crown
        // colour, which is about FF EC 3C. The alpha must still be FF, as the surface underneath
        // is opaque.
        QVERIFY2(near(selected.pixel(12, 40), qRgb(0x80, 0x76, 0x1E), 8),
                 qPrintable(QString::number(selected.pixel(12, 40), 16)));
        QVERIFY(near(selected.pixel(30, 22), 0xFF2196F3));
        QVERIFY(qAlpha(selected.pixel(2, 40)) > 0); // the rounded frame at x = 2
        // A tooth selected without that surface: no preview anywhere.
        painter.selectedSurface.reset();
        QVERIFY(near(render(painter).pixel(12, 40), 0xFF000000));
    }

    void absentToothIsOnlyTheCross() {
        Tooth tooth(36, ToothNames::getName(36, DentitionType::permanent));
        tooth.isPresent = false;
        ToothPainter painter;
        painter.tooth = &tooth;
        // Tooth and surface are both selected on purpose, to show that absence wins over the frame
        // and the preview.
        painter.isSelected = true;
        painter.selectedSurface = ToothSurface::oclusal;
        const QImage image = render(painter);
        QVERIFY(near(image.pixel(30, 40), 0xFFF44336, 30)); // where the lines cross
        // This point is 15 left of and 15 above the crossing at (30, 40), so it lies on a 45
        // degree line through it. The point (30, 22) further down sits between the two lines and
        // must stay empty.
        QVERIFY(near(image.pixel(15, 25), 0xFFF44336, 40)); // on a diagonal
        QCOMPARE(qAlpha(image.pixel(30, 22)), 0);           // no vestibular surface
        QCOMPARE(qAlpha(image.pixel(2, 40)), 0);            // no selection frame
    }

    // Pressing (without releasing) reports the surface; the cell's number sits outside the
    // 60 x 80 drawing, above it for the upper arch and below for the lower one.
    void cellTakesPressesAndKeys() {
        Tooth tooth(16, ToothNames::getName(16, DentitionType::permanent));
        ToothCell upper(16, true);
        ToothCell lower(46, false);
        ToothPainter painter;
        painter.tooth = &tooth;
        upper.redraw(painter);
        upper.show();
        lower.show();
        // Positions and sizes are read only after the window is exposed, when the layout has
        // placed the label and the drawing.
        QVERIFY(QTest::qWaitForWindowExposed(&upper));
        QCOMPARE(upper.drawing()->size(), QSize(60, 80));
        QVERIFY(upper.numberLabel()->geometry().bottom() < upper.drawing()->geometry().top());
        QVERIFY(lower.numberLabel()->geometry().top() > lower.drawing()->geometry().bottom());
        QCOMPARE(upper.drawing()->accessibleName(), QStringLiteral("Diente 16 Primer Molar"));
        QCOMPARE(upper.drawing()->focusPolicy(), Qt::StrongFocus);

        // The spy keeps every emission in order, so the indexes below count on from one step to
        // the next. Adding or removing an event shifts all the later ones.
        QSignalSpy pressed(&upper, &ToothCell::surfacePressed);
        QTest::mousePress(upper.drawing(), Qt::LeftButton, {}, QPoint(30, 10));
        QCOMPARE(pressed.size(), 1);
        QCOMPARE(pressed.at(0).at(0).toInt(), 16);
        QCOMPARE(pressed.at(0).at(1).value<ToothSurface>(), ToothSurface::vestibular);
        // Released over the bottom band, away from the press, so a report on release would show up
        // as an extra entry.
        QTest::mouseRelease(upper.drawing(), Qt::LeftButton, {}, QPoint(30, 70));
        QCOMPARE(pressed.size(), 1); // the release reports nothing

        // The arrow keys take the side of the drawing: on 16 the left side is distal.
        upper.drawing()->setFocus();
        QTest::keyClick(upper.drawing(), Qt::Key_Left);
        // Space reports the centre even straight after Left, so an arrow press leaves no side
        // behind for it to use.
        QTest::keyClick(upper.drawing(), Qt::Key_Space);
        QCOMPARE(pressed.size(), 3);
        QCOMPARE(pressed.at(1).at(1).value<ToothSurface>(), ToothSurface::distal);
        QCOMPARE(pressed.at(2).at(1).value<ToothSurface>(), ToothSurface::oclusal);
        // An assistive tool's press action is a click: the occlusal surface.
        upper.drawing()->click();
        QCOMPARE(pressed.size(), 4);
        QCOMPARE(pressed.at(3).at(1).value<ToothSurface>(), ToothSurface::oclusal);
        // A whole mouse click counts once, at its press.
        QTest::mouseClick(upper.drawing(), Qt::LeftButton, {}, QPoint(50, 40));
        QCOMPARE(pressed.size(), 5);
        QCOMPARE(pressed.at(4).at(1).value<ToothSurface>(), ToothSurface::mesial);

        // Drawn at half size, a press means what it means at full size.
        upper.setScale(0.5);
        QCOMPARE(upper.drawing()->size(), QSize(30, 40));
        // Positions are scaled back before the side is chosen: (3, 20) at half size stands for (6,
        // 40), the left band, and (15, 35) stands for (30, 70), the bottom band. Taken unscaled,
        // (3, 20) would fall in the top band and give vestibular.
        QTest::mousePress(upper.drawing(), Qt::LeftButton, {}, QPoint(3, 20));
        QCOMPARE(pressed.size(), 6);
        QCOMPARE(pressed.at(5).at(1).value<ToothSurface>(), ToothSurface::distal);
        QTest::mousePress(upper.drawing(), Qt::LeftButton, {}, QPoint(15, 35));
        QCOMPARE(pressed.at(6).at(1).value<ToothSurface>(), ToothSurface::lingual);
    }
};

// Generates a main function that creates the application object the widgets need. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestToothCell)
#include "test_tooth_cell.moc"
