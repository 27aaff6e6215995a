#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The two growable buffers of the device-side translator, on the private heap. Their growth is part of what callers
// see: a ByteBuffer that cannot grow loses its contents and refuses every later append, a DwordArray that cannot grow
// keeps its contents and remembers that a word was lost.
namespace yub {

class ByteBuffer {
public:
    static constexpr uint32_t kInitialCapacity = 32;

    ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    virtual ~ByteBuffer();

    // Capacity becomes capacity + max(capacity, n). False, with the buffer emptied for good, when that fails.
    [[nodiscard]] bool GrowBy(uint32_t n);
    [[nodiscard]] bool Append(uint8_t byte);
    // False for no source or no bytes, and when the buffer is dead or cannot grow.
    [[nodiscard]] bool AppendBytes(const void* source, uint32_t n);
    // Writes over bytes already appended.
    void Overwrite(uint32_t offset, std::span<const uint8_t> bytes);

    const uint8_t* Data() const { return data_; }
    uint8_t* Cursor() const { return data_ ? data_ + count_ : nullptr; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t Count() const { return count_; }
    std::span<const uint8_t> Bytes() const { return {data_, data_ ? count_ : 0}; }

private:
    uint8_t* data_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
};

class DwordArray {
public:
    static constexpr uint32_t kInitialCapacity = 32;

    DwordArray();
    DwordArray(const DwordArray&) = delete;
    DwordArray& operator=(const DwordArray&) = delete;
    virtual ~DwordArray();

    // Capacity becomes capacity + n. False, with the array unchanged, when that fails.
    [[nodiscard]] bool GrowBy(uint32_t n);
    // Doubles when full. A word that does not fit is dropped, and Lost() says so from then on.
    bool Append(uint32_t word);
    // `n` is in bytes, a multiple of 4.
    bool AppendBytes(const void* source, uint32_t n);
    // Puts `words` before the word at `position`, moving the later words up.
    bool InsertAt(uint32_t position, std::span<const uint32_t> words);

    uint32_t& operator[](uint32_t index) { return data_[index]; }
    uint32_t operator[](uint32_t index) const { return data_[index]; }
    const uint32_t* Data() const { return data_; }
    uint32_t* Cursor() const { return data_ ? data_ + count_ : nullptr; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t Count() const { return count_; }
    std::span<const uint32_t> Words() const { return {data_, data_ ? count_ : 0}; }
    bool Lost() const { return lost_; }

    // Empties the array and forgets lost words; the block stays.
    void Clear() {
        count_ = 0;
        lost_ = false;
    }
    // Frees the block; the array is empty and has no capacity.
    void Release();

private:
    uint32_t* data_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    bool lost_ = false;
};

}  // namespace yub
