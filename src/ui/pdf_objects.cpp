/*
 * Reads the numbered objects of a PDF through its cross-reference table and appends replacements
 * as an update section. The constructor works back from the last "startxref" to the table and
 * trailer; any mismatch returns early with m_valid still false. body() turns an object number into
 * text through m_offsets, dictionary() and stream() build on it, and withObjects() needs the
 * offsets, trailer and table position found at construction.
 */
#include "ui/pdf_objects.h"

#include <QRegularExpression>
#include <QtEndian>

namespace {
// The value of "/Key N" (a direct number) in `text`, or -1.
qsizetype pdfObjectsNumberAfter(const QByteArray& text, const char* key) {
    const QByteArray name = QByteArray("/") + key;
    qsizetype at = text.indexOf(name);
    while (at >= 0) {
        const qsizetype end = at + name.size();
        // "/Length" must not match "/Length1".
        if (end < text.size() && !QChar::isLetterOrNumber(uchar(text.at(end)))) {
            bool ok = false;
            const QList<QByteArray> words = text.mid(end, 24).simplified().split(' ');
            const qlonglong value = words.value(0).toLongLong(&ok);
            // A reference is not a direct number: "/Length 9 0 R" splits into "9", "0", "R" and
            // gives -1, which sends stream() to reference(). With fewer than three words, value(2)
            // is empty and the number stands.
            if (ok && words.value(2) != "R")
                return qsizetype(value);
            return -1;
        }
        at = text.indexOf(name, end);
    }
    return -1;
}
} // namespace

PdfObjects::PdfObjects(const QByteArray& pdf) : m_pdf(pdf) {
    const qsizetype start = pdf.lastIndexOf("startxref");
    if (start < 0)
        return;
    bool ok = false;
    m_xref = pdf.mid(start + 9, 24).simplified().split(' ').value(0).toLongLong(&ok);
    if (!ok || m_xref <= 0 || m_xref >= start || !pdf.mid(m_xref).startsWith("xref"))
        return;
    const qsizetype trailer = pdf.indexOf("trailer", m_xref);
    if (trailer < 0 || trailer > start)
        return;
    m_trailer = pdf.mid(trailer + 7, start - trailer - 7);
    // One section "0 N" of fixed-width lines "oooooooooo ggggg n".
    const QList<QByteArray> words =
        pdf.mid(m_xref + 4, trailer - m_xref - 4).simplified().split(' ');
    // A section written by withObjects() starts at its lowest replaced number, not 0, so a file
    // already updated does not read as valid: all changes belong in one call.
    if (words.size() < 2 || words.at(0) != "0")
        return;
    const int size = words.at(1).toInt();
    if (size <= 0 || words.size() < 2 + 3 * size)
        return;
    m_offsets.reserve(size);
    for (int i = 0; i < size; ++i) {
        const QByteArray& kind = words.at(2 + 3 * i + 2);
        // Free entries keep their slot as -1, so the list index stays equal to the object number.
        // Entry 5 has its offset in word 17 and its kind in word 19.
        m_offsets.append(kind == "n" ? words.at(2 + 3 * i).toLongLong() : -1);
    }
    m_valid = pdfObjectsNumberAfter(m_trailer, "Size") == size;
}

QByteArray PdfObjects::body(int number) const {
    if (number <= 0 || number >= count() || m_offsets.at(number) < 0)
        return {};
    const qsizetype at = m_offsets.at(number);
    const QByteArray head = QByteArray::number(number) + " 0 obj";
    if (m_pdf.mid(at, head.size()) != head)
        return {};
    const qsizetype from = at + head.size();
    // A stream's data may hold any bytes: its end is found from its length, not by search.
    const qsizetype streamAt = m_pdf.indexOf("stream", from);
    const qsizetype endAt = m_pdf.indexOf("endobj", from);
    if (endAt < 0)
        return {};
    // A "stream" found past "endobj" belongs to a later object. Data bytes that happen to spell
    // "endobj" come after their own "stream", so they do not upset the comparison.
    if (streamAt < 0 || streamAt > endAt)
        return m_pdf.mid(from, endAt - from);
    return m_pdf.mid(from, streamAt - from);
}

