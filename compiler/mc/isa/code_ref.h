#pragma once

#include <cstdint>

namespace yub::sc {

// Refers to a growable vector of machine words: an ArenaVector or an arena-backed library vector in a compile, any
// library vector in the tools and tests.
class McCodeRef {
public:
    McCodeRef() = default;

    template <typename Vector>
    requires requires(Vector words) { words[0] = uint32_t{}; }
    McCodeRef(Vector& words)
        : words_(&words),
          size_([](void* self) {
              Vector& words = *static_cast<Vector*>(self);
              return static_cast<uint32_t>(words.end() - words.begin());
          }),
          word_([](void* self, uint32_t index) -> uint32_t& { return Extend(*static_cast<Vector*>(self), index); }) {}

    uint32_t Size() const { return size_(words_); }
    // Extends the vector with zeros until `index` exists.
    uint32_t& At(uint32_t index) const { return word_(words_, index); }
    void Append(uint32_t word) const { At(Size()) = word; }

private:
    template <typename Vector>
    static uint32_t& Extend(Vector& words, uint32_t index) {
        if constexpr (requires { words.At(index); }) {
            return words.At(index);
        } else {
            if (index >= words.size()) {
                words.resize(index + 1);
            }
            return words[index];
        }
    }

    void* words_ = nullptr;
    uint32_t (*size_)(void*) = nullptr;
    uint32_t& (*word_)(void*, uint32_t) = nullptr;
};

}  // namespace yub::sc
