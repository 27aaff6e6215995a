/*
 * Turns the input registers of a vertex shader into temporaries and writes the IL that fills them
 * from vertex buffers. The inputs and system values that the shader declares are gathered first;
 * from them the declaration step settles where the vertex and instance numbers come from and
 * declares the buffers. The fetch step then relies on those numbers and loads every gathered
 * register at the start of the main code. Instructions translated after that find an input through
 * its temporary. Failures are recorded in the owning translator, which stops the translation.
 */
#include "driver/shaderxlate/vertex_fetch.h"

#include <algorithm>
#include <bit>
#include <bitset>

#include "compiler/include/hw/data_format.h"
#include "driver/shaderxlate/translator.h"

namespace yub {

using sc::IlNumberFormat;

namespace {

// Without a binding table, the vertex buffers are numbered after the shader's own resources.
constexpr uint32_t kFirstVertexBuffer = 128;

// The data format passes through the compiler into the load unchanged.
struct FormatInfo {
    IlNumberFormat number = IlNumberFormat::FromResource;
    sc::HwDataFormat data = sc::HwDataFormat::Invalid;
    // The components that a load may write; those beyond the count keep the defaults that
    // FetchInput sets.
    unsigned componentCount = 0;
    // Set for formats whose memory order starts with blue: the load then puts blue in x and red in
    // z, and FetchInput exchanges them.
    bool swapsXAndZ = false;
};

FormatInfo InfoOf(VertexFormat format) {
    using enum IlNumberFormat;
    using enum sc::HwDataFormat;
    static constexpr FormatInfo kFormats[] = {
        {Float, X32Y32Z32W32, 4},    // R32G32B32A32Float
        {Uint, X32Y32Z32W32, 4},     // R32G32B32A32Uint
        {Sint, X32Y32Z32W32, 4},     // R32G32B32A32Sint
        {Float, X32Y32Z32, 3},       // R32G32B32Float
        {Uint, X32Y32Z32, 3},        // R32G32B32Uint
        {Sint, X32Y32Z32, 3},        // R32G32B32Sint
        {Float, X16Y16Z16W16, 4},    // R16G16B16A16Float
        {Unorm, X16Y16Z16W16, 4},    // R16G16B16A16Unorm
        {Uint, X16Y16Z16W16, 4},     // R16G16B16A16Uint
        {Snorm, X16Y16Z16W16, 4},    // R16G16B16A16Snorm
        {Sint, X16Y16Z16W16, 4},     // R16G16B16A16Sint
        {Float, X32Y32, 2},          // R32G32Float
        {Uint, X32Y32, 2},           // R32G32Uint
        {Sint, X32Y32, 2},           // R32G32Sint
        {Unorm, X10Y10Z10W2, 4},     // R10G10B10A2Unorm
        {Uint, X10Y10Z10W2, 4},      // R10G10B10A2Uint
        {Float, X11Y11Z10, 3},       // R11G11B10Float
        {Unorm, X8Y8Z8W8, 4},        // R8G8B8A8Unorm
        {Uint, X8Y8Z8W8, 4},         // R8G8B8A8Uint
        {Snorm, X8Y8Z8W8, 4},        // R8G8B8A8Snorm
        {Sint, X8Y8Z8W8, 4},         // R8G8B8A8Sint
        {Float, X16Y16, 2},          // R16G16Float
        {Unorm, X16Y16, 2},          // R16G16Unorm
        {Uint, X16Y16, 2},           // R16G16Uint
        {Snorm, X16Y16, 2},          // R16G16Snorm
        {Sint, X16Y16, 2},           // R16G16Sint
        {Float, X32, 1},             // R32Float
        {Uint, X32, 1},              // R32Uint
        {Sint, X32, 1},              // R32Sint
        {Unorm, X8Y8, 2},            // R8G8Unorm
        {Uint, X8Y8, 2},             // R8G8Uint
        {Snorm, X8Y8, 2},            // R8G8Snorm
        {Sint, X8Y8, 2},             // R8G8Sint
        {Float, X16, 1},             // R16Float
        {Unorm, X16, 1},             // R16Unorm
        {Uint, X16, 1},              // R16Uint
        {Snorm, X16, 1},             // R16Snorm
        {Sint, X16, 1},              // R16Sint
        {Unorm, X8, 1},              // R8Unorm
        {Uint, X8, 1},               // R8Uint
        {Snorm, X8, 1},              // R8Snorm
        {Sint, X8, 1},               // R8Sint
        {Unorm, X8Y8Z8W8, 4, true},  // B8G8R8A8Unorm
        {Unorm, X8Y8Z8W8, 3, true},  // B8G8R8X8Unorm
    };
    // A format's value is its row number. The assertion checks only the number of rows, so a new
    // format must go in at the same place in the enumeration and here.
    static_assert(std::size(kFormats) == ToUnderlying(VertexFormat::Unknown));
    return format < VertexFormat::Unknown ? kFormats[ToUnderlying(format)] : FormatInfo{};
}

// Moves the mask bits of x and z to each other's place and keeps y and w: xy becomes yz, while xyz
// stays as it is.
uint32_t SwapXAndZ(uint32_t mask) {
    return (mask & (kMaskY | kMaskW)) | (mask & kMaskX ? kMaskZ : 0) | (mask & kMaskZ ? kMaskX : 0);
}

IlSrcOperand DeclareSystemInput(DxbcTranslator& owner, uint32_t reg, sc::IlUsage usage) {
    owner.Emit(IlDclInput(IlDstOperand(IlRegType::Input, reg).Masked(kMaskX), usage));
    return IlSrcOperand(IlRegType::Input, reg).Replicated(IlSelect::X);
}

IlSrcOperand ReadUserData(DxbcTranslator& owner, sc::IlUserData value) {
    const uint32_t temp = owner.NewTemp();
    owner.Emit(IlReadUserData(IlDstOperand::Temp(temp).Masked(kMaskX), value));
    return IlSrcOperand::Temp(temp).Replicated(IlSelect::X);
}

}  // namespace

void VertexInputFetcher::AddInput(const DxbcOperand& operand) {
    if (!operand.Is(dxbc::OperandType::Input) || operand.ImmediateIndex(0) >= kRegisterCount) {
        return owner_.Fail(TranslateStatus::Unsupported);
    }
    Input& input = inputs_[operand.ImmediateIndex(0)];
    // An empty mask marks a register not seen before, so the temporary is allocated once.
    // Declarations of v0.xy and v0.zw share one temporary and add up to the mask xyzw.
    if (input.mask == 0) {
        input.temp = owner_.NewTemp();
    }
    input.mask |= operand.WriteMask();
}

void VertexInputFetcher::AddSystemValue(const DxbcOperand& operand, dxbc::SystemValue value) {
    const uint32_t mask = operand.WriteMask();
    // The position of the single mask bit is the component: a mask of y alone has one trailing
    // zero and selects component 1. A mask with no bit or several selects the constant zero
    // instead.
    const IlSelect component =
        std::has_single_bit(mask) ? static_cast<IlSelect>(std::countr_zero(mask)) : IlSelect::Zero;
    (value == dxbc::SystemValue::VertexId ? vertexIndex_ : instanceIndex_) =
        IlSrcOperand(IlRegType::Input, operand.ImmediateIndex(0)).Replicated(component);
}

std::optional<IlSrcOperand> VertexInputFetcher::FindInput(uint32_t reg) const {
    if (reg >= kRegisterCount || inputs_[reg].mask == 0) {
        return std::nullopt;
    }
    return IlSrcOperand::Temp(inputs_[reg].temp);
}

// Temporaries cannot be indexed, so every input is a candidate.
IlSrcOperand VertexInputFetcher::SelectInput(const IlSrcOperand& index) {
    const uint32_t chosen = owner_.NewTemp();
    const uint32_t matches = owner_.NewTemp();
    const IlSrcOperand result = IlSrcOperand::Temp(chosen);
    // Starting from zero makes an index that matches no declared input give zeros.
    owner_.Emit({IlOp::Mov, IlDstOperand::Temp(chosen), {owner_.DeclareLiteral({})}});
    for (uint32_t reg = 0; reg < kRegisterCount; ++reg) {
        if (const std::optional<IlSrcOperand> input = FindInput(reg)) {
            // The comparison and the selection work on each component, so the index must hold the
            // register number in all four. With v0 and v2 declared and an index of 2, the first
            // pair of instructions keeps the zeros and the second takes the temporary of v2.
            owner_.Emit(
                {IlOp::CmpEqI32, IlDstOperand::Temp(matches), {index, owner_.DeclareLiteral({reg, reg, reg, reg})}});
            owner_.Emit({IlOp::Select, IlDstOperand::Temp(chosen), {IlSrcOperand::Temp(matches), *input, result}});
        }
    }
    return result;
}

void VertexInputFetcher::EmitDeclarations() {
    // This must come first in the IL: the index calculations in the main code read the inputs and
    // temporaries that it sets up.
    DeclareIndexes();
    const bool asBuffers = owner_.Options().vertexFetch == VertexFetchForm::Buffer;
    std::bitset<kSlotCount> declaredSlots;
    for (uint32_t reg = 0; reg < kRegisterCount; ++reg) {
        const InputElement* element = FindElement(reg);
        // Several elements may read from one slot, which is declared only for the first of them.
        // FindElement has already checked that the slot fits the bitset.
        if (element && !declaredSlots[element->slot]) {
            declaredSlots[element->slot] = true;
            owner_.Emit((asBuffers ? IlDclRawBuffer : IlDclRawUav)(BufferNumber(element->slot)));
        }
    }
    declared_ = true;
}

// The shader's own input registers have become temporaries, so an index that it lacks can take one of the first two.
void VertexInputFetcher::DeclareIndexes() {
    if (!vertexIndex_) {
        // The register must differ from the one that the other index has. With neither declared,
        // the vertex number takes 0 and the instance number 1; if the shader has its instance
        // number in register 0, the vertex number takes 1.
        const uint32_t reg = instanceIndex_ && instanceIndex_->Number() == 0 ? 1 : 0;
        vertexIndex_ = DeclareSystemInput(owner_, reg, sc::IlUsage::VertexId);
    }
    if (!instanceIndex_) {
        instanceIndex_ = DeclareSystemInput(owner_, vertexIndex_->Number() == 1 ? 0 : 1, sc::IlUsage::InstanceId);
    }
    baseVertex_ = ReadUserData(owner_, sc::IlUserData::BaseVertex);
    baseInstance_ = ReadUserData(owner_, sc::IlUserData::BaseInstance);
}

// Null for a register that is not fetched, and when the translation fails for want of an element.
const InputElement* VertexInputFetcher::FindElement(uint32_t reg) {
    if (inputs_[reg].mask == 0) {
        return nullptr;
    }
    const InputLayout layout = owner_.Options().inputLayout;
    const auto element = std::ranges::find(layout, reg, &InputElement::inputRegister);
    // The slot limit is applied here because both callers go through this function. A declared
    // register without an element and a slot of 32 or more are reported with different statuses.
    if (element == layout.end() || element->slot >= kSlotCount) {
        owner_.Fail(element == layout.end() ? TranslateStatus::MissingInputElement : TranslateStatus::Unsupported);
        return nullptr;
    }
    return &*element;
}

uint32_t VertexInputFetcher::BufferNumber(uint32_t slot) const {
    // With range binding all slots share one IL number, and EmitLoad adds the slot as an index.
    // Otherwise each slot has a number of its own: slot 3 is 131.
    return owner_.UsesRangeBinding() ? owner_.Options().bindingTable->vertexBuffers.ilNumber
                                     : kFirstVertexBuffer + slot;
}

void VertexInputFetcher::EmitFetch() {
    // All loads share this one temporary. Each input overwrites x with its element index and y
    // with its offset just before its own load.
    const uint32_t addressTemp = owner_.NewTemp();
    for (uint32_t reg = 0; reg < kRegisterCount; ++reg) {
        if (const InputElement* element = FindElement(reg)) {
            if (!declared_) {
                return owner_.Fail(TranslateStatus::Malformed);  // The inputs are declared after the code.
            }
            FetchInput(inputs_[reg], *element, addressTemp);
        }
    }
}

void VertexInputFetcher::FetchInput(const Input& input, const InputElement& element, uint32_t addressTemp) {
    using enum IlSelect;
    EmitElementIndex(element, addressTemp);
    const IlSrcOperand offset = owner_.DeclareLiteral({element.offset, 0, 0, 0}).Replicated(X);
    owner_.Emit({IlOp::Mov, IlDstOperand::Temp(addressTemp).Masked(kMaskY), {offset}});

    const FormatInfo format = InfoOf(element.format);
    const IlDstOperand dst = IlDstOperand::Temp(input.temp);
    const IlSrcOperand value = IlSrcOperand::Temp(input.temp);
    const bool isInteger = format.number == IlNumberFormat::Uint || format.number == IlNumberFormat::Sint;
    // The whole register gets (0, 0, 0, 1) before the load, so a two-component format read as xyzw
    // gives (x, y, 0, 1). Integer formats need the integer 1 in w, which is why they take a
    // literal instead of the constant select.
    owner_.Emit(
        {IlOp::Mov, dst, {isInteger ? owner_.DeclareLiteral({0, 0, 0, 1}) : value.Swizzled(Zero, Zero, Zero, One)}});

    // Only components that the format has and the shader declared are loaded. For a swapped format
    // the load must write where the data arrives: if only x is declared, red comes in z, and the
    // move below brings it to x.
    const uint32_t mask = LowMask(format.componentCount) & input.mask;
    EmitLoad(element, dst.Masked(format.swapsXAndZ ? SwapXAndZ(mask) : mask), IlSrcOperand::Temp(addressTemp));
    if (format.swapsXAndZ) {
        // The move reads its whole source before it writes, so x and z change places without
        // another temporary.
        owner_.Emit({IlOp::Mov, dst.Masked(mask), {value.Swizzled(Z, Y, X, W)}});
    }
}

void VertexInputFetcher::EmitElementIndex(const InputElement& element, uint32_t addressTemp) {
    const IlDstOperand index = IlDstOperand::Temp(addressTemp).Masked(kMaskX);
    if (element.classification == InputClassification::PerVertex) {
        // The base vertex is added here because the index is computed by the shader's own code.
        owner_.Emit({IlOp::AddI32, index, {*vertexIndex_, baseVertex_}});
    } else if (element.stepRate == 0) {
        // With a step rate of 0 the element never advances: all instances read the one at the base
        // instance. This case also keeps a zero out of the division below.
        owner_.Emit({IlOp::Mov, index, {baseInstance_}});
    } else if (element.stepRate == 1) {
        owner_.Emit({IlOp::AddI32, index, {*instanceIndex_, baseInstance_}});
    } else {
        // Only the instance number is divided, not the base. With a step rate of 3, instance 7 and
        // base 10, the element is 7 / 3 + 10 = 12.
        owner_.Emit({IlOp::DivU32, index, {*instanceIndex_, owner_.DeclareLiteral({element.stepRate, 0, 0, 0})}});
        owner_.Emit({IlOp::AddI32, index, {IlSrcOperand::Temp(addressTemp), baseInstance_}});
    }
}

void VertexInputFetcher::EmitLoad(const InputElement& element, const IlDstOperand& dst, const IlSrcOperand& address) {
    using namespace il::memory;
    const FormatInfo format = InfoOf(element.format);
    const uint32_t data = ToUnderlying(format.data);
    const bool asBuffer = owner_.Options().vertexFetch == VertexFetchForm::Buffer;
    IlMemoryInstruction load(asBuffer ? IlOp::BufferLoadStructured : IlOp::UavLoadStructured,
                             BufferNumber(element.slot), dst, {address});
    // The element's format travels in the load itself, since the buffers are declared raw. Buffer
    // and UAV loads have separate flag layouts, so the choice must agree with the opcode above.
    load.AddFlags(asBuffer ? buffer_flags::kDataFormat(data) | buffer_flags::kNumberFormat(format.number)
                           : uav_flags::kDataFormat(data) | uav_flags::kNumberFormat(format.number));
    // The buffer number names the whole range here, so the slot must follow as an index to pick
    // the buffer.
    if (owner_.UsesRangeBinding()) {
        const uint32_t formatWord = asBuffer ? 0 : format::kDimension(sc::IlDimension::Buffer);
        load.Indexed(formatWord, owner_.DeclareLiteral({element.slot, 0, 0, 0}));
    }
    owner_.Emit(load);
}

}  // namespace yub
