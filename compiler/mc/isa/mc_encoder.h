#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "compiler/mc/isa/code_ref.h"
#include "compiler/mc/isa/immediates.h"
#include "compiler/mc/isa/inst_fields.h"
#include "compiler/mc/isa/mc_isa.h"

namespace yub::sc {

// The classes by which a shader's statistics count its instructions.
enum class McInstClass : uint8_t { VectorAlu, VectorMemory, DataShare, Export, Scalar };

// Told of what an encoder appends to its code; not of what goes to the direct output.
class McEncoderListener {
public:
    // Once for every instruction, and once more for every extra wait state of an s_nop.
    virtual void StepHazardRings() {}
    virtual void CountInstruction(McInstClass instClass) = 0;

protected:
    ~McEncoderListener() = default;
};

// Why the words that an encoder wrote must not be run.
enum class McEncodeError : uint8_t {
    None,
    NoHwOpcode,
    SecondLiteral,
    LiteralInTwoWordForm,
    // A sub-dword form, a lane shuffle, a 64-bit buffer address, or a format of a later generation.
    NotOnThisGeneration,
};

// Packs instructions into machine words. Operands come as field values and are cut to their field's width. What
// cannot be encoded at all is remembered in Error(), which the owner must test when it is done.
//
//     encoder.EncodeVop2(McOp::VAddF32, 1, encoder.Constant(bits), 2);
class McEncoder {
public:
    // A machine opcode, of which the encoder finds the number in the format asked for; or that number itself.
    class Opcode {
    public:
        Opcode(McOp op) : op_(op) {}
        Opcode(HwOp number) : number_(number) {}

        HwOp NumberIn(McGeneration generation, McEncoding encoding) const {
            return op_ ? HwOpcodeIn(generation, *op_, encoding) : number_;
        }

    private:
        std::optional<McOp> op_;
        HwOp number_ = kNoHwOpcode;
    };

    explicit McEncoder(McGeneration generation, McEncoderListener* listener = nullptr);

    const McIsa& Isa() const { return isa_; }
    const McFormats& Formats() const { return *formats_; }
    // The first error.
    McEncodeError Error() const { return error_; }

    // Where the words go.

    void SetCode(McCodeRef code);
    // While this is not null the words are stored through it, and it advances.
    void SetDirectOutput(uint32_t* words) { directOut_ = words; }
    uint32_t* DirectOutput() const { return directOut_; }
    // Where in the code the next instruction will begin, and where the last one began.
    uint32_t NextIndex() const { return code_.Size(); }
    uint32_t LastIndex() const { return lastIndex_; }

    // Source codes that put a further word after the next instruction, which must be a one-word instruction. Its
    // sources may share one literal.

    uint32_t Literal(uint32_t value);
    // An inline constant if there is one, else a literal.
    uint32_t Constant(uint32_t value);
    // Both stand for source 0, which is vector register `src0`. Neither has an output modifier, nor the shuffle a
    // clamp.
    uint32_t SubDwordSource(uint32_t src0, const SubDwordControl& control, const VopModifiers& modifiers = {});
    uint32_t LaneShuffleSource(uint32_t src0, const LaneShuffleControl& control, const VopModifiers& modifiers = {});

    // Instructions. A `src` is a source code, a `vsrc` or `vdst` a vector register's number, an `sdst` a scalar code.

    void EncodeSop1(Opcode op, uint32_t sdst, uint32_t src0);
    void EncodeSop2(Opcode op, uint32_t sdst, uint32_t src0, uint32_t src1);
    void EncodeSopk(Opcode op, uint32_t sdst, uint32_t imm16);
    void EncodeSopc(Opcode op, uint32_t src0, uint32_t src1);
    void EncodeSopp(Opcode op, uint32_t imm16 = 0);
    void EncodeSmem(Opcode op, const SmemAccess& access);

    void EncodeVop1(Opcode op, uint32_t vdst, uint32_t src0);
    void EncodeVop2(Opcode op, uint32_t vdst, uint32_t src0, uint32_t vsrc1);
    void EncodeVopc(Opcode op, uint32_t src0, uint32_t vsrc1);
    void EncodeVop3(Opcode op, uint32_t vdst, uint32_t src0, uint32_t src1 = 0, uint32_t src2 = 0,
                    const VopModifiers& modifiers = {});
    // For the opcodes with a second destination. It has no absolute values, and on layout A no clamp.
    void EncodeVop3Sdst(Opcode op, uint32_t vdst, uint32_t sdst, uint32_t src0, uint32_t src1, uint32_t src2 = 0,
                        const VopModifiers& modifiers = {});
    void EncodeVintrp(Opcode op, uint32_t vdst, uint32_t vsrc, uint32_t attribute, uint32_t channel);
    // Formats that none of the generations here has: a further three-source form and two spare ones of up to ten
    // fields. They write nothing and leave the error.
    void EncodeVop3Select(Opcode op, uint32_t vdst, uint32_t src0, uint32_t src1, uint32_t src2,
                          const VopModifiers& modifiers = {});
    void EncodeSpareA(Opcode op, std::span<const uint32_t> fields);
    void EncodeSpareB(Opcode op, std::span<const uint32_t> fields);

    void EncodeDs(Opcode op, const DsAccess& access);
    void EncodeMubuf(Opcode op, const BufferAccess& access);
    void EncodeMtbuf(Opcode op, const BufferAccess& access);
    void EncodeMimg(Opcode op, const ImageAccess& access);
    void EncodeFlat(Opcode op, const FlatAccess& access);
    void EncodeExp(const ExportAccess& access);

    // Ready-made words; they step the hazard rings but are not counted. True if they went to the code.

    bool EmitWord(uint32_t word);
    bool EmitWords(uint32_t first, uint32_t second);

    // Patches of the code.

    void PatchBranchOffset(uint32_t position, uint32_t target);
    void SetExportDone(uint32_t position);

private:
    // Adds prefix and opcode to `fields`, and emits and counts the instruction. True if it went to the code.
    bool Encode(McEncoding encoding, Opcode op, uint64_t fields);
    void EncodeBuffer(McEncoding encoding, const BufferFields& fields, Opcode op, const BufferAccess& access);
    uint64_t Vop3CommonFields(uint32_t vdst, uint32_t src0, uint32_t src1, uint32_t src2,
                              const VopModifiers& modifiers) const;
    uint32_t ExtensionSource(uint32_t code, uint64_t fields);
    bool Emit(uint32_t first, std::optional<uint32_t> second);
    void Fail(McEncodeError error);

    McIsa isa_;
    const McFormats* formats_;
    McEncoderListener* listener_;
    McCodeRef code_;
    uint32_t* directOut_ = nullptr;
    uint32_t lastIndex_ = 0;
    std::optional<uint32_t> pendingWord_;
    bool pendingIsExtension_ = false;
    McEncodeError error_ = McEncodeError::None;
};

}  // namespace yub::sc
