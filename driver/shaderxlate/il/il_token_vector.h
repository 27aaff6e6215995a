#pragma once

#include <cstdint>
#include <span>

#include "compiler/include/il/instruction_token.h"
#include "compiler/include/il/operand_token.h"
#include "driver/core/heap_vector.h"

namespace yub {

namespace il = sc::il;
using sc::IlOp;
using sc::IlRegType;
using sc::IlSelect;

// An IL stream in the making. A failure sticks, so that a translator asks once, at its end.
class IlTokenVector {
public:
    void Append(uint32_t word) { failed_ = failed_ || !words_.PushBack(word); }
    void Append(std::span<const uint32_t> words) { failed_ = failed_ || !words_.Append(words); }
    void Fail() { failed_ = true; }

    // Memory ran out or an operand has no encoding: the words are not a program.
    bool Failed() const { return failed_; }
    std::span<const uint32_t> Words() const { return words_; }
    HeapVector<uint32_t> TakeWords() { return std::move(words_); }

private:
    HeapVector<uint32_t> words_;
    bool failed_ = false;
};

}  // namespace yub
