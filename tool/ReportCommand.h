#pragma once
// settlemark-tool report: the monitoring report of a project as a PDF, made by the same code as
// the program's "Отчёт (PDF)…".

#include <QString>

// Needs a QGuiApplication (fonts). OUT is replaced only by a complete report.
void CommandReport(const QString& file, const QString& out);
