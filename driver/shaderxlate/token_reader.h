#pragma once

#include <cstdint>
#include <span>
#include <utility>

namespace yub {

// Reads the tokens of one instruction. Past their end it yields zeros, which announce nothing further, and
// remembers the overrun, so that a decoder needs no checks of its own.
class DxbcTokenReader {
public:
    explicit DxbcTokenReader(std::span<const uint32_t> tokens) : tokens_(tokens) {}

    uint32_t Read() {
        if (tokens_.empty()) {
            overran_ = true;
            return 0;
        }
        return std::exchange(tokens_, tokens_.subspan(1)).front();
    }
    std::span<const uint32_t> ReadRest() { return std::exchange(tokens_, {}); }

    bool Overran() const { return overran_; }

private:
    std::span<const uint32_t> tokens_;
    bool overran_ = false;
};

}  // namespace yub
