/*
 * Builds a three-page PostScript job and prints it through the print system. lpadmin first adds
 * the queue "fax" on the plimsa:/ device, using the PPD from PLIMSA_BIN_DIR. lp then submits the
 * written file as the fixture's user, and the job id is read from lp's output.
 */
#include "ThreePageJob.h"

#include "CaptureFixture.h"
#include "CupsServer.h"

#include <QFile>
#include <QRegularExpression>

namespace ThreePageJob {

QByteArray postScript()
{
    QByteArray job("%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n");
    QByteArray data;
    // Each filler line is 12 bytes, so 100000 of them make 1,200,000 bytes per page, about 3.6 MB
    // for the job.
    for (int i = 0; i < 100000; ++i)
        data.append("0 pop 1 pop\n");
    for (int page = 1; page <= 3; ++page)
        job.append(QStringLiteral("%%Page: %1 %1\n72 720 moveto /Helvetica findfont 20 scalefont setfont (Page %1) show\n")
                       .arg(page).toLatin1()).append(data).append("showpage\n");
    return job.append("%%EOF\n");
}

QString print(const CupsServer &cups, const CaptureFixture &fixture, const QStringList &options)
{
    QString out;
    const QString ppd = qEnvironmentVariable("PLIMSA_BIN_DIR") + QStringLiteral("/plimsa.ppd");
    if (cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QStringLiteral("fax"), QStringLiteral("-E"),
                                             QStringLiteral("-v"), QStringLiteral("plimsa:/"), QStringLiteral("-P"), ppd}, &out) != 0) {
        qWarning("lpadmin: %s", qPrintable(out));
        return QString();
    }
    const QString jobPath = fixture.path(QStringLiteral("report.ps"));
    QFile file(jobPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(postScript()) < 0)
        return QString();
    file.close();
    // Group and others get read access so that lp, run as the fixture's user, can open a file the
    // test process wrote.
    QFile::setPermissions(jobPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    if (cups.run(QStringLiteral("lp"), QStringList{QStringLiteral("-d"), QStringLiteral("fax"), QStringLiteral("-t"),
                                                   QStringLiteral("Rapport annuel")} + options + QStringList{jobPath},
                 &out, fixture.userName()) != 0) {
        qWarning("lp: %s", qPrintable(out));
        return QString();
    }
    // If lp's output has no request line, the capture is empty, which is the same empty id the
    // failures above return.
    return QRegularExpression(QStringLiteral("request id is fax-(\\d+)")).match(out).captured(1);
}

}
