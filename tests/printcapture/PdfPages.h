#pragma once

#include <QString>

// The page count pdfinfo reads in a PDF; -1 when it reads none (no file, or not a whole PDF).
int pdfPageCount(const QString &pdf);
