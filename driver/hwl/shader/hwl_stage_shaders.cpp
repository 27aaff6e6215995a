// The hardware objects of the vertex, geometry and domain stages, and the stream-output state that goes with them.
// Each object derives its register values from its compile and writes them when its pipeline is bound.

#include "driver/hwl/shader/hwl_stage_shaders.h"

#include <algorithm>
#include <bit>

#include "driver/device/adapter/adapter.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/device/workarounds.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_fetch_program.h"
#include "driver/hwl/shader/hwl_hull_shader.h"
#include "driver/hwl/state/shader_state.h"

namespace yub {
namespace {

using sc::HwStage;
using sc::ShaderFlag;

// Allocation kinds of the code references, by hardware stage.
constexpr uint32_t kVertexCodeKind = 35;
constexpr uint32_t kExportCodeKind = 33;
constexpr uint32_t kLocalCodeKind = 124;
constexpr uint32_t kGeometryCodeKind = 34;

// The hardware stage that a variant of a vertex shader runs on, with its registers.
struct VertexVariantRow {
    HwStage stage;
    const packets::StageRegisters& registers;
    uint32_t codeKind;
};
// The fallback row of RowOf is the same object that fills entry 0 of the table, so an unknown
// variant and the plain one cannot drift apart.
constexpr VertexVariantRow kPlainRow = {HwStage::Vertex, packets::kVertexStage, kVertexCodeKind};
constexpr VertexVariantRow kVertexRows[] = {
    kPlainRow,
    {HwStage::Export, packets::kExportStage, kExportCodeKind},
    {HwStage::Local, packets::kLocalStage, kLocalCodeKind},
};

// The variant number is the index, so the rows must stay in the order of the Variant values: 1
// picks the export row and 2 the local row. A number past the table, such as 3, gets the plain
// row. The constructor clamps variant_ by the same test, so the stage given to the base class and
// the row used by Emit agree.
const VertexVariantRow& RowOf(uint32_t variant) {
    return variant < std::size(kVertexRows) ? kVertexRows[variant] : kPlainRow;
}

// What a geometry shader's copy stage reads first from its ring, and what the mode words hold.
constexpr uint32_t kRingItemSizeKind = ToUnderlying(sc::UserDataKind::LdsRingBase);
constexpr BitField<4, 2> kCutMode{};

// The room that each emit holds before its writes, counted in single-register writes. Every write checks its own
// room as well, so a bound short of the whole sequence decides only where a chunk may end.
constexpr uint32_t RoomOfWrites(uint32_t writes) {
    // The callers' counts follow their Emit methods and must change with them. The geometry stage,
    // for instance, writes four registers, then one for each of four streams, then eight more,
    // which makes 16; the two low address words bring it to 18.
    return writes * packets::kRegisterPacketDwords;
}
// The plain vertex stage: its seven registers and the low word of its program address.
constexpr uint32_t kPlainVertexRoom = RoomOfWrites(8);
// An export or local vertex stage, or a domain stage run as export: the resource word and both address words.
constexpr uint32_t kProgramWordAndAddressRoom = RoomOfWrites(3);
// The geometry stage: its sixteen registers and the low words of both program addresses.
constexpr uint32_t kGeometryRoom = RoomOfWrites(18);
// Disabling the geometry stage writes one register but holds the room of five.
constexpr uint32_t kGeometryDisableRoom = RoomOfWrites(5);
// A domain stage run as vertex stage: its six registers and the low word of its program address.
constexpr uint32_t kDomainVertexRoom = RoomOfWrites(7);

}  // namespace

bool FetchesBefore16BitInterpolation(const HwlDevice& device) {
    const ChipId chip = device.GetAdapter().Info().Chip();
    return IsChipF125Rev129to254(chip.family, chip.revision);
}

// A gap is measured up to its highest component, while a register counts the components it really
// writes. Mask 0b0101 therefore takes 3 dwords as a gap but 2 as a register. A mask of 0 takes no
// room in either case.
uint32_t StreamOutComponents(const HwlStreamOutEntry& entry) {
    if (entry.registerIndex == HwlStreamOutEntry::kGap) {
        const uint32_t mask = entry.componentMask;
        return mask >= 8 ? 4 : mask >= 4 ? 3 : mask >= 2 ? 2 : mask >= 1 ? 1 : 0;
    }
    return static_cast<uint32_t>(std::popcount(entry.componentMask & HwlStreamOutEntry::kRegisterComponents));
}

// Turns the declaration into the compiler's form. Declared entries carry no offsets, so their
// order matters: each one is placed right behind the earlier entries of the same buffer.
void FillStreamOutDecl(const HwlStreamOutDecl& declaration, sc::ScClientHwInfo& record) {
    sc::ScStreamOut& out = record.streamOut;
    record.flags.Set(ShaderFlag::StreamOut);
    // Entries beyond the capacity of the record's fixed array are dropped without an error, and
    // they add nothing to the offsets either.
    const auto entries = declaration.entries.first(std::min<size_t>(declaration.entries.size(), out.kMaxEntries));
    out.entryCount = static_cast<uint32_t>(entries.size());
    if (declaration.rasterizedStream == HwlStreamOutDecl::kNoRasterizedStream) {
        out.rasterisedMode = sc::RasterisedStreamMode::None;
        // The value -1 becomes 0xFFFFFFFF in the unsigned field, so the mode set beside it is what
        // tells "no stream" from an index.
        out.rasterised = static_cast<uint32_t>(HwlStreamOutDecl::kNoRasterizedStream);
    } else {
        out.rasterisedMode = sc::RasterisedStreamMode::Index;
        out.rasterised = static_cast<uint32_t>(declaration.rasterizedStream);
    }
    // One running dword offset per buffer. Two entries for buffer 0 with masks 0xF and 0x3 land at
    // offsets 0 and 4, and a third would start at 6; entries for buffer 1 in between leave that
    // count alone.
    std::array<uint32_t, sc::kStreamOutBufferCount> offsets{};
    for (size_t i = 0; i < entries.size(); ++i) {
        const HwlStreamOutEntry& entry = entries[i];
        // The remainder keeps the array index in range; the record below still receives the slot
        // number as declared.
        uint32_t& offset = offsets[entry.outputSlot % sc::kStreamOutBufferCount];
        out.entries[i] = {.outputRegister = entry.registerIndex,
                          .dwordOffset = offset,
                          .buffer = entry.outputSlot,
                          .componentMask = entry.componentMask,
                          .stream = entry.stream};
        // Advanced after the entry is stored, so that the entry gets its own start and the next
        // one its end. Gaps advance it too, which is how they leave room.
        offset += StreamOutComponents(entry);
    }
    for (uint32_t i = 0; i < out.strides.size(); ++i) {
        out.strides[i] = packets::kStreamOutStrideDwords(declaration.strides[i]);
    }
}

// Resets the flag and the whole description together, so no entries, strides or rasterised stream
// from an earlier fill stay behind in the record.
void ClearStreamOutDecl(sc::ScClientHwInfo& record) {
    record.flags.Clear(ShaderFlag::StreamOut);
    record.streamOut = {};
}

namespace {

// The stages that may end the geometry with stream output declare it when their creation asks for it.
bool StreamsOut(const HwlShaderCreateDesc& desc) {
    // Both the flag and the pointer are needed: a descriptor may carry one without the other, and
    // DeclareStreamOut dereferences the pointer on the strength of this test.
    return (desc.flags & HwlShaderCreateDesc::kHasStreamOut) != 0 && desc.streamOut;
}

// Either fills or clears, so the outcome does not depend on what the request held before. The
// vertex and domain stages use it; the geometry stage takes its declaration from its stage object
// instead.
void DeclareStreamOut(const HwlShaderCreateDesc& desc, sc::ScClientHwInfo& record) {
    if (StreamsOut(desc)) {
        FillStreamOutDecl(*desc.streamOut, record);
    } else {
        ClearStreamOutDecl(record);
    }
}

}  // namespace

// Derives the register values once, so that Emit has nothing left to compute. When the entries
// cannot be stored, it returns before the masks and strides are touched, and the object should not
// be emitted.
bool HwlStreamOutState::Init(const HwlStreamOutDecl& declaration) {
    if (!entries_.Assign(declaration.entries)) {
        return false;
    }
    rasterizedStream_ = declaration.rasterizedStream;
    strides_ = declaration.strides;
    enableMask_ = 0;
    uint32_t slotsUsed = 0;
    std::array<uint32_t, sc::kStreamOutBufferCount> components{};
    for (const HwlStreamOutEntry& entry : entries_) {
        const uint32_t slot = entry.outputSlot % sc::kStreamOutBufferCount;
        // Each stream owns a group of four bits, one per buffer. The operators % and * bind from
        // left to right, so the stream is wrapped first and then scaled: stream 1 with slot 2 sets
        // bit 1 * 4 + 2 = 6.
        enableMask_ |= 1u << (entry.stream % sc::kStreamCount * sc::kStreamOutBufferCount + slot);
        slotsUsed |= 1u << slot;
        // Sums the packed size of each buffer, gaps included. The loop below needs it when no
        // declared stride applies.
        components[slot] += StreamOutComponents(entry);
    }
    const InterfaceLevel level = device_.Device().Level();
    for (uint32_t i = 0; i < sc::kStreamOutBufferCount; ++i) {
        uint32_t dwords = 0;
        // From level 11.0 on, each buffer's declared byte stride counts, so 32 bytes give 8
        // dwords. Below that, a declaration that uses a single slot takes the declared stride of
        // buffer 0, and the other buffers get 0. With several slots, or none, the stride is the
        // packed size: masks 0xF and 0x3 in slot 1 give that buffer 6 dwords.
        if (level >= InterfaceLevel::Version11_0) {
            // The shift rounds down, so a byte stride that is no multiple of 4 loses its
            // remainder.
            dwords = strides_[i] >> 2;
        } else if (std::popcount(slotsUsed) == 1) {
            dwords = i == 0 ? strides_[0] >> 2 : 0;
        } else {
            dwords = components[i];
        }
        strideDw_[i] = packets::kStreamOutStrideDwords(dwords);
    }
    return true;
}

// The returned entries are a view into this object's own storage. They stay valid until the next
// Init or the end of the object, so a caller that keeps them longer must copy them.
HwlStreamOutDecl HwlStreamOutState::Declaration() const {
    return {.entries = {entries_.data(), entries_.size()}, .rasterizedStream = rasterizedStream_, .strides = strides_};
}

// Writes the enables and strides but not kStreamOutConfig: that word comes from the compile and is
// written by the Emit of the shader that occupies the hardware vertex stage.
void HwlStreamOutState::Emit(HwlCmdBuf& buffer) const {
    buffer.WriteContextReg(packets::kStreamOutBufferEnables, enableMask_);
    for (uint32_t i = 0; i < sc::kStreamOutBufferCount; ++i) {
        buffer.WriteContextReg(packets::kStreamOutStrides[i], strideDw_[i]);
    }
}

// Clears the config word as well as the enables, although Emit does not set it. A shader's Emit
// that runs later writes its own config word again. The strides keep their old values.
void HwlStreamOutState::EmitDisable(HwlCmdBuf& buffer) {
    buffer.WriteContextReg(packets::kStreamOutBufferEnables, 0);
    buffer.WriteContextReg(packets::kStreamOutConfig, 0);
}

// The base class is built from the raw variant number, before variant_ exists, which is why RowOf
// has to cope with numbers out of range. The stage pointer is dereferenced here, so it must not be
// null; CreateVertexShaderObject checks it first.
HwlVertexShader::HwlVertexShader(HwlDevice& device, const HwlShaderCreateDesc& desc)
    : HwlShaderObject(device, *desc.stage, RowOf(desc.variant).stage, RowOf(desc.variant).registers.userData),
      desc_(desc),
      variant_(desc.variant < std::size(kVertexRows) ? static_cast<Variant>(desc.variant) : Variant::Plain) {}

HwlVertexShader::~HwlVertexShader() = default;

bool HwlVertexShader::PrepareCompile(HwlCompileRequest& request) {
    if (!HwlShaderObject::PrepareCompile(request)) {
        return false;
    }
    DeclareStreamOut(desc_, request.hwInfo);
    // The draws write the first vertex and the first instance into the first two user-data registers, where the
    // fetch program reads them; the shader's own user data follow.
    request.hwInfo.firstUserDataRegister = kFirstOwnUserDataRegister;
    request.hwInfo.flags.Set(ShaderFlag::PrimitiveId, (desc_.flags & kPrimitiveIdOption) != 0);
    request.hwInfo.flags.Set(ShaderFlag::OnChipGeometry, (desc_.flags & kOnChipGeometryOption) != 0);
    request.hwInfo.flags.Set(ShaderFlag::FetchBefore16BitInterpolation, FetchesBefore16BitInterpolation(device_));
    return true;
}

bool HwlVertexShader::FinishCompile(HwlCompileRequest& request) {
    if (!HwlShaderObject::FinishCompile(request)) {
        return false;
    }
    // Follows what the compiled code reports, not the option that was asked for: a compile told
    // about the primitive id that does not use it leaves the register at 0.
    primitiveIdWord_ = Output().usesPrimitiveId ? 1 : 0;
    return true;
}

// Computed anew on each call, because the answer depends on the fetch program that the device
// holds at that moment. Caching it would leave too few registers after a switch to a larger fetch
// program; EmitRsrc1 exists to write the new value.
uint32_t HwlVertexShader::ComputeRsrc1() const {
    const sc::ScCompileOutput& out = Output();
    uint32_t vectors = out.totalVectorRegisters;
    uint32_t scalars = out.totalScalarRegisters;
    uint32_t components = out.vertex.inputComponentCount;
    // The fetch program runs in the shader's registers: the wave gets as many as either of them uses, and the
    // hardware loads every input register that the program reads.
    const HwlShaderState* state = device_.ShaderState();
    // The state may be absent, and the current fetch program may belong to another vertex shader.
    // In both cases the compiled counts stand alone.
    const HwlFetchProgram* fetch = state ? state->FetchProgram() : nullptr;
    if (fetch && &fetch->Shader() == this) {
        const HwlFetchCodeInfo& linkage = fetch->Info();
        // The high-water marks are the numbers of the highest registers used, hence the added one:
        // a shader that uses 6 vector registers with a fetch program that reaches register 9 needs
        // max(6, 10) = 10.
        vectors = std::max(vectors, linkage.vectorHighWater + 1);
        scalars = std::max(scalars, linkage.scalarHighWater + 1);
        components = std::max(components, linkage.maxInputVgpr);
    }
    // The qualifier is needed: inside the class, the plain name finds this method and hides the
    // free function that packs the word.
    const uint32_t word = yub::ComputeRsrc1({vectors, scalars, out.floatMode, out.ieeeMode});
    return word | rsrc1::kExtraInputComponents(components) |
           rsrc1::kVertexCapability(device_.ChipSettings().vertexProgramWordCapability);
}

// Starts from the scratch bit and the user-data count of the compiled program word and adds what
// the variant implies. With 8 user registers and no scratch, an export variant gives 11 with
// off-chip tessellation and 9 without.
uint32_t HwlVertexShader::CountInputWords() const {
    using namespace sc::program_word;
    const uint32_t w = Output().programWord;
    const uint32_t base = uint32_t{kScratch.Get(w)} + kUserSgprs.Get(w);
    const bool offchip = kOffchipTessellation.Get(w);
    switch (variant_) {
    case Variant::Export: return base + (offchip ? 3 : 1);
    case Variant::Local: return base;
    default: {
        const bool streams = kStreams.Get(w);
        const uint32_t flags =
            uint32_t{offchip} + static_cast<uint32_t>(std::popcount(kStreamOutBuffers.Get(w))) + uint32_t{streams};
        // The last word is shared: it is added once, whether off-chip tessellation, streaming or
        // both call for it. Streaming to two buffers without off-chip tessellation adds 2 + 1 + 1
        // = 4 words to the base.
        return base + flags + (offchip || streams ? 1 : 0);
    }
    }
}

// The plain variant owns the output registers of the hardware vertex stage and writes them all.
// The export and local variants write their first resource word and address and leave the output
// registers to whichever shader occupies that stage, such as a geometry shader's copy shader.
void HwlVertexShader::Emit(HwlCmdBuf& buffer) const {
    const VertexVariantRow& row = RowOf(ToUnderlying(variant_));
    const sc::ScVertexOutput& vertex = Output().vertex;
    if (variant_ == Variant::Plain) {
        buffer.Reserve(kPlainVertexRoom, 1);
        buffer.WriteShaderReg(packets::kVertexStage.programWords, ComputeRsrc1());
        buffer.WriteShaderReg(packets::kVertexStage.programWords + 1, Rsrc2());
        buffer.WriteContextReg(packets::kVertexOutputConfig, vertex.outputConfigWord);
        buffer.WriteContextReg(packets::kClipControl, vertex.clipControlWord);
        buffer.WriteContextReg(packets::kPrimitiveIdEnable, primitiveIdWord_);
        buffer.WriteContextReg(packets::kStreamOutConfig, vertex.streamOutConfigWord);
        buffer.WriteContextReg(packets::kVertexPositionFormat, vertex.positionFormatWord);
    } else {
        buffer.Reserve(kProgramWordAndAddressRoom, 1);
        buffer.WriteShaderReg(row.registers.programWords, ComputeRsrc1());
    }
    AddCodeRef(buffer, Code(), row.codeKind);
    WriteCodeAddress(buffer, row.registers.programAddress, Code());
    EmitConstantTable();
}

// Touches one register and leaves the code address and output state as they are, so it relies on
// an earlier Emit of the same object for the rest.
void HwlVertexShader::EmitRsrc1(HwlCmdBuf& buffer) const {
    buffer.Reserve(packets::kRegisterPacketDwords, 1);
    buffer.WriteShaderReg(RowOf(ToUnderlying(variant_)).registers.programWords, ComputeRsrc1());
}

// Returns null without a stage, without memory or when creation fails; in the last case the unique
// pointer destroys the half-made object. On success the caller takes over ownership.
HwlShaderObject* CreateVertexShaderObject(const HwlShaderCreateDesc& desc, HwlShaderObject* source, uint32_t flags) {
    if (!desc.stage) {
        return nullptr;
    }
    UniquePtr<HwlVertexShader> object = New<HwlVertexShader>(desc.Device(), desc);
    if (!object || !object->Create(desc.stage->Request(), source, (flags & kCreateAsync) != 0)) {
        return nullptr;
    }
    return object.release();
}

HwlGeometryShader::HwlGeometryShader(HwlDevice& device, const HwlShaderCreateDesc& desc)
    : HwlShaderObject(device, *desc.stage, HwStage::Geometry, packets::kGeometryStage.userData), desc_(desc) {}

HwlGeometryShader::~HwlGeometryShader() = default;

// Smaller maxima get larger field values, and each limit belongs to the smaller class: 128 gives
// 3, 129 gives 2, 512 gives 1 and 513 gives 0.
uint32_t HwlGeometryShader::CutModeOf(uint32_t m) {
    return m <= 128 ? 3 : m <= 256 ? 2 : m <= 512 ? 1 : 0;
}

// The on-chip ring takes precedence, so the chip's geometry option matters only when the ring is
// off the chip.
uint32_t HwlGeometryShader::ModeOf(bool onChip, const HwlSettingsBlock& chip, uint32_t maxOutputVertices) {
    uint32_t mode = kModeBase;
    if (onChip) {
        mode = kModeOnChip;
    } else if (!chip.geometryOption) {
        mode = packets::kGeometryModePlain;
    }
    // The override is stored one higher than the field so that 0 can mean "not set": an override
    // of 1 forces cut mode 0, and 4 forces 3. Without it, 200 output vertices give cut mode 2.
    const uint32_t cut =
        chip.geometryCutModeOverride != 0 ? chip.geometryCutModeOverride - 1 : CutModeOf(maxOutputVertices);
    kCutMode.Set(mode, cut);
    return mode;
}

bool HwlGeometryShader::CreateFromStage(const HwlCompileRequest& request, HwlShaderObject* source, bool async) {
    // On this path FinishCompile does not run for the object, so its resource words and mode stay
    // 0 and it holds no copy code. A stage that has neither code nor declaration still goes
    // through Create.
    if (stage_.Code().Empty() && stage_.StreamOut()) {
        return true;
    }
    return Create(request, source, async);
}

bool HwlGeometryShader::PrepareCompile(HwlCompileRequest& request) {
    if (!HwlShaderObject::PrepareCompile(request)) {
        return false;
    }
    if (const HwlStreamOutDecl* declaration = stage_.StreamOut()) {
        FillStreamOutDecl(*declaration, request.hwInfo);
    }
    // The variant is a set of option bits here, not an index as in the vertex shader. The bit is
    // kept because FinishCompile needs it for the mode word, which must agree with the flag given
    // to the compiler.
    onChip_ = desc_.variant & kOnChipOption;
    request.hwInfo.flags.Set(ShaderFlag::ChipGeometryOption, device_.ChipSettings().geometryOption);
    request.hwInfo.flags.Set(ShaderFlag::OnChipGeometry, onChip_);
    request.hwInfo.flags.Set(ShaderFlag::FetchBefore16BitInterpolation, FetchesBefore16BitInterpolation(device_));
    return true;
}

bool HwlGeometryShader::FinishCompile(HwlCompileRequest& request) {
    if (!HwlShaderObject::FinishCompile(request)) {
        return false;
    }
    request.geometryOutputWords = {};
    const sc::ScCompileOutput& out = Output();
    const sc::ScCopyShader& copy = out.geometry.copyShader;
    // The compile yields two programs with separate register counts and float modes, so each gets
    // its own resource word. Mixing them up would size one wave by the other's needs.
    copyRsrc1_ = ComputeRsrc1({copy.totalVectorRegisters, copy.totalScalarRegisters, copy.floatMode, copy.ieeeMode});
    gsRsrc1_ = ComputeRsrc1({out.totalVectorRegisters, out.totalScalarRegisters, out.floatMode, out.ieeeMode});
    gsMode_ = ModeOf(onChip_, device_.ChipSettings(), out.geometry.maxOutputVertices);
    // The copy shader's code is stored last, and a failure there fails the whole creation, since
    // Emit refers to both programs.
    return StoreCode(CopyShaderBlock(), copyCode_);
}

// Programs two hardware stages at once: the geometry stage with the main program and the vertex
// stage with the copy shader. The clip, position and stream-output words come from the copy
// shader. A plain vertex shader emitted afterwards would overwrite the vertex-stage half.
void HwlGeometryShader::Emit(HwlCmdBuf& buffer) const {
    const sc::ScCompileOutput& out = Output();
    const sc::ScGeometryOutput& gs = out.geometry;
    const sc::ScCopyShader& copy = gs.copyShader;
    buffer.Reserve(kGeometryRoom, 2);
    buffer.WriteContextReg(packets::kGeometryMaxVertices, gs.maxOutputVertices);
    buffer.WriteContextReg(packets::kGeometryOutputPrimitive, gs.outputPrimitiveWord);
    buffer.WriteContextReg(packets::kGeometryInstances, gs.instanceCountWord);
    buffer.WriteContextReg(packets::kGeometryMode, gsMode_);
    for (uint32_t stream = 0; stream < sc::kStreamCount; ++stream) {
        buffer.WriteContextReg(packets::kGeometryStreamItemSizes + stream, gs.streamItemSizes[stream]);
    }
    buffer.WriteContextReg(packets::kVertexOutputConfig, copy.vertex.outputConfigWord);
    buffer.WriteContextReg(packets::kClipControl, copy.vertex.clipControlWord);
    buffer.WriteShaderReg(packets::kGeometryStage.programWords, gsRsrc1_);
    buffer.WriteShaderReg(packets::kGeometryStage.programWords + 1, out.programWord);
    buffer.WriteContextReg(packets::kVertexPositionFormat, copy.vertex.positionFormatWord);
    buffer.WriteShaderReg(packets::kVertexStage.programWords, copyRsrc1_);
    buffer.WriteShaderReg(packets::kVertexStage.programWords + 1, copy.programWord);
    buffer.WriteContextReg(packets::kStreamOutConfig, copy.vertex.streamOutConfigWord);
    AddCodeRef(buffer, Code(), kGeometryCodeKind);
    AddCodeRef(buffer, copyCode_.get(), kVertexCodeKind);
    // Both low words first, then both high words.
    WriteCodeAddressLow(buffer, packets::kGeometryStage.programAddress, Code());
    WriteCodeAddressLow(buffer, packets::kVertexStage.programAddress, copyCode_.get());
    WriteCodeAddressHigh(buffer, packets::kGeometryStage.programAddress, Code());
    WriteCodeAddressHigh(buffer, packets::kVertexStage.programAddress, copyCode_.get());
    EmitConstantTable();
}

// Static, since no geometry shader need exist to turn the stage off. The vertex-stage registers
// that the copy shader used are left for the next shader of that stage to write.
void HwlGeometryShader::EmitDisable(HwlCmdBuf& buffer) {
    buffer.Reserve(kGeometryDisableRoom, 0);
    buffer.WriteContextReg(packets::kGeometryMode, 0);
}

// A stage without the ring's entry reads no size, so nothing is written for it.
void HwlGeometryShader::EmitRingItemSize(HwlCmdBuf& buffer, uint32_t dwords) const {
    const uint32_t geometrySlot = FindUserDataSlot(static_cast<sc::UserDataKind>(kRingItemSizeKind));
    uint32_t copySlot = kNoUserDataSlot;
    // The copy shader has its own user-data layout, separate from the one that FindUserDataSlot
    // searches, so its slot is looked up by hand; the first match counts.
    for (const sc::UserDataEntry& entry : Output().geometry.copyShader.userData) {
        if (ToUnderlying(entry.kind) == kRingItemSizeKind) {
            copySlot = entry.offset;
            break;
        }
    }
    if (geometrySlot != kNoUserDataSlot) {
        // The size arrives in dwords and is written in bytes: 12 becomes 48. The two stages are
        // tested separately, as either may lack the entry.
        buffer.WriteShaderReg(packets::kGeometryStage.userData + geometrySlot, dwords * 4);
    }
    if (copySlot != kNoUserDataSlot) {
        buffer.WriteShaderReg(packets::kVertexStage.userData + copySlot, dwords * 4);
    }
}

HwlShaderObject* CreateGeometryShaderObject(const HwlShaderCreateDesc& desc, HwlShaderObject* source, uint32_t flags) {
    if (!desc.stage) {
        return nullptr;
    }
    UniquePtr<HwlGeometryShader> object = New<HwlGeometryShader>(desc.Device(), desc);
    if (!object || !object->CreateFromStage(desc.stage->Request(), source, (flags & kCreateAsync) != 0)) {
        return nullptr;
    }
    return object.release();
}

// The form test is repeated for the stage, the registers and form_, and the three must agree: any
// variant other than Export means the vertex form in each.
HwlDomainShader::HwlDomainShader(HwlDevice& device, const HwlShaderCreateDesc& desc)
    : HwlShaderObject(
          device, *desc.stage, desc.variant == ToUnderlying(Form::Export) ? HwStage::Export : HwStage::Vertex,
          desc.variant == ToUnderlying(Form::Export) ? packets::kExportStage.userData : packets::kVertexStage.userData),
      desc_(desc),
      form_(desc.variant == ToUnderlying(Form::Export) ? Form::Export : Form::Vertex) {
    // Like the hull stage, the domain stage reads its declared constants from the tessellation stages' own slot.
    constantTableSlot_ = device.ChipSettings().tessellationConstantSlot;
}

HwlDomainShader::~HwlDomainShader() = default;

bool HwlDomainShader::PrepareCompile(HwlCompileRequest& request) {
    if (!HwlShaderObject::PrepareCompile(request)) {
        return false;
    }
    DeclareStreamOut(desc_, request.hwInfo);
    request.hwInfo.flags.Set(ShaderFlag::OnChipGeometry, (desc_.flags & kOnChipOption) != 0);
    // Ahead of a geometry stage, or where this stage streams out, the hull compile leaves the null-wave workaround
    // out, and so must this one: the two must agree, as the guard that the workaround builds here reads a word that
    // only the hull stage's keeps.
    if (form_ == Form::Export || StreamsOut(desc_)) {
        LeaveOutNullWaveWorkaround(request);
    }
    return true;
}

bool HwlDomainShader::FinishCompile(HwlCompileRequest& request) {
    if (!HwlShaderObject::FinishCompile(request)) {
        return false;
    }
    // Must come before FillResourceWords, which adds the large-scratch bit to this word; in the
    // opposite order the assignment would wipe that bit out.
    outputConfig_ = Output().vertex.outputConfigWord;
    FillResourceWords();
    return true;
}

void HwlDomainShader::FillPipelineRecord(PipelineRecord& record) const {
    record.stageKind = ToUnderlying(StageKind());
    using Mode = HwlShaderState::TessellationMode;
    using R = PipelineRecord;
    const uint32_t options = desc_.flags;
    const auto mode = static_cast<Mode>(shader_key::kDomainMode.Get(options));
    // Bit 0 is copied through unchanged, while the other bits are translated. The two mode bits
    // exclude each other, since they test one field. Option bit 0 with mode OffChip gives 1 | 2 =
    // 3, and 0x803 on a chip that also needs the early fetch.
    record.flags = (options & R::kFirstOption) | (mode == Mode::OffChip ? R::kOffChipTessellation : 0) |
                   (mode == Mode::OffChipOnly ? R::kOffChipOnlyTessellation : 0) |
                   ((options & shader_key::kDomainOffchipFactors) != 0 ? R::kOffChipFactors : 0) |
                   (FetchesBefore16BitInterpolation(device_) ? R::kFetchBefore16BitInterpolation : 0);
}

// Unlike the vertex shader's word, this one depends on the compile alone, so it is computed once
// and kept. A repeated call is harmless: the resource word is assigned afresh and the scratch bit
// is merely set again.
void HwlDomainShader::FillResourceWords() {
    const sc::ScCompileOutput& out = Output();
    rsrc1_ = rsrc1::kVectorGranules(sc::resource_word::VgprGranulesLessOne(out.totalVectorRegisters)) |
             rsrc1::kScalarGranules(sc::resource_word::SgprGranulesLessOne(out.totalScalarRegisters)) |
             rsrc1::kFloatMode(out.floatMode) | rsrc1::kAlwaysSet(true) | rsrc1::kIeee(out.ieeeMode) |
             rsrc1::kExtraInputComponents(out.vertex.inputComponentCount);
    if (NeedsLargeScratch()) {
        outputConfig_ |= packets::kOutputConfigLargeScratch(true);
    }
}

void HwlDomainShader::Emit(HwlCmdBuf& buffer) const {
    // A domain stage without code leaves no table of an earlier one bound.
    if (!HasCode()) {
        UnbindConstantTable();
        // Returns before any register write, so the stage's registers keep whatever they held.
        return;
    }
    const sc::ScVertexOutput& vertex = Output().vertex;
    // The vertex form is the last stage before rasterization and so sets the output, clip,
    // position and stream-output words too. The export form feeds a geometry stage, whose copy
    // shader supplies those.
    if (form_ == Form::Vertex) {
        buffer.Reserve(kDomainVertexRoom, 1);
        buffer.WriteShaderReg(packets::kVertexStage.programWords, rsrc1_);
        buffer.WriteShaderReg(packets::kVertexStage.programWords + 1, Output().programWord);
        buffer.WriteContextReg(packets::kVertexOutputConfig, outputConfig_);
        buffer.WriteContextReg(packets::kClipControl, vertex.clipControlWord);
        buffer.WriteContextReg(packets::kVertexPositionFormat, vertex.positionFormatWord);
        buffer.WriteContextReg(packets::kStreamOutConfig, vertex.streamOutConfigWord);
        AddCodeRef(buffer, Code(), kVertexCodeKind);
        WriteCodeAddress(buffer, packets::kVertexStage.programAddress, Code());
    } else {
        buffer.Reserve(kProgramWordAndAddressRoom, 1);
        buffer.WriteShaderReg(packets::kExportStage.programWords, rsrc1_);
        AddCodeRef(buffer, Code(), kExportCodeKind);
        WriteCodeAddress(buffer, packets::kExportStage.programAddress, Code());
    }
    EmitConstantTable();
}

HwlShaderObject* CreateDomainShaderObject(const HwlShaderCreateDesc& desc, HwlShaderObject* source, uint32_t flags) {
    if (!desc.stage) {
        return nullptr;
    }
    UniquePtr<HwlDomainShader> object = New<HwlDomainShader>(desc.Device(), desc);
    if (!object || !object->Create(desc.stage->Request(), source, (flags & kCreateAsync) != 0)) {
        return nullptr;
    }
    return object.release();
}

}  // namespace yub
