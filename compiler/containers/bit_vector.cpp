/*
 * Keeps sets of small integers as bits, member i being bit i % 32 of word i / 32, and searches
 * such sets for free runs. Operations that combine whole vectors build each new word in a callback
 * and pass it through one shared loop, which stores it and notes changes. The unused high bits of
 * the last word are kept zero, because counting, equality and the search for the highest member
 * read whole words without masking them. The run search at the end only reads the map; taking a
 * run searches first and then marks what was found.
 */
#include "compiler/containers/bit_vector.h"

#include <algorithm>
#include <bit>

#include "support/align.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// Calls visit(word, mask) for each word that holds bits of the range.
template <typename Visit>
void ForEachWordOfRange(std::span<uint32_t> words, size_t first, size_t count, Visit visit) {
    // Each round stops at a word boundary or at the end of the range. For first 30 and count 5,
    // the masks are bits 30 and 31 of word 0, then bits 0 to 2 of word 1. A count of 0 visits
    // nothing, so `first` may then lie past the last word.
    while (count > 0) {
        unsigned offset = first % 32;
        unsigned width = static_cast<unsigned>(std::min<size_t>(count, 32 - offset));
        visit(words[first / 32], LowMask(width) << offset);
        first += width;
        count -= width;
    }
}

}  // namespace

BitVector* BitVector::Clone(Arena& arena) const {
    BitVector* copy = Create(arena, bitCount_);
    copy->Assign(*this);
    return copy;
}

void BitVector::SetRange(size_t first, size_t count) {
    YUB_ASSERT(count == 0 || first + count <= bitCount_);
    ForEachWordOfRange(words_, first, count, [](uint32_t& word, uint32_t mask) { word |= mask; });
}

void BitVector::ClearRange(size_t first, size_t count) {
    YUB_ASSERT(count == 0 || first + count <= bitCount_);
    ForEachWordOfRange(words_, first, count, [](uint32_t& word, uint32_t mask) { word &= ~mask; });
}

bool BitVector::AnyInRange(size_t first, size_t count) const {
    YUB_ASSERT(count == 0 || first + count <= bitCount_);
    uint32_t found = 0;
    ForEachWordOfRange(words_, first, count, [&](uint32_t word, uint32_t mask) { found |= word & mask; });
    return found != 0;
}

void BitVector::ClearAll() {
    std::ranges::fill(words_, 0);
}

bool BitVector::IsEmpty() const {
    return FindFirstSet() < 0;
}

size_t BitVector::Count() const {
    size_t count = 0;
    for (uint32_t word : words_) {
        count += std::popcount(word);
    }
    return count;
}

// Passing -1 starts at bit 0. For previous 34 the search begins at bit 35: word 1 with its low 3
// bits masked off. The mask applies to that first word only, so the loop resets it to all ones.
int BitVector::NextSetBit(int previous) const {
    size_t first = static_cast<size_t>(previous + 1);
    uint32_t wanted = ~LowMask(first % 32);
    for (size_t i = first / 32; i < words_.size(); ++i, wanted = ~0u) {
        if (uint32_t word = words_[i] & wanted) {
            return static_cast<int>(i * 32) + std::countr_zero(word);
        }
    }
    return -1;
}

std::optional<size_t> BitVector::FindLastClear() const {
    for (size_t i = words_.size(); i-- > 0;) {
        // Positions past the end read as ones, so they are never reported as clear. With 40 bits,
        // all clear, word 1 leaves 0xFF here, whose width of 8 gives 32 + 8 - 1 = 39.
        if (uint32_t clear = ~WordWithOnesPastEnd(i)) {
            return i * 32 + std::bit_width(clear) - 1;
        }
    }
    return std::nullopt;
}

std::optional<size_t> BitVector::FindLastSet() const {
    for (size_t i = words_.size(); i-- > 0;) {
        if (words_[i] != 0) {
            return i * 32 + std::bit_width(words_[i]) - 1;
        }
    }
    return std::nullopt;
}

// Bits past the end stay clear, also when the other vector is longer and has as many words.
template <typename NewWord>
bool BitVector::Update(NewWord newWord) {
    const size_t count = words_.size();
    // Without words, `count - 1` below would wrap round and there would be no last word to read.
    if (count == 0) {
        return false;
    }
    // The last word apart, so that the loop over the others has no test in it.
    uint32_t changes = 0;
    // Words are written in rising order, so a callback that reads this same vector must look only
    // at word i or later ones to see old values.
    for (size_t i = 0; i + 1 < count; ++i) {
        const uint32_t word = newWord(i);
        changes |= word ^ words_[i];
        words_[i] = word;
    }
    const unsigned used = bitCount_ % 32;
    uint32_t last = newWord(count - 1);
    if (used != 0) {
        last &= LowMask(used);
    }
    changes |= last ^ words_[count - 1];
    words_[count - 1] = last;
    return changes != 0;
}

void BitVector::Assign(const BitVector& source) {
    Update([&](size_t i) { return i < source.words_.size() ? source.words_[i] : 0; });
    ClearSpareBits();
}

