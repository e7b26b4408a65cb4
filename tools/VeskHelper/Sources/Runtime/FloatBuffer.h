#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace tovu::vesk {

// A 64-byte aligned array of floats that counts as live memory while it is held. When it is
// released its block goes to the scratch cache, which keeps at most 32 MiB for later reuse and
// gives the rest back to the system.
class FloatBuffer {
public:
    FloatBuffer() = default;
    // Contents are not cleared. Throws VeskError when the memory cannot be had.
    explicit FloatBuffer(std::size_t count);
    ~FloatBuffer();
    FloatBuffer(FloatBuffer&& other) noexcept;
    FloatBuffer& operator=(FloatBuffer&& other) noexcept;
    FloatBuffer(const FloatBuffer&) = delete;
    FloatBuffer& operator=(const FloatBuffer&) = delete;

    float* data() { return data_; }
    const float* data() const { return data_; }
    std::size_t size() const { return size_; }
    float& operator[](std::size_t index) { return data_[index]; }
    float operator[](std::size_t index) const { return data_[index]; }

private:
    void release();

    float* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Freed scratch blocks kept for reuse, bounded in bytes.
class ScratchCache {
public:
    static constexpr std::size_t limitBytes = 32u << 20;

    static ScratchCache& shared();

    // A block of at least `count` floats and its capacity; throws VeskError when memory is short.
    float* take(std::size_t count, std::size_t& capacity);
    void give(float* block, std::size_t capacity);
    // Gives every cached block, and the heap's free memory, back to the system; after a failed
    // load nothing of it should stand in the way of the next one.
    void releaseAll();

private:
    struct Block {
        float* data;
        std::size_t capacity;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::size_t cachedBytes_ = 0;
};

}  // namespace tovu::vesk
