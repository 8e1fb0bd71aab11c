#pragma once

#include <chrono>

// The print system cancels a job by sending its back end SIGTERM. The signal only marks the
// run as cancelled and makes a pipe readable, so that a wait for the job's next bytes also
// wakes for the cancellation, and the run ends through its own steps: a partial job file is
// removed and a client that waits for the job is told it failed.
namespace JobCancel {
// Turns SIGTERM into the cancellation from now on. Without a pipe for it (no descriptors
// left), SIGTERM keeps its default and ends the run at once.
void watch();
bool requested();
// Waits until `fd` has bytes or its end to read; false when the job is cancelled first.
// Returns at once while nothing is watched.
bool waitToRead(int fd);
// Waits for the given time; false as soon as the job is cancelled (at once when it already
// is). Just waits while nothing is watched.
bool sleepFor(std::chrono::milliseconds time);
}
