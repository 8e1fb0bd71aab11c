/*
 * Benchmark helpers read this process's memory figures and the machine's load from Linux /proc
 * files, reading the file anew on each call, time a callable in fractional milliseconds and reduce
 * repeated times to a median. The readers return an empty line or -1 when their file cannot be
 * opened.
 */
#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

namespace BenchSupport {

QByteArray headerFetchCommand(uint uidBegin, uint uidEnd)
{
    // BODY.PEEK reads the header fields without setting the \Seen flag, so repeated timed fetches
    // leave the mailbox as it was.
    return "UID fetch " + QByteArray::number(uidBegin) + ':' + QByteArray::number(uidEnd)
           + " (UID RFC822.SIZE FLAGS BODY.PEEK[HEADER.FIELDS (From To Cc Subject Date Message-ID "
             "Priority X-Priority References Newsgroups In-Reply-To Content-Type X-Brenk-Fax-Pages "
             "X-Brenk-Fax-Quality X-Brenk-Fax-Target X-Brenk-Fax-Target-Attn X-Brenk-Fax-Jobid "
             "X-Brenk-Fax-jobtag X-Brenk-Fax-Error X-Brenk-Fax-Status X-Brenk-Fax-From "
             "X-Brenk-Fax-Date-Schedule)])";
}

QByteArray memoryLine()
{
    QFile status(QStringLiteral("/proc/self/status"));
    QByteArray line;
    if (!status.open(QIODevice::ReadOnly))
        return line;
    for (const QByteArray &entry : status.readAll().split('\n')) {
        if (entry.startsWith("VmHWM") || entry.startsWith("VmRSS"))
            line += entry.simplified() + "  ";
    }
    return line;
}

qint64 memoryKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &entry : status.readAll().split('\n')) {
        if (entry.startsWith(field + ':'))
            return entry.mid(field.size() + 1).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeakMemory()
{
    // "5" resets the peak resident size (Linux 4.0 and later); older kernels keep it.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

double elapsedMs(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e6;
}

double median(QList<double> times)
{
    std::sort(times.begin(), times.end());
    // Sorting a by-value copy leaves the caller's list untouched; five times give the third
    // smallest. The list must not be empty.
    return times.at(times.size() / 2);
}

const char *verdict(bool met)
{
    return met ? "PASS" : "MISS";
}

QByteArray loadAverage()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly))
        return "load average unknown";
    const QList<QByteArray> fields = loadavg.readAll().split(' ');
    return "load average " + fields.mid(0, 3).join(' ');
}

}