QByteArray PdfObjects::dictionary(int number) const {
    const QByteArray text = body(number);
    const qsizetype open = text.indexOf("<<");
    return open < 0 ? QByteArray() : text.mid(open);
}

int PdfObjects::reference(const QByteArray& dictionary, const char* key) {
    static const QRegularExpression number(QStringLiteral("^\\s*\\[?\\s*(\\d+)\\s+0\\s+R"));
    const QByteArray name = QByteArray("/") + key;
    qsizetype at = dictionary.indexOf(name);
    while (at >= 0) {
        const qsizetype end = at + name.size();
        if (end < dictionary.size() && !QChar::isLetterOrNumber(uchar(dictionary.at(end)))) {
            const QRegularExpressionMatch m =
                number.match(QString::fromLatin1(dictionary.mid(end, 32)));
            // The first whole-name match decides, and of an array only the first element counts:
            // "/Key [12 0 R 15 0 R]" gives 12.
            return m.hasMatch() ? m.captured(1).toInt() : 0;
        }
        at = dictionary.indexOf(name, end);
    }
    return 0;
}

QByteArray PdfObjects::stream(int number) const {
    const QByteArray dict = dictionary(number);
    if (dict.isEmpty() || number <= 0 || number >= count())
        return {};
    qsizetype length = pdfObjectsNumberAfter(dict, "Length");
    if (length < 0) {
        const int lengthObject = reference(dict, "Length");
        bool ok = false;
        // With no /Length at all, reference() gives 0, body(0) is empty and the conversion fails,
        // so an object that has no stream ends here.
        length = body(lengthObject).trimmed().toLongLong(&ok);
        if (!ok)
            return {};
    }
    const qsizetype keyword = m_pdf.indexOf("stream", m_offsets.at(number));
    qsizetype data = keyword + 6;
    if (m_pdf.mid(data, 2) == "\r\n")
        data += 2;
    else if (data < m_pdf.size() && m_pdf.at(data) == '\n')
        data += 1;
    if (length < 0 || data + length > m_pdf.size())
        return {};
    const QByteArray raw = m_pdf.mid(data, length);
    if (!dict.contains("/FlateDecode"))
        return raw;
    // qUncompress takes zlib data behind the inflated size (a hint: it grows its buffer).
    const qsizetype hint = qMax<qsizetype>(pdfObjectsNumberAfter(dict, "Length1"), 4 * length);
    // qUncompress expects four big-endian size bytes first. Without /Length1 the search gives -1
    // and 4 * length wins: 500 bytes announce 2000.
    QByteArray framed(4, '\0');
    qToBigEndian<quint32>(quint32(qMin<qsizetype>(hint, 1 << 30)), framed.data());
    return qUncompress(framed + raw);
}

QByteArray PdfObjects::streamObject(const QByteArray& data) {
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

QByteArray PdfObjects::withObjects(const QMap<int, QByteArray>& objects) const {
    if (!m_valid || objects.isEmpty())
        return m_pdf;
    static const QRegularExpression refRe(QStringLiteral("/(Root|Info)\\s+(\\d+ 0 R)"));
    QByteArray out = m_pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    QByteArray xref = "xref\n";
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        // The offset is out.size() before the object is appended, hence this order. Each entry
        // must be exactly 20 bytes, such as "0000001234 00000 n " and its newline.
        xref += QByteArray::number(it.key()) + " 1\n" +
                QByteArray::number(out.size()).rightJustified(10, '0') + " 00000 n \n";
        out += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    const qsizetype xrefAt = out.size();
    // With count() 20, adding object 20 gives 21, while replacing object 5 leaves 20.
    const int size = qMax(count(), objects.lastKey() + 1);
    out += xref + "trailer\n<< /Size " + QByteArray::number(size);
    auto refs = refRe.globalMatch(QString::fromLatin1(m_trailer));
    while (refs.hasNext()) {
        const QRegularExpressionMatch m = refs.next();
        out += " /" + m.captured(1).toLatin1() + " " + m.captured(2).toLatin1();
    }
    // /Prev leads readers to the earlier table for every object not replaced here.
    out += " /Prev " + QByteArray::number(m_xref) + " >>\nstartxref\n" +
           QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}
