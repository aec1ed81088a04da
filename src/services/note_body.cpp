/*
 * Turns what the note composer holds into the plain text stored as a note, and computes the two
 * nutrition ratios shown in it. missing() tells which required fields are blank, partsFor() trims
 * and selects the fields, and compose() lays them out line by line. The ratios are worked out
 * again from the typed text at compose time, so an unreadable measure travels as an empty optional
 * and ends as "N/A". No state is kept between calls.
 */
#include "services/note_body.h"

#include <QLocale>
#include <cmath>

namespace Anthropometry {

std::optional<double> measure(const QString& text) {
    QString normalised = text.trimmed();
    // A grouped number is refused rather than misread: "1,234.5" becomes "1.234.5", which does not
    // parse. "1,75" gives 1.75.
    normalised.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(normalised, &ok);
    // Refusing zero here is what keeps the divisions below free of a zero divisor when their
    // inputs come from this function.
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<double> bodyMassIndex(std::optional<double> pesoKg, std::optional<double> tallaM) {
    if (!pesoKg || !tallaM)
        return std::nullopt;
    return *pesoKg / (*tallaM * *tallaM);
}

std::optional<double> waistHipRatio(std::optional<double> cintura, std::optional<double> cadera) {
    if (!cintura || !cadera)
        return std::nullopt;
    return *cintura / *cadera;
}

// Works on digits, not arithmetic: 2.675 gives whole "267" and a third decimal of 5, so "267"
// becomes "268" and the point goes back in as "2.68".
QString twoDecimals(std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return QStringLiteral("N/A");
    // Rounded on the shortest decimal text of the number rather than on its binary value, so
    // that a typed 2.675 (binary 2.67499...) rounds the way the user reads it.
    QString digits = QString::number(std::fabs(*value), 'f', QLocale::FloatingPointShortest);
    const bool negative = *value < 0;
    qsizetype point = digits.indexOf(QLatin1Char('.'));
    if (point < 0) {
        point = digits.size();
        // A whole number gets a point so that the split below finds an empty fraction, padded with
        // zeros: "3" gives "300", then "3.00".
        digits += QLatin1Char('.');
    }
    QString fraction = digits.mid(point + 1);
    QString whole = digits.left(point) + fraction.left(2).leftJustified(2, QLatin1Char('0'));
    if (fraction.size() > 2 && fraction.at(2) >= QLatin1Char('5')) {
        qsizetype i = whole.size() - 1;
        // Carries leftwards through nines. For 9.995, "999" turns into "000", the loop runs off
        // the front and the leading 1 makes "1000", hence "10.00".
        for (; i >= 0; --i) {
            if (whole.at(i) == QLatin1Char('9')) {
                whole[i] = QLatin1Char('0');
            } else {
                whole[i] = QChar(whole.at(i).unicode() + 1);
                break;
            }
        }
        if (i < 0)
            whole.prepend(QLatin1Char('1'));
    }
    QString out = whole.left(whole.size() - 2) + QLatin1Char('.') + whole.right(2);
    // A small negative such as -0.004 rounds to "0.00" and must not show a minus sign.
    if (negative && out != QStringLiteral("0.00"))
        out.prepend(QLatin1Char('-'));
    return out;
}

QString liveLine(std::optional<double> imc, std::optional<double> icc) {
    return QStringLiteral("IMC: ") + twoDecimals(imc) +
           QStringLiteral("    ·    Índice Cintura/Cadera: ") + twoDecimals(icc);
}

} // namespace Anthropometry

namespace NoteBody {

namespace {
QString orNotAvailable(const QString& typed) {
    const QString t = typed.trimmed();
    return t.isEmpty() ? QStringLiteral("N/A") : t;
}
} // namespace

QString compose(const Parts& parts) {
    using namespace Anthropometry;
    QString body;
    auto line = [&body](const QString& text) {
        body += text;
        body += QLatin1Char('\n');
    };
    if (parts.diagnostico)
        line(QStringLiteral("Diagnóstico: ") + *parts.diagnostico);
    line(QStringLiteral("Consulta: ") + parts.consulta);
    // Compared by text, so the same name typed under "Otra" also brings the block.
    if (parts.departamento == kNutricion) {
        const auto imc = bodyMassIndex(measure(parts.peso), measure(parts.talla));
        const auto icc = waistHipRatio(measure(parts.cintura), measure(parts.cadera));
        line(QStringLiteral("NUTRICIÓN:"));
        line(QStringLiteral("• Peso (kg): ") + orNotAvailable(parts.peso));
        line(QStringLiteral("• Talla (m): ") + orNotAvailable(parts.talla));
        line(QStringLiteral("• IMC: ") + twoDecimals(imc));
        line(QStringLiteral("• Cintura (cm): ") + orNotAvailable(parts.cintura));
        line(QStringLiteral("• Cadera (cm): ") + orNotAvailable(parts.cadera));
        line(QStringLiteral("• Índice Cintura/Cadera: ") + twoDecimals(icc));
    }
    line(QString());
    line(parts.texto);
    if (!parts.copies.isEmpty()) {
        line(QString());
        line(QStringLiteral("Adjuntos:"));
        // NoteAttachments::sweepUnconfirmed() looks for exactly this "- path" form between two
        // line ends. With another form, it would delete a waiting copy that a stored note lists.
        for (const QString& path : parts.copies)
            line(QStringLiteral("- ") + path);
    }
    return body;
}

QString department(const Fields& fields) {
    if (fields.departamento == kOtra)
        return fields.otraArea.trimmed();
    return fields.departamento.value_or(QString());
}

bool needsDiagnosis(const Fields& fields) {
    // With no department chosen this is true, so missing() then lists a blank diagnosis as well as
    // the department.
    return fields.departamento != kOtra && department(fields) != kAtencionEstudiantil;
}

QStringList missing(const Fields& fields) {
    QStringList items;
    if (fields.matricula.trimmed().isEmpty())
        items << QStringLiteral("Matrícula");
    if (department(fields).isEmpty())
        items << QStringLiteral("Departamento / área");
    if (fields.tratante.trimmed().isEmpty())
        items << QStringLiteral("Tratante");
    if (needsDiagnosis(fields) && fields.diagnostico.trimmed().isEmpty())
        items << QStringLiteral("Diagnóstico");
    if (fields.consulta.value_or(QString()).trimmed().isEmpty())
        items << QStringLiteral("Consulta (Primera/Subsecuente)");
    if (fields.texto.trimmed().isEmpty())
        items << QStringLiteral("Cuerpo de la nota");
    return items;
}

Parts partsFor(const Fields& fields, QStringList copies) {
    Parts parts;
    // Left unset otherwise, so a diagnosis typed before switching to a department that needs none
    // stays out of the note.
    if (needsDiagnosis(fields))
        parts.diagnostico = fields.diagnostico.trimmed();
    parts.consulta = fields.consulta.value_or(QString()).trimmed();
    parts.departamento = department(fields);
    parts.peso = fields.peso;
    parts.talla = fields.talla;
    parts.cintura = fields.cintura;
    parts.cadera = fields.cadera;
    parts.texto = fields.texto.trimmed();
    parts.copies = std::move(copies);
    return parts;
}

} // namespace NoteBody
