#pragma once

#include <QVarLengthArray>

// The three patterns of the PDF page scan, matched by hand over bytes read as Latin-1. They
// find exactly what these regular expressions find (QRegExp syntax, case-sensitive, where \s
// is any character for which QChar::isSpace holds):
//
//   page:      /Type\s*/Page[^a-zA-Z]
//   media box: /MediaBox\s*\[\s*0(?:\.0)?\s+0(?:\.0)?\s+([0-9.]+)\s+([0-9.]+)\s*\]
//   crop box:  /CropBox\s*\[\s*([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)\s*\]
//
// The scan tries them on every dictionary of a document; the expressions themselves cost
// several times more than reading the file. Every match begins with a "/", whose places the
// scan notes as it reads the lines: only those places are tried.
namespace PdfPatterns {

// A captured run of bytes of the text.
struct Capture {
    int start = 0;
    int length = 0;
};

struct Matches {
    // Where each page entry starts; each search begins where the previous match ended.
    QVarLengthArray<int, 4> pages;
    // The first media box: width and height.
    bool mediaBox = false;
    Capture width;
    Capture height;
    // The first crop box: x1, y1, x2, y2.
    bool cropBox = false;
    Capture crop[4];
};

// What the patterns find in text, given the places of its "/" bytes in order (all of them, or
// at least those followed by "T", "M" or "C").
Matches match(const char *text, int size, const int *names, int count);
// A captured run as a number; a run that is no valid number (only dots, two dots) reads 0.
double number(const char *text, const Capture &capture);

}
