/*
 * Counts a PDF's pages by running pdfinfo for up to 30 seconds and reading its "Pages:" line; a
 * timeout, crash, nonzero exit or missing line all give -1.
 */
#include "PdfPages.h"

#include <QProcess>
#include <QRegularExpression>

int pdfPageCount(const QString &pdf)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    if (!info.waitForFinished(30000) || info.exitStatus() != QProcess::NormalExit || info.exitCode() != 0)
        return -1;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                                         QRegularExpression::MultilineOption)
                                          .match(QString::fromLatin1(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
