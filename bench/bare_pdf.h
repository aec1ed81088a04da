#pragma once

// The plain way to write a PDF, the baseline of the PDF benchmarks: a QPdfWriter at 72 dpi
// with the page layout given, painted by `paint(writer, painter)`, into a QSaveFile at `path`.
// Gives the time it took in nanoseconds; throws when the file cannot be written.

#include <QElapsedTimer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <stdexcept>

namespace bench {

template <typename Paint>
qint64 barePdf(const QString& path, const QPageLayout& layout, Paint paint) {
    QElapsedTimer t;
    t.start();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the baseline file");
    {
        QPdfWriter writer(&file);
        writer.setResolution(72);
        writer.setPageLayout(layout);
        QPainter p(&writer);
        paint(writer, p);
    }
    if (!file.commit())
        throw std::runtime_error("cannot commit the baseline file");
    return t.nsecsElapsed();
}

} // namespace bench
