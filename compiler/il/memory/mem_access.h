#pragma once

#include <array>
#include <optional>

#include "compiler/il/translator.h"

namespace yub::sc {

// One load, store or atomic on an unordered-access view, while it is translated.
class IlMemAccess {
public:
    // Reads the token and the control words. For a view that is chosen at run time it writes the description that they
    // give into a record of ScCfg::uavDecls.
    explicit IlMemAccess(IlTranslator& translator);

    // Prepares the destination and resolves the sources.
    void ReadOperands();
    // Emits what turns the IL's address into that of the target.
    void PrepareAddress();

    template <typename... Ops>
    bool Is(Ops... ops) const {
        return ((op == ops) || ...);
    }
    template <typename Field>
    auto Get(Field field) const {
        return field.Get(flags);
    }
    ResourceDecl Decl() const { return translator.cfg.uavDecls.ValueAt(slot); }
    // The value that orders the accesses to the view.
    IrReg View() const;

    // An instruction on the view with its number, its description and its index. It is not yet emitted.
    ScInst* Make(IrOp opcode, const IrDst& dst, const IrSrc& first, const IrSrc& at) const;

    // Each of these gives an instruction one of the requests of the IL.
    void ApplyPrecise(ScInst& inst) const;
    void ApplyCacheMode(ScInst& inst) const;
    void ApplyFormat(ScInst& inst) const;
    void ApplyWideAddress(ScInst& inst) const;
    // These two abandon the compile when the view cannot be accessed in 16 bits.
    void ApplyData16(ScInst& inst) const;
    void ApplyAddress16(ScInst& inst) const;

    IlTranslator& translator;
    IlInst& il;
    const IlOp op;
    uint32_t flags = 0;  // See il::memory::uav_flags.
    uint32_t slot;       // Of the record that describes the view.
    uint32_t ilNumber;   // The view that the IL names.
    il::memory::CacheMode cacheMode;
    bool indexed = false;

    // Only on the VLIW targets: an access to an arena view, which goes through the view of its unit.
    bool inArena = false;
    il::memory::ArenaUnit arenaUnit = il::memory::ArenaUnit::Dword;

    IrSrc address;
    IrSrc savedAddress;  // Without the base of the view, where the shader adds that.
    // An address that lies outside every view, also with the channels of an access added.
    static constexpr int32_t kDiscardedAddress = -16;
    // Where the address is checked against the limit of the view in global memory: that limit, in its x.
    std::optional<IrReg> viewLimit;
    IrSrc data;
    IrSrc compareValue;
    IrSrc index;

private:
    void DescribeIndexedView();
    void ReadVliwControls();

    bool IsStructured() const;
    IrReg ShiftAddress(const IrSrc& source, uint32_t bits, int channel) const;
    void LinearizeAddress();
    void AdjustAddress();
    void AddViewBase();
};

// The machine targets' instructions for each group of opcodes.
void EmitUavLoad(const IlMemAccess& access);
void EmitUavStore(const IlMemAccess& access);
void EmitUavStoreMasked(const IlMemAccess& access);
void EmitUavStoreTyped(const IlMemAccess& access);
void EmitUavAtomic(const IlMemAccess& access);
// The operation and signedness of an atomic whose IR opcode names several.
void SetAtomicOpKind(IlOp op, ScInst& atomic);
void EmitUavAtomicReturn(const IlMemAccess& access);

}  // namespace yub::sc
