#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

// Measuring helpers shared by the benchmarks.
namespace BenchSupport {

// The client's header fetch of a UID range, exactly as it writes it.
QByteArray headerFetchCommand(uint uidBegin, uint uidEnd);

// VmRSS and VmHWM of this process, on one line.
QByteArray memoryLine();
// One field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
qint64 memoryKb(const QByteArray &field);
// Starts VmHWM afresh from the current resident size, so that the peak of a phase does not
// include what came before it (seeding, warm-up).
void resetPeakMemory();

double elapsedMs(const std::function<void()> &work);
double median(QList<double> times);

// "PASS" or "MISS".
const char *verdict(bool met);
// The machine's load averages over 1, 5 and 15 minutes, as "load average 0.52 0.61 0.70",
// printed beside the figures: a loaded machine stretches every wall-clock time.
QByteArray loadAverage();

}
