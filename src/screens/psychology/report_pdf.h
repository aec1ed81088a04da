#pragma once

#include "models/psychological_test.h"
#include "ui/pdf_document.h"

#include <QString>
#include <optional>

// The report of one test result: A4 portrait, 32-point margins, one flowing section.
namespace TestReportPdf {

PageSetup pageSetup();

// Paints the report; owns copies of what it reads, so it may run on a worker thread.
PdfPaint paintFunction(const TestResult& result, const QString& testName);

// The folder of a student's reports: application support / "tests_psicologicos" / matrícula.
// None when the matrícula cannot be one folder name as it is; `error` then holds the reason.
std::optional<QString> folderFor(const QString& matricula, QString* error);

} // namespace TestReportPdf
