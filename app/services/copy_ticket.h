#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace plumleaf {
// One file copy as the UI thread sees it while a worker runs it: bytes done of the total, and a
// cancel that the worker honours between chunks. Shared by both sides; every field is atomic.
class CopyTicket {
public:
    qint64 bytesDone() const { return m_done.load(); }
    qint64 bytesTotal() const { return m_total.load(); }
    // Whole percent done, 0 to 100 (0 while the total is not known yet).
    int percent() const;

    // Asks the copy to stop. True when it stops without a file; false when the copy had already
    // become whole (its file exists, and the caller decides what happens to it).
    bool cancel();
    // True once cancel() was called, whichever way it went.
    bool cancelRequested() const { return m_cancelRequested.load(); }

    // ---- the worker's side ----
    void setTotal(qint64 total) { m_total.store(total); }
    void addDone(qint64 bytes);
    bool stopped() const { return m_state.load() == Cancelled; }
    // The copy is whole and about to get its name; false when a cancel came first.
    bool commit();

private:
    enum State { Running, Committed, Cancelled };
    std::atomic<qint64> m_done{0}, m_total{0};
    std::atomic<int> m_state{Running};
    std::atomic<bool> m_cancelRequested{false};
};
using CopyTicketPtr = std::shared_ptr<CopyTicket>;

// A copy that stopped because its ticket was cancelled; nothing of it is left.
class CopyCancelled : public std::runtime_error {
public:
    CopyCancelled() : std::runtime_error("The copy was cancelled.") {}
};

namespace copy_files {
inline constexpr qint64 kChunkBytes = qint64(8) << 20;

// Copies `source` to `destination` in chunks into a "~copying-XXXXXX.part" file beside the
// destination, which takes the destination's name only when whole. Blocking: call it on a worker.
// Throws FileError when the copy fails (the source cannot be read or shrank, the disk is full,
// the name is not allowed) and CopyCancelled when the ticket was cancelled; either way no file is
// left behind.
void copyInChunks(const QString& source, const QString& destination, CopyTicket& ticket);

// Removes part files that no copy has written to for a day (left by a copy that a crash or a
// power cut interrupted). Blocking.
void removeStaleParts(const QString& folder);

// Runs on the worker after every chunk (tests hold a copy part-way with it); empty for none.
void setChunkHookForTesting(std::function<void(const CopyTicket&)> hook);
} // namespace copy_files
} // namespace plumleaf
