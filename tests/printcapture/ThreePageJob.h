#pragma once

#include <QString>
#include <QStringList>

class CaptureFixture;
class CupsServer;

namespace ThreePageJob {
// Three pages of about 1 MB each: far more than a pipe holds, so a filter before the back
// end blocks until the back end reads.
QByteArray postScript();
// Adds the fax printer "fax" with our description and prints the three pages to it as the
// fixture's user, titled "Rapport annuel"; the print system's job id, empty when anything
// failed.
QString print(const CupsServer &cups, const CaptureFixture &fixture, const QStringList &options);
}
