#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Work over many independent items (contacts to read, files to parse) spread over the
// machine's cores. Shared by the phone book and the address-book library, which links no Qt.
namespace ParallelBatches {

// The number of batches of at most `batchSize` items that `count` items make.
inline size_t batchCount(size_t count, size_t batchSize)
{
    return (count + batchSize - 1) / batchSize;
}

// Calls work(batch, begin, end) for every batch of items [begin, end) of [0, count), batch
// by batch as threads come free: the calling thread and up to one more per further core.
// Returns once every batch is done. `work` must allow distinct batches at the same time.
template <typename Work>
void run(size_t count, size_t batchSize, const Work &work)
{
    const size_t batches = batchCount(count, batchSize);
    std::atomic<size_t> next{0};
    const auto worker = [&] {
        for (size_t batch = next++; batch < batches; batch = next++)
            work(batch, batch * batchSize, std::min(count, (batch + 1) * batchSize));
    };
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    helpers.reserve(cores);
    // A thread the system refuses leaves its share to the others.
    try {
        for (size_t i = 1; i < std::min(cores, batches); ++i)
            helpers.emplace_back(worker);
    } catch (const std::system_error &) {
    }
    worker();
    for (std::thread &helper : helpers)
        helper.join();
}

}
