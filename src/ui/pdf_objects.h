#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

// The objects of a PDF file as QPdfWriter writes it (one cross-reference table, numbered
// objects of generation 0), read by number, and an incremental update that replaces some of
// them and adds others while leaving every byte Qt wrote as it was.
//
// Made for the files this application writes, not for any PDF: a file it cannot read is
// reported as not valid and then left alone by the caller.
class PdfObjects {
public:
    explicit PdfObjects(const QByteArray& pdf);

    bool isValid() const { return m_valid; }
    // Object numbers run from 1 to count() - 1.
    int count() const { return int(m_offsets.size()); }
    // The dictionary of object `number` (from "<<" to its stream or "endobj"); empty when the
    // object is missing.
    QByteArray dictionary(int number) const;
    // The data of stream object `number`, inflated when it is compressed; empty when missing
    // or unreadable.
    QByteArray stream(int number) const;
    // The number of the object `key` refers to in `dictionary` ("/Key 12 0 R" or
    // "/Key [12 0 R]"), or 0.
    static int reference(const QByteArray& dictionary, const char* key);
    // The trailer's dictionary ("/Root 1 0 R" …).
    QByteArray trailer() const { return m_trailer; }

    // The file with `objects` (number -> what goes between "N 0 obj" and "endobj") replacing
    // those objects or, numbered from count() on, added, as one update section appended to
    // the file.
    QByteArray withObjects(const QMap<int, QByteArray>& objects) const;
    // The body of a stream object holding `data` uncompressed.
    static QByteArray streamObject(const QByteArray& data);

private:
    QByteArray body(int number) const;

    const QByteArray m_pdf; // by value: the bytes may come from a temporary (shared, not copied)
    QList<qsizetype> m_offsets;
    QByteArray m_trailer;
    qsizetype m_xref = 0;
    bool m_valid = false;
};
