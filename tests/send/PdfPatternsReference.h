/*
 * Scans one text twice, with PdfPatterns::match and with QRegExp, and compares the page entries,
 * the first media box with its width and height, and the first crop box with its four numbers.
 * Every '/' offset is handed to match as the start of a possible name. The returned words name the
 * first part that differs.
 */
#pragma once

#include "PdfPatterns.h"

#include <QRegExp>
#include <QString>
#include <QVector>

#include <cmath>

// The hand-written patterns of the page scan checked against the regular expressions they
// stand for, on one text: what they disagree on first, or an empty text when they agree.
inline QString pdfPatternsMismatch(const QByteArray &bytes)
{
    // Latin-1 turns each byte into exactly one character, so positions found by QRegExp are byte
    // offsets into data.
    const QString text = QString::fromLatin1(bytes.constData(), bytes.size());
    const char *data = bytes.constData();
    const auto captured = [data](const PdfPatterns::Capture &capture) {
        return QString::fromLatin1(data + capture.start, capture.length);
    };
    QVector<int> names;
    for (int at = 0; at < bytes.size(); ++at) {
        if (data[at] == '/')
            names << at;
    }
    const PdfPatterns::Matches found = PdfPatterns::match(data, bytes.size(), names.constData(), names.size());

    QRegExp page(QStringLiteral(R"(/Type\s*/Page[^a-zA-Z])"));
    QVector<int> pages;
    // Each search resumes where the previous match ended. A match that consumed the character
    // after "/Page" cannot also start the next entry.
    for (int at = page.indexIn(text); at >= 0; at = page.indexIn(text, at + page.matchedLength()))
        pages << at;
    if (QVector<int>(found.pages.begin(), found.pages.end()) != pages)
        return QStringLiteral("page entries");

    QRegExp mediaBox(QStringLiteral(R"(/MediaBox\s*\[\s*0(?:\.0)?\s+0(?:\.0)?\s+([0-9.]+)\s+([0-9.]+)\s*\])"));
    // The two agree only if both find a media box or neither does, and, when one is found, both
    // capture the same width and height texts.
    if (found.mediaBox != (mediaBox.indexIn(text) >= 0)
        || (found.mediaBox && (captured(found.width) != mediaBox.cap(1) || captured(found.height) != mediaBox.cap(2))))
        return QStringLiteral("media box");

    QRegExp cropBox(QStringLiteral(R"(/CropBox\s*\[\s*([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)\s*\])"));
    if (found.cropBox != (cropBox.indexIn(text) >= 0))
        return QStringLiteral("crop box");
    for (int n = 0; found.cropBox && n < 4; ++n) {
        bool ok = false;
        const double value = cropBox.cap(n + 1).toDouble(&ok);
        // A crop number that does not parse, such as "1.2.3", or that is not finite must read as
        // 0.0 from PdfPatterns::number.
        if (captured(found.crop[n]) != cropBox.cap(n + 1)
            || PdfPatterns::number(data, found.crop[n]) != (ok && std::isfinite(value) ? value : 0.0))
            return QStringLiteral("crop box number %1").arg(n + 1);
    }
    return QString();
}
