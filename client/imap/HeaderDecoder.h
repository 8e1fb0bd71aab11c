#pragma once

#include "MailDecoder.h"
#include "MailHeaders.h"

#include <QByteArray>
#include <QMap>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Decodes the header records of one fetch while the fetch goes on reading its answer. The
// records go in batches to a few threads of the decoder's own, each with its own table of
// shared names and values, and come back by UID. Decoded where they were read, the records
// of a large folder held the reading thread about twice as long as the server took to send
// them; spread over threads, the reading keeps pace with the server. A fetch of fewer
// records than a batch is decoded where it is read, without any thread.
class HeaderDecoder
{
public:
    // Applied to each record once it is decoded, on the thread that decoded it.
    using Rewrite = std::function<MailHeaders(MailHeaders)>;

    explicit HeaderDecoder(Rewrite rewrite = {});
    // Waits for the batches in hand and ends the threads.
    ~HeaderDecoder();
    HeaderDecoder(const HeaderDecoder &) = delete;
    HeaderDecoder &operator=(const HeaderDecoder &) = delete;

    // One record: its requested header fields as received (copied here) and its flags. A
    // later record of the same UID replaces an earlier one.
    void add(uint uid, int flags, const char *block, int length);
    // Every record added, decoded and rewritten; the decoder is empty afterwards.
    QMap<uint, MailHeaders> take();

private:
    struct Fetched
    {
        uint uid;
        int flags;
        QByteArray block;
    };
    struct Batch
    {
        std::vector<Fetched> fetched;
        std::vector<std::pair<uint, MailHeaders>> decoded;
    };

    void decode(Batch &batch, MailDecoder::HeaderNames &names) const;
    void submit();
    void work();
    void stop();

    const Rewrite m_rewrite;
    std::unique_ptr<Batch> m_filling;
    // Names and values of the records decoded in the reading thread.
    MailDecoder::HeaderNames m_names;
    // Under the lock: the submitted batches in order, the first one no thread has taken yet,
    // how many are decoded, and whether the threads are to end.
    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_decodedOne;
    std::vector<std::unique_ptr<Batch>> m_batches;
    std::size_t m_next = 0;
    std::size_t m_decodedCount = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    // The system gave no thread for this fetch.
    bool m_threadsRefused = false;
};
