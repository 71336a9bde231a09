/*
 * Keeps a few released buffers in one process-wide pool, so that a new request can take over
 * memory instead of allocating it. The constructor takes the smallest idle buffer that is large
 * enough, or allocates one; the destructor gives it back. One mutex guards the pool throughout.
 */
#include "pdf/scratch_buffer.h"
#include <algorithm>
#include <mutex>
#include <vector>

namespace plumleaf::pdf {
namespace {

// A few per worker: the pictures in flight each need up to three.
constexpr std::size_t kMaxIdle = 8;

struct Idle {
    std::unique_ptr<char[]> data;
    std::size_t capacity;
};

std::mutex poolMutex;
std::vector<Idle>& pool()
{
    static std::vector<Idle> idle;
    return idle;
}
} // namespace

ScratchBuffer::ScratchBuffer(std::size_t size)
{
    {
        std::lock_guard lock(poolMutex);
        std::vector<Idle>& idle = pool();
        auto best = idle.end();
        for (auto it = idle.begin(); it != idle.end(); ++it)
            if (it->capacity >= size && (best == idle.end() || it->capacity < best->capacity))
                best = it;
        if (best != idle.end()) {
            data_ = std::move(best->data);
            // The full capacity is kept, not the size asked for, so a large buffer lent for a
            // small request returns as large.
            capacity_ = best->capacity;
            idle.erase(best);
            return;
        }
    }
    data_ = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1));
    capacity_ = size;
}

ScratchBuffer::~ScratchBuffer()
{
    std::lock_guard lock(poolMutex);
    std::vector<Idle>& idle = pool();
    idle.push_back({std::move(data_), capacity_});
    if (idle.size() > kMaxIdle)  // the smallest is the least likely to serve the next picture
        idle.erase(std::min_element(idle.begin(), idle.end(), [](const Idle& a, const Idle& b) { return a.capacity < b.capacity; }));
}

void ScratchBuffer::releaseIdle()
{
    std::vector<Idle> released;
    // Locked after `released` is declared, so the lock goes first and the memory is freed outside
    // it.
    std::lock_guard lock(poolMutex);
    released.swap(pool());
}
} // namespace plumleaf::pdf
