// Emoji in the system's texts ("✅ Sincronización completada", "⏳", "📋") are drawn in colour
// from an installed font, not as empty boxes.
#include "ui/velmor_widgets.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

namespace {
// Pixels that are clearly coloured (not black, white or grey).
int colouredPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int spread = qMax(c.red(), qMax(c.green(), c.blue())) -
                               qMin(c.red(), qMin(c.green(), c.blue()));
            if (spread > 60)
                ++count;
        }
    return count;
}
} // namespace

class TestEmojiFont : public QObject {
    Q_OBJECT
private slots:
    void emojiPaintInColour_data() {
        QTest::addColumn<QString>("text");
        for (const char* emoji : {"✅", "❌", "📋", "⏳", "📊"})
            QTest::newRow(emoji) << QString::fromUtf8(emoji);
    }
    void emojiPaintInColour() {
        QFETCH(QString, text);
        QLabel* label = plainLabel(text);
        std::unique_ptr<QLabel> owner(label);
        QFont f = label->font();
        f.setPixelSize(32);
        label->setFont(f);
        label->setStyleSheet(QStringLiteral("color: black; background: white;"));
        label->resize(label->sizeHint());
        const QImage image = label->grab().toImage();
        QVERIFY2(colouredPixels(image) > 20, "no colour emoji font is installed");
    }
};

QTEST_MAIN(TestEmojiFont)
#include "test_emoji_font.moc"
