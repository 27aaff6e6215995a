/*
 * Holds the part of a shader's hardware interface that the stages share. Create picks the class
 * for the stage, the compiler's passes then record slots, bindings, scratch regions and register
 * counts in it, and Build writes them to the client's output. The stages' own Build functions call
 * this one first, because it places the user data and so settles the count of user registers that
 * Resources() reports. The statistics live in the client's output from the start and are raised in
 * place.
 */
#include "compiler/lower/layout/reg_layout.h"

#include "compiler/containers/keyed_multimap.h"
#include "compiler/core/compiler.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/target.h"
#include "support/align.h"

namespace yub::sc {
namespace {

// The rounding bits stay 0, and each denormal field is all ones or all zeros. Keeping only
// single-precision denormals gives 0x30, only the others 0xC0, and both 0xF0.
uint8_t InitialFloatMode(const ScCompiler& compiler) {
    constexpr BitField<4, 2> kSingleDenormals;
    constexpr BitField<6, 2> kOtherDenormals;
    constexpr uint32_t kKeep = 3;
    return static_cast<uint8_t>(kSingleDenormals(compiler.IsFlagOn(Option::KeepF32Denormals) ? kKeep : 0) |
                                kOtherDenormals(compiler.IsFlagOn(Option::KeepF64Denormals) ? kKeep : 0));
}

}  // namespace

ShaderRegLayout* ShaderRegLayout::Create(ScCompiler& compiler) {
    Arena& arena = compiler.GetFunctionArena();
    switch (compiler.Stage()) {
    case ShaderStage::Vertex: return arena.New<VertexRegLayout>(compiler);
    case ShaderStage::Pixel: return arena.New<PixelRegLayout>(compiler);
    case ShaderStage::Geometry: return arena.New<GeometryRegLayout>(compiler);
    case ShaderStage::Hull: return arena.New<HullRegLayout>(compiler);
    case ShaderStage::Domain: return arena.New<DomainRegLayout>(compiler);
    case ShaderStage::Compute: break;
    }
    return arena.New<ComputeRegLayout>(compiler);
}

ShaderRegLayout::ShaderRegLayout(ScCompiler& compiler)
    : stats(compiler.Output().stats),
      inputs(compiler.GetFunctionArena()),
      outputs(inputs.GetArena()),
      scratchRegions(inputs.GetArena()),
      instRecords(*KeyedMultimap::Create(inputs.GetArena())),
      debugTracker(*inputs.GetArena().New<ScDebugInfoTracker>(inputs.GetArena(), compiler.WantsDebugInfo())),
      floatMode(InitialFloatMode(compiler)),
      clampF16Overflow(compiler.IsFlagOn(Option::ClampF16Overflow)),
      compiler_(compiler),
      stage_(compiler.Stage()),
      userData_(inputs.GetArena()) {
    // The reference leads into the client's output, which may hold old values.
    // RaiseVectorRegisters and RaiseScalarRegisters only ever increase a count, so they must start
    // from zero.
    stats = {};
}

uint32_t ShaderRegLayout::ThreadsPerGroup() const {
    return compiler_.GetHwInfo().WaveSize();
}

bool ShaderRegLayout::IsDomainFeedingGeometry() const {
    return compiler_.Target().DomainFeedsGeometry();
}

bool ShaderRegLayout::TracksRegisterUsage() const {
    return compiler_.IsFlagOn(Option::DispatchDraw) && stage_ == ShaderStage::Vertex &&
           compiler_.Target().FeedsRasterizer();
}

bool ShaderRegLayout::IsFloatRewriteBlocked(const McInst& inst) const {
    const McVopInst* vop = inst.AsVectorAlu();
    // AllowNonIeee lifts the block for all instructions. Without it every instruction is blocked,
    // unless selectiveProtection is set; then only vector ALU instructions marked as precise are,
    // and all other kinds may be rewritten.
    return !compiler_.IsFlagOn(Option::AllowNonIeee) && (!selectiveProtection || (vop && vop->precise));
}

void ShaderRegLayout::DeclareInterfaceSlot(const InterfaceSlot& slot) {
    // The slots of a compute shader are dropped. maxOutputRegister follows outputs only, and its 0
    // can mean either register 0 or no output at all.
    if (stage_ == ShaderStage::Pixel) {
        inputs.PushBack(slot);
    } else if (stage_ != ShaderStage::Compute) {
        outputs.PushBack(slot);
        maxOutputRegister = std::max(maxOutputRegister, slot.reg);
    }
}

void ShaderRegLayout::AddUserDataEntry(const UserDataEntry& entry, bool listed) {
    const auto place = [](const UserDataEntry& of) { return std::pair(of.offset, of.Size()); };
    // Keeps the list sorted at each insertion, since BuildUserData reports the entries in list
    // order. An entry at register 4 of size 2 goes before one at register 4 of size 4, and equal
    // ones stay in the order they were added.
    const auto later = std::ranges::upper_bound(userData_, place(entry), {},
                                                [&](const PlacedBinding& binding) { return place(binding.entry); });
    userData_.InsertAt(static_cast<uint32_t>(later - userData_.begin()), {entry, listed});
}

uint32_t ShaderRegLayout::AddScratchRegion(uint32_t count, uint32_t unitsPerElement) {
    // ScratchEnd() is evaluated before the region is added, so each region starts where the one
    // before it ends. Regions of 16 x 4 and 8 x 1 dwords start at 0 and 64, and the end is then
    // 72.
    scratchRegions.PushBack({count, unitsPerElement, ScratchEnd()});
    return scratchRegions.Size() - 1;
}

void ShaderRegLayout::MarkUsedRegisters(uint32_t first, uint32_t count, bool scalar) {
    if (!TracksRegisterUsage()) {
        return;
    }
    for (uint32_t reg = first; reg < first + count; ++reg) {
        scalar ? registerReport.usedScalarRegisters.Set(reg) : registerReport.usedVectorRegisters.Set(reg);
    }
}

void ShaderRegLayout::Build(ScCompileOutput& out) {
    const ScClientHwInfo& client = compiler_.ClientHwInfo();
    out.code = code.data();
    out.codeExtra = ReservedAnswer();
    out.codeSize = static_cast<uint32_t>(code.size_bytes());
    out.constantData = constantData.data();
    out.constantDataSize = static_cast<uint32_t>(constantData.size_bytes());
    out.clientTag = client.clientTag;

    out.floatMode = floatMode;
    out.clampNanToZero = clampNanToZero;
    out.ieeeMode = ieeeMode;
    out.clampF16Overflow = clampF16Overflow;
    out.usesPrimitiveId = usesPrimitiveId;
    out.flatAddressesZeroUpper = flatAddressesZeroUpper;
    out.readsInputRegister = readsInputRegister;

    out.scratchWords = ScratchWords();
    out.unboundedStack = unboundedStack;
    out.ldsBytes = ldsBytes;
    out.scratchOffsetRegister = static_cast<uint16_t>(scratchOffsetRegister);
    out.scratchDescriptorRegister = static_cast<uint16_t>(scratchDescriptorRegister);
    // Also raises userRegisterCount, so a stage must not pack its Resources() before this has run.
    BuildUserData(out);

    out.totalVectorRegisters = TotalVectorRegisters();
    out.totalScalarRegisters = TotalScalarRegisters();
    out.reservedVectorRegisters = client.reservedVectorRegisters;
    out.reservedScalarRegisters = client.reservedScalarRegisters;
    out.asmVectorRegisters = asmVectorRegisters;
    out.asmScalarRegisters = asmScalarRegisters;

    out.usedUavs = usedUavs;
    // A UAV is read-only if it is used and never written: used 0b1110 and written 0b0100 give
    // 0b1010.
    std::ranges::transform(usedUavs.words, writtenUavs.words, out.readOnlyUavs.words.begin(),
                           [](uint32_t used, uint32_t written) { return used & ~written; });

    if (compiler_.WantsDebugInfo()) {
        out.debugBlob = debugObject;
        BuildScratchBlob(out.scratchBlob);
    }
    if (TracksRegisterUsage()) {
        // The copy comes first and the fields after it, because they replace what the copy brings
        // along. They repeat results from above, so this block must stay behind BuildUserData and
        // the scratch size.
        out.registerReport = registerReport;
        out.registerReport.scratchOffsetRegister = out.scratchOffsetRegister;
        out.registerReport.userData = out.userData;
        out.registerReport.scratchWords = out.scratchWords;
    }
}

uint32_t ShaderRegLayout::ScratchWords() const {
    const bool padded =
        compiler_.IsFlagOn(Option::FlatScratchBoundsWorkaround) && compiler_.GetHwInfo().UsesFlatScratch();
    // The padding is added before rounding: 10 dwords become 12 without it and 16 with it. An
    // empty scratch stays 0, but with padding it becomes 4, and Resources() then reports scratch
    // use.
    return AlignUp(ScratchEnd() + (padded ? 4u : 0u), 4u);
}

void ShaderRegLayout::BuildUserData(ScCompileOutput& out) {
    const ScClientHwInfo& client = compiler_.ClientHwInfo();
    const McFunc& func = compiler_.GetMcFunc();
    const auto cover = [&](const UserDataEntry& entry) {
        if (entry.TakesRegisters()) {
            // Offsets are register numbers, while the count starts at the first user-data
            // register. An entry of size 4 that begins 2 registers after it raises the count to 6.
            userRegisterCount = std::max(userRegisterCount, entry.offset + entry.Size() - McIsa::FirstUserDataSgpr());
        }
    };

    uint32_t count = func.userDataEntryCount;
    // When the function already has entries, they stand in the client's array and are only counted
    // here. Otherwise the placed bindings are written there; one that is not listed still takes
    // its registers but is not reported.
    if (count > 0) {
        std::ranges::for_each(client.userData.first(count), cover);
    } else {
        for (const auto& [entry, listed] : userData_) {
            cover(entry);
            if (!listed) {
                continue;
            }
            // Tested before each write, because the array belongs to the client and has a fixed
            // size.
            if (count == client.userData.size()) {
                compiler_.Abort(ScStatus::UserDataDoesNotFit);
            }
            client.userData[count++] = entry;
        }
    }
    out.userData = client.userData.first(count);
    out.tableEntries = client.tableEntries.first(func.memoryTableEntryCount);
}

void ShaderRegLayout::BuildScratchBlob(ScNamedBlob& blob) const {
    if (scratchRegions.Empty()) {
        return;
    }
    const uint32_t size = scratchRegions.Size() * uint32_t{sizeof(uint32_t)};
    // The size is reported even when the client gives no allocator, with a null data pointer.
    // Without regions the blob is left as it was.
    blob = {"scratch_offset", {nullptr, size}};

    const ScClientCallbacks& client = compiler_.Client();
    if (client.allocateDebugInfo) {
        void* offsets = client.allocateDebugInfo(client.handle, size, &blob.buffer);
        if (!offsets) {
            compiler_.OutOfMemory();
        }
        // The callback also gets the buffer to fill in, so the pointer is set after the call, to
        // the memory that it returned.
        blob.buffer.data = offsets;
        std::ranges::transform(scratchRegions, static_cast<uint32_t*>(offsets), &ScratchRegion::startOffset);
    }
}

ProgramResources ShaderRegLayout::Resources() const {
    return {.usesScratch = ScratchWords() > 0, .userSgprs = userRegisterCount};
}

uint32_t ShaderRegLayout::LdsUnits() const {
    // A partly used granule counts in full: with a shift of 9, 1000 bytes take 2 units of 512, and
    // 0 bytes take none.
    return DivideRoundingUp(ldsBytes, 1u << compiler_.GetHwInfo().LdsGranuleShift());
}

bool ShaderRegLayout::UsesOffchipTessellation() const {
    return compiler_.Target().OffchipMode() != TessOffchipMode::OnChip;
}

}  // namespace yub::sc