bool BitVector::GrowByOne() {
    // A vector of 40 bits has two words and can grow up to 64; one of 0 bits has no word and
    // cannot grow at all.
    if (bitCount_ == words_.size() * 32) {
        return false;
    }
    // The spare bits of the last word may have come from a longer vector of as many words.
    ++bitCount_;
    // The size is raised first because ClearBit asserts that its index lies below it.
    ClearBit(bitCount_ - 1);
    return true;
}

bool BitVector::Or(const BitVector& other) {
    return Update([&](size_t i) { return words_[i] | other.words_[i]; });
}

void BitVector::AndAssign(const BitVector& other) {
    Update([&](size_t i) { return i < other.words_.size() ? words_[i] & other.words_[i] : 0; });
}

bool BitVector::AndNot(const BitVector& other) {
    return Update([&](size_t i) { return words_[i] & ~other.words_[i]; });
}

bool BitVector::OrAnd(BitVector& destination, const BitVector& other) const {
    return destination.Update([&](size_t i) { return destination.words_[i] | (words_[i] & other.words_[i]); });
}

bool BitVector::OrAndNot(BitVector& destination, const BitVector& other) const {
    return destination.Update([&](size_t i) { return destination.words_[i] | (words_[i] & ~other.words_[i]); });
}

bool BitVector::Intersects(const BitVector& other) const {
    for (size_t i = 0; i < std::min(words_.size(), other.words_.size()); ++i) {
        if (words_[i] & other.words_[i]) {
            return true;
        }
    }
    return false;
}

bool BitVector::operator==(const BitVector& other) const {
    // Sizes count too: vectors of 10 and 20 bits with the same members are unequal.
    return bitCount_ == other.bitCount_ && std::ranges::equal(words_, other.words_);
}

void BitVector::OrShiftedWithOnes(const BitVector& source, size_t shift) {
    Update([&](size_t i) {
        size_t low = i + shift / 32;
        // Two neighbouring source words cover any shift within a word. With shift 35, word 0 reads
        // source words 1 and 2 and drops the low 3 bits, so bit 0 takes source bit 35.
        uint64_t window = Join64(source.WordWithOnesPastEnd(low), source.WordWithOnesPastEnd(low + 1));
        return words_[i] | Low32(window >> (shift % 32));
    });
    ClearSpareBits();
}

uint32_t BitVector::WordWithOnesPastEnd(size_t wordIndex) const {
    if (wordIndex >= words_.size()) {
        return ~0u;
    }
    return words_[wordIndex] | ~LowMask(static_cast<unsigned>(bitCount_ - wordIndex * 32));
}

void BitVector::ClearSpareBits() {
    if (unsigned used = bitCount_ % 32) {
        words_.back() &= LowMask(used);
    }
}

std::optional<size_t> AlignedRangeAlloc(const BitVector& occupancy, size_t start, size_t length, size_t alignment) {
    alignment = std::max<size_t>(alignment, 1);
    // The most common search, for one bit anywhere, is for the first clear bit: a word at a time.
    if (length == 1 && alignment == 1) {
        const std::span<const uint32_t> words = occupancy.Words();
        for (size_t word = start / 32; word * 32 < occupancy.BitCount(); ++word) {
            // In the first word, bits below `start` are masked out: start 37 ignores the low 5
            // bits of word 1.
            const uint32_t clear = ~words[word] & (word == start / 32 ? ~0u << start % 32 : ~0u);
            if (clear != 0) {
                const size_t position = word * 32 + static_cast<size_t>(std::countr_zero(clear));
                // The zero spare bits of the last word look clear here. In a full map of 40 bits
                // the scan finds position 40, which is past the end, and no later word could hold
                // a free bit.
                return position < occupancy.BitCount() ? std::optional(position) : std::nullopt;
            }
        }
        return std::nullopt;
    }
    size_t position = AlignUp(start, alignment);
    while (position + length <= occupancy.BitCount()) {
        // A full word is left in one aligned step, also by a search for no bits. Only such a search reaches the end
        // of the map, where there is no word to look at.
        const bool inFullWord = position < occupancy.BitCount() && occupancy.Words()[position / 32] == ~0u;
        if (inFullWord) {
            // The step is a multiple of the alignment, so the position stays aligned, and the
            // starts it passes over all lie in the full word. From 48 with alignment 16 it moves
            // 16, to 64.
            position += AlignUp(32 - position % 32, alignment);
        } else if (!occupancy.AnyInRange(position, length)) {
            return position;
        } else {
            position += alignment;
        }
    }
    return std::nullopt;
}

int64_t TakeAlignedRange(BitVector& occupancy, size_t length, size_t alignment) {
    const std::optional<size_t> start = AlignedRangeAlloc(occupancy, 0, length, alignment);
    if (!start) {
        return -1;
    }
    occupancy.SetRange(*start, length);
    return static_cast<int64_t>(*start);
}

}  // namespace yub::sc
