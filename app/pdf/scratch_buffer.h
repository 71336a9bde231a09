#pragma once
// Large working buffers lent from one picture to the next. Fresh memory costs a page fault for
// every 4 KiB written to it the first time, which was a good part of preparing a picture; a lent
// buffer has been written before. Thread-safe.
#include <cstddef>
#include <memory>

namespace plumleaf::pdf {

class ScratchBuffer {
public:
    // At least `size` bytes; their contents are undefined.
    explicit ScratchBuffer(std::size_t size);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    char* data() { return data_.get(); }
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(data_.get()); }

    // Frees the buffers not lent out, so that the app returns to its size after an export.
    static void releaseIdle();

private:
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
};
} // namespace plumleaf::pdf
