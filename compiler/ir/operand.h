#pragma once

#include <cstdint>

#include "compiler/containers/arena_vector.h"
#include "compiler/ir/inst_set.h"
#include "compiler/ir/opcodes/ir_op.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/ir/swizzle.h"
#include "support/flag_set.h"

namespace yub::sc {

class ScBlock;
class ScCfg;
class ScInst;
class ScVnKey;

enum class ValueFlag : uint16_t {
    NonLocal = 1u << 0,       // Read in some block before that block writes it.
    FixedRegister = 1u << 1,  // Its definitions keep `index` as their destination number.
    Read = 1u << 2,           // It has had a reader, so `readChannels` is meaningful.
    RoundsIndex = 1u << 3,    // An address register that rounds to nearest, not down.
    CrossesCalls = 1u << 4,   // What a subroutine writes to it may be read after that has returned.
};

// A register, constant, input, output or resource that instructions read and write. The value table keeps one per
// kind and number. Until the IR is in SSA form, its lists are the def-use chains.
class ScOperand {
public:
    ScOperand(ScCfg& cfg, OperandKind kind, int32_t number);
    ScOperand(const ScOperand&) = delete;
    ScOperand& operator=(const ScOperand&) = delete;
    virtual ~ScOperand() = default;

    virtual bool IsInput() const { return false; }
    virtual bool IsExport() const { return false; }
    virtual bool IsConstant() const { return false; }
    virtual bool IsTemp() const { return false; }
    virtual bool IsIndexReg() const { return false; }
    virtual bool IsCounterReg() const { return false; }
    virtual bool IsSlot() const { return false; }

    // The number that operand records give the value.
    virtual int32_t GetNumber() const { return number; }
    virtual bool IsNumberMapped() const { return false; }

    // The base register of an indexed access, which its defining instruction caches as `dstIndex`.
    bool HasRegIndex() const { return IsIndexReg() || IsCounterReg(); }
    virtual int32_t GetRegIndex() const { return 0; }

    // The value that really carries the data of an access to these channels; null for the value itself.
    virtual ScOperand* ResolveForMask(WriteMask /*mask*/) { return nullptr; }
    // The instruction that passes an output on to the next stage.
    virtual ScInst* GetInterfaceInst() const { return nullptr; }
    // A further export of an output as a system value; null when the target needs none.
    virtual ScInst* GetAuxInst(OperandKind /*systemKind*/, int32_t /*systemNumber*/) { return nullptr; }

    bool HasFixedRegister() const { return flags.Has(ValueFlag::FixedRegister); }
    void FixRegister(int32_t reg) {
        flags.Set(ValueFlag::FixedRegister);
        index = reg;
    }

    // Notes that `user` reads the value through operand record `record` (1 is the first source).
    void AddUser(int record, ScInst* user);
    void RemoveUser(ScInst* user) { users.Remove(user); }
    void ReplaceUser(ScInst* old, ScInst* replacement);
    // Makes every linked reader read `replacement`; the second form then gives every read of that the swizzle.
    void ReplaceAllUsesWith(ScOperand* replacement);
    void ReplaceAndSetSwizzle(ScOperand* replacement, Swizzle swizzle);
    void ClearUsers() { users.Clear(); }
    // False only when the value has readers and none of them reads the channel.
    bool MayReadChannel(int channel) const { return !flags.Has(ValueFlag::Read) || (readChannels >> channel & 1); }

    void AddRef(ScInst* def) { defs.Add(def); }
    void RemoveRef(ScInst* def) { defs.Remove(def); }
    ScInst* FirstDef() const { return defs.First(); }
    uint32_t DefCount() const { return defs.Size(); }

    // The key stack holds the value's current definition in each open dominator scope; see ScBlock::PushVnKey.
    ScVnKey* TopVnKey() const { return vnStack.Empty() ? nullptr : vnStack.Back(); }
    // Whether every definition above `key` is an indexed write at a literal index other than `bits`.
    bool CheckVnStack(uint32_t bits, const ScVnKey* key) const;

    // Declares, in `block`, a value that is read without having been written. Null when it has no declaration.
    virtual ScVnKey* MakeDefinition(ScBlock& /*block*/) { return nullptr; }
    // Gives a definition of this value its destination: the fixed register, or for a temporary a name of its own.
    void AssignDefDestination(ScInst& def) const;
    // Whether the value's definitions are carried into and out of subroutines.
    bool TracksReachingDefs() const;
    // The definition that a read in `block` sees, after making the declaration or the phi that it comes from.
    ScVnKey* GetReachingVnKey(ScBlock& block);
    // Redefines the value after `call` as what `def` defines inside the subroutine.
    void MakeCallReturnDef(ScBlock& call, ScInst* def);

    ScCfg& cfg;
    const OperandKind kind;
    const int32_t number;
    const uint32_t id;
    int32_t index = -1;      // The register, where the value has one.
    int32_t tempIndex = -1;  // Dense numbering of the values that live in registers, from 1.
    FlagSet<ValueFlag> flags;
    uint16_t readChannels = 0;  // Bit c: some user reads channel c.
    InstRefList users;
    InstRefList defs;
    ArenaVector<ScVnKey*> vnStack;

protected:
    // Makes `declaration` the value's first definition in `block`.
    ScVnKey* Declare(ScBlock& block, ScInst* declaration);
    ScInst* NewInst(IrOp opcode) const;
};

}  // namespace yub::sc
