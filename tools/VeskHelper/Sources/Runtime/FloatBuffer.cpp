/*
 * Allocates aligned float blocks and recycles them through one process-wide cache. A FloatBuffer
 * takes its block from the cache and gives it back on destruction or when another is moved into
 * it. The memory ledger follows each block as it passes between live and cached, so both sides
 * must report the same byte count, the block's capacity. The cache's mutex covers its list and
 * byte total, while blocks are allocated and freed outside it.
 */
#include "Runtime/FloatBuffer.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>
#include <utility>

#include "Runtime/MemoryLedger.h"
#include "Runtime/VeskError.h"

namespace tovu::vesk {

namespace {

constexpr std::size_t alignment = 64;
// Blocks of at least largePage bytes (key-value caches above all, which decoding reads whole for
// every token) start on a 2 MiB boundary and ask for 2 MiB pages, as the weights do.

std::size_t bytesOf(std::size_t count) { return count * sizeof(float); }

}  // namespace

// A count of zero takes no block and leaves data() null.
FloatBuffer::FloatBuffer(std::size_t count) : size_(count) {
    if (count > 0) {
        data_ = ScratchCache::shared().take(count, capacity_);
    }
}

FloatBuffer::~FloatBuffer() { release(); }

// The source is left empty, so its destructor gives nothing back and the block has one owner.
FloatBuffer::FloatBuffer(FloatBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

FloatBuffer& FloatBuffer::operator=(FloatBuffer&& other) noexcept {
    // Without this test a self-move would give away the very block it is meant to keep.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void FloatBuffer::release() {
    if (data_ != nullptr) {
        // The capacity goes back, not the size: a reused block may be larger than was asked for.
        ScratchCache::shared().give(data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
}

ScratchCache& ScratchCache::shared() {
    // Never destroyed: buffers that outlive static destruction can still be given back.
    static ScratchCache& cache = *new ScratchCache();
    return cache;
}

float* ScratchCache::take(std::size_t count, std::size_t& capacity) {
    {
        // Reuse the smallest cached block that fits without wasting more than half of it.
        std::lock_guard lock(mutex_);
        auto best = blocks_.end();
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            // A request for 1,000 floats accepts capacities from 1,000 to 2,001. Among equal ones
            // the oldest wins.
            if (it->capacity >= count && it->capacity / 2 <= count &&
                (best == blocks_.end() || it->capacity < best->capacity)) {
                best = it;
            }
        }
        if (best != blocks_.end()) {
            // Copied first, since erase invalidates the iterator.
            const Block block = *best;
            blocks_.erase(best);
            cachedBytes_ -= bytesOf(block.capacity);
            MemoryLedger::shared().stoppedCached(bytesOf(block.capacity));
            MemoryLedger::shared().becameLive(bytesOf(block.capacity));
            capacity = block.capacity;
            return block.data;
        }
    }
    // Leaves room for the multiplication and the rounding below, which could otherwise wrap round
    // to a small size and yield a block that is too short.
    if (count > (std::size_t(-1) - largePage) / sizeof(float)) {
        throw VeskError("There is not enough memory for the model's working buffers.");
    }
    const std::size_t boundary = bytesOf(count) >= largePage ? largePage : alignment;
    // aligned_alloc is given a multiple of the alignment. 100 floats are 400 bytes, rounded to
    // 448, so the capacity becomes 112.
    const std::size_t rounded = (bytesOf(count) + boundary - 1) / boundary * boundary;
    void* block = std::aligned_alloc(boundary, rounded);
    if (block == nullptr) {
        throw VeskError("There is not enough memory for the model's working buffers.");
    }
    if (boundary == largePage) {
        // Only a hint: without transparent huge pages the block stays in small pages.
        ::madvise(block, rounded, MADV_HUGEPAGE);
    }
    capacity = rounded / sizeof(float);
    MemoryLedger::shared().becameLive(rounded);
    return static_cast<float*>(block);
}

void ScratchCache::give(float* block, std::size_t capacity) {
    const std::size_t bytes = bytesOf(capacity);
    MemoryLedger::shared().stoppedLive(bytes);
    // Such a block could not fit even an empty cache, and the eviction loop below would run past
    // the last block.
    if (bytes > limitBytes) {
        std::free(block);
        return;
    }
    // Gathered here and freed after the lock is released, so other threads do not wait for the
    // frees.
    std::vector<float*> evicted;
    {
        std::lock_guard lock(mutex_);
        // The oldest blocks make room first.
        while (cachedBytes_ + bytes > limitBytes) {
            evicted.push_back(blocks_.front().data);
            cachedBytes_ -= bytesOf(blocks_.front().capacity);
            MemoryLedger::shared().stoppedCached(bytesOf(blocks_.front().capacity));
            blocks_.erase(blocks_.begin());
        }
        blocks_.push_back({block, capacity});
        cachedBytes_ += bytes;
        MemoryLedger::shared().becameCached(bytes);
    }
    for (float* old : evicted) {
        std::free(old);
    }
}

void ScratchCache::releaseAll() {
    std::vector<Block> blocks;
    {
        std::lock_guard lock(mutex_);
        // The list is emptied under the lock together with its byte total, so a concurrent take or
        // give sees a consistent, empty cache. Blocks held by live buffers are not touched.
        blocks.swap(blocks_);
        MemoryLedger::shared().stoppedCached(cachedBytes_);
        cachedBytes_ = 0;
    }
    for (const Block& block : blocks) {
        std::free(block.data);
    }
    ::malloc_trim(0);
}

}  // namespace tovu::vesk
