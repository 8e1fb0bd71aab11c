/*
 * Decodes fetched header blocks into records, off the reading thread when it can. add() gathers
 * blocks into a batch; each full batch is queued under m_lock, and the first one starts the worker
 * threads. Every worker takes the next batch by m_next and decodes it with its own HeaderNames.
 * take() waits until m_decodedCount reaches the queue size, stops the threads, decodes any partial
 * batch itself and resets the state for the next fetch. A uid seen twice keeps the later record.
 */
#include "HeaderDecoder.h"

#include <algorithm>
#include <system_error>

namespace {

// Records per batch: large enough that handing one over costs little beside decoding it,
// small enough that the last one of a fetch is soon done.
constexpr std::size_t batchSize = 256;
// Threads per fetch: with the reading thread, they keep pace with a server on loopback.
constexpr unsigned maxThreads = 3;

}

HeaderDecoder::HeaderDecoder(Rewrite rewrite)
    : m_rewrite(std::move(rewrite))
    , m_filling(std::make_unique<Batch>())
{
}

HeaderDecoder::~HeaderDecoder()
{
    stop();
}

void HeaderDecoder::add(uint uid, int flags, const char *block, int length)
{
    m_filling->fetched.push_back({uid, flags, QByteArray(block, length)});
    if (m_filling->fetched.size() >= batchSize)
        submit();
}

void HeaderDecoder::decode(Batch &batch, MailDecoder::HeaderNames &names) const
{
    batch.decoded.reserve(batch.fetched.size());
    for (Fetched &fetched : batch.fetched) {
        MailHeaders record = MailDecoder::headerRecord(fetched.block, fetched.flags, names);
        // The raw block is dropped as soon as it is decoded, so a batch does not hold both forms
        // at once.
        fetched.block = QByteArray();
        batch.decoded.emplace_back(fetched.uid, m_rewrite ? m_rewrite(std::move(record)) : std::move(record));
    }
    batch.fetched = std::vector<Fetched>();
}

void HeaderDecoder::submit()
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_batches.push_back(std::move(m_filling));
    }
    m_filling = std::make_unique<Batch>();
    m_work.notify_one();
    if (!m_threads.empty() || m_threadsRefused)
        return;
    // A hardware_concurrency of 0 counts as 2; the count leaves one core to the reader, so 8 cores
    // start 3 threads and 2 cores start 1.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    try {
        for (unsigned i = 0; i < std::min(maxThreads, cores - 1); ++i)
            m_threads.emplace_back(&HeaderDecoder::work, this);
    } catch (const std::system_error &) {
        // No thread to be had: what the threads that did start leave is decoded here.
        m_threadsRefused = true;
    }
}

void HeaderDecoder::work()
{
    MailDecoder::HeaderNames names;
    std::unique_lock<std::mutex> locker(m_lock);
    for (;;) {
        m_work.wait(locker, [this] { return m_next < m_batches.size() || m_stopping; });
        // Reached only when stopping with the queue empty: stop() lets the workers finish every
        // queued batch first.
        if (m_next >= m_batches.size())
            return;
        Batch *batch = m_batches.at(m_next++).get();
        locker.unlock();
        decode(*batch, names);
        locker.lock();
        ++m_decodedCount;
        m_decodedOne.notify_all();
    }
}

QMap<uint, MailHeaders> HeaderDecoder::take()
{
    QMap<uint, MailHeaders> records;
    const auto collect = [&records](Batch &batch) {
        for (auto &decoded : batch.decoded)
            records.insert(decoded.first, std::move(decoded.second));
    };
    // A fetch smaller than one batch never starts threads; its records are decoded below, in the
    // caller's thread.
    if (!m_filling->fetched.empty() && !m_batches.empty())
        submit();
    std::vector<std::unique_ptr<Batch>> batches;
    {
        std::unique_lock<std::mutex> locker(m_lock);
        // Batches no thread has taken (when none could start) are decoded here.
        while (m_next < m_batches.size() && m_threads.empty()) {
            decode(*m_batches.at(m_next++), m_names);
            ++m_decodedCount;
        }
        m_decodedOne.wait(locker, [this] { return m_decodedCount == m_batches.size(); });
        batches.swap(m_batches);
        m_next = 0;
        m_decodedCount = 0;
    }
    stop();
    m_threadsRefused = false;
    for (const auto &batch : batches)
        collect(*batch);
    if (!m_filling->fetched.empty()) {
        decode(*m_filling, m_names);
        collect(*m_filling);
        m_filling = std::make_unique<Batch>();
    }
    return records;
}

void HeaderDecoder::stop()
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_stopping = true;
    }
    m_work.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
    m_threads.clear();
    std::lock_guard<std::mutex> locker(m_lock);
    // Cleared so that the threads of the next fetch do not exit at once.
    m_stopping = false;
}
