#pragma once

#include <cstdint>

// The address of a memory instruction taken apart: a constant, or a base plus an index plus a constant. The access
// merges of the VLIW road group accesses by these forms, and the pairing of shared-memory writes uses them.

namespace yub::sc {

class ScInst;

// The base, the index and their channels that all addresses of one group share; null when the form has none.
struct AddressParts {
    ScInst* base = nullptr;
    int baseChannel = 0;
    ScInst* index = nullptr;
    int indexChannel = 0;
};

// The source that holds the address; -1 for an instruction that has none.
int AddressSrcIndex(const ScInst& inst);
// The address is read from a literal.
bool AddressIsLiteral(const ScInst& inst);
// The address is a literal reached through plain moves.
bool GetConstantAddress(const ScInst& inst, uint32_t& value);
// The address is base + index + constant. With empty `parts` these take what the address has; otherwise the
// address must have the same base and index in the same channels.
bool GetBaseOffsetAddress(const ScInst& inst, AddressParts& parts, int32_t& offset);
// The form that the accesses of one merge share: constant addresses, or base + index + constant.
struct ElementAddressForm {
    bool constant = false;
    AddressParts parts;
};
// The element address of `inst` in `form`, which the first access of a merge fixes; false when it has another form.
bool ElementAddressIn(const ScInst& inst, ElementAddressForm& form, bool first, int64_t& address);
// The address is a one-channel sum of a base and a literal, or the base itself. An empty `base` takes the one found.
bool AddressHasBase(const ScInst& inst, ScInst*& base);
// The constant address, else the constant part of the base form, else -1.
int32_t AddressConstantPart(const ScInst& inst);

// Joins a shared-memory write with the write before it in its chain into one write of two words, when the two lie a
// whole number of words apart and close enough. The earlier write goes. True when the two were joined.
bool PairChainedWrites(ScInst& write);

// Both read the same definitions in sources 1 and 2, and source 2 with the same swizzle: two reloads of one input
// that are equal.
bool SameSources(const ScInst& a, const ScInst& b);

// What the pairing of VLIW instructions records about an instruction, in its note list.
struct InstNote {
    int32_t kind = 0;
    int32_t value = 0;
};

// Appends to the instruction's note list, which is made on first use. The list and the notes live as long as the
// compile.
void AppendNote(ScInst& inst, InstNote* note);

}  // namespace yub::sc
