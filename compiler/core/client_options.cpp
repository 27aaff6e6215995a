// What the client's switches do to the options of a compile.

#include "compiler/include/client_options.h"

#include <array>
#include <bit>

#include "compiler/core/option_set.h"

namespace yub::sc {
namespace {

// The underlying bool matches the use in ResolveClientOptions, where comparing with Enables gives
// the value that the option is set to.
enum Action : bool { Disables, Enables };

// One row ties one switch to one option. A switch with several effects has several rows, as
// SCOption_TEST_MODE_0 has six, and several switches may drive the same option, as five do for
// ConvertIfsToSelects. A switch without a row changes no option through this table; SCOption_C0 to
// SCOption_C4, for instance, only count towards the level.
struct Effect {
    ScOption clientOption;
    Action action;
    Option option;
};

// In bit order: where two switches meet, the later one wins.
constexpr Effect kEffects[] = {
    {SCOption_VORN_SETGRAD_WHOLE_QUAD, Enables, Option::SetGradientsWholeQuad},
    {SCOption_VORN_SAMPLEG_EXPAND, Enables, Option::ExpandGradientSamples},
    {SCOption_VORN_ARRAY_SAMPLE_FIXUP, Enables, Option::ArraySampleFixup},
    {SCOption_VORN_SAMPLEG_CUBEMAP_GRAD, Enables, Option::CubeMapGradients},
    {SCOption_VS_PRESERVE_VERTEX_INPUTS, Enables, Option::PreserveVertexInputs},
    {SCOption_REGISTER_SPILLING, Enables, Option::RegisterSpilling},
    {SCOption_NO_IF_CONVERSION, Disables, Option::ConvertIfsToSelects},
    {SCOption_IF_CONVERSION_GUARANTEE, Enables, Option::ConvertIfsToSelects},
    {SCOption_IF_CONVERSION_HEURISTIC, Enables, Option::ConvertIfsToSelects},
    {SCOption_IF_CONVERSION_HEURISTIC_OGL, Enables, Option::ConvertIfsToSelects},
    {SCOption_IF_CONVERSION_ALWAYS, Enables, Option::ConvertIfsToSelects},
    {SCOption_VORN_KCACHE_DISABLE, Disables, Option::UseConstantCache},
    {SCOption_FLOAT_DO_NOT_DIST, Disables, Option::DistributeMultiplies},
    {SCOption_FLOAT_DO_NOT_REASSOC, Disables, Option::SplitToFillSlots},
    {SCOption_FLOAT_DO_NOT_REASSOC, Disables, Option::RegroupOperations},
    {SCOption_TEST_MODE_0, Disables, Option::SimplifyAlgebra},
    {SCOption_TEST_MODE_0, Disables, Option::FoldDoubleAdds},
    {SCOption_TEST_MODE_0, Disables, Option::PushScalesDown},
    {SCOption_TEST_MODE_0, Disables, Option::MergeTiedWrites},
    {SCOption_TEST_MODE_0, Disables, Option::FormDot3Add},
    {SCOption_TEST_MODE_0, Disables, Option::SplitToFillSlots},
    {SCOption_POSITION_EXPORT_LAST, Enables, Option::ExportPositionLast},
    {SCOption_BUG2931_WORKAROUND, Enables, Option::Bug2931Workaround},
    {SCOption_CONSTBUF_FETCH_THRU_TC, Enables, Option::FetchConstantsThroughTextureCache},
    {SCOption_REMAP_INT_REG, Enables, Option::RemapIntConstants},
    {SCOption_INIT_VS_INPUT, Enables, Option::InitVertexInputs},
    {SCOption_NO_MASK_ON_AUX_EXPORTS, Enables, Option::NoMaskOnAuxExports},
    {SCOption_BIAS_SCHEDULE_TO_MINIMIZE_REGS, Enables, Option::ScheduleForFewerRegisters},
    {SCOption_BIAS_SCHEDULE_TO_MINIMIZE_INSTS, Enables, Option::ScheduleForFewerInstructions},
    {SCOption_SCHEDULE_NO_REORDER, Disables, Option::ReorderInstructions},
    {SCOption_SCHEDULE_NO_LOCAL_ALLOC, Disables, Option::AssignRegistersInScheduler},
    {SCOption_SPLIT_INTO_SCALAR, Enables, Option::SplitIntoScalars},
    {SCOption_VORN_SCHED_NO_PRESPLIT, Disables, Option::PresplitForScheduler},
    {SCOption_MIN_REG_SCHEDULE, Disables, Option::ScheduleForMinimumRegisters},
    {SCOption_DECOMPOSE_DP, Enables, Option::DecomposeDotProducts},
    {SCOption_KEEP_CALLS, Disables, Option::InlineCalls},
    {SCOption_VORN_FETCH4_WORKAROUND_BUG6691, Enables, Option::Fetch4Workaround},
    {SCOption_VORN_GETLOD_WORKAROUND_BUG7039, Enables, Option::GetLodWorkaround},
    {SCOption_VORN_ERROR_ON_DOUBLE_MEMEXP, Enables, Option::RejectDoubleMemoryExport},
    {SCOption_TEXARRAY_WORKAROUND_BUG5026, Enables, Option::TextureArrayWorkaround},
    {SCOption_CUBEMAP_TO_CUBEMAPARRAY_BUG8330, Enables, Option::CubeMapAsCubeArray},
    {SCOption_USE_NONIEEE_OP, Enables, Option::AllowNonIeee},
    {SCOption_IGNORE_FETCH_IN_CF, Enables, Option::IgnoreFetchesInControlFlow},
    {SCOption_CS_FAST_SETUP, Enables, Option::ComputeFastSetup},
    {SCOption_CS_SLOW_SETUP, Enables, Option::ComputeSlowSetup},
    {SCOption_KESH_WRITE_ACK_WORKAROUND, Enables, Option::WriteAckWorkaround},
    {SCOption_SET_VPM_FOR_SCATTER, Enables, Option::ValidPixelModeForScatter},
    {SCOption_IGNORE_CONSERVATIVE_DEPTH_CLAMP, Enables, Option::IgnoreConservativeDepthClamp},
    {SCOption_KESH_MISC_SIDE_BUS_WORKAROUND_BUG12426, Enables, Option::MiscSideBusWorkaround},
    {SCOption_KESH_FILL_NOP_WITH_TRUNC0, Enables, Option::FillEmptySlotsWithTrunc},
    {SCOption_VORN_COS_HALF_PI_FORCE_ZERO, Enables, Option::CosHalfPiIsZero},
    {SCOption_KESH_ENABLE_3D_CS_LAUNCH, Enables, Option::Compute3dLaunch},
    {SCOption_LUMO_CLAMP_CONSTREGS_0_TO_7, Enables, Option::ClampFirstConstants},
    {SCOption_LUMO_EXPORT_RAT_MARK_WORKAROUND_BUG164460, Enables, Option::ExportRatMarkWorkaround},
    {SCOption_LUMO_BUFFER_UAV_BASE_OFFSET_WORKAROUND, Enables, Option::BufferUavBaseOffsetWorkaround},
    {SCOption_LUMO_GLOBAL_RETURN_BUFFER, Enables, Option::GlobalReturnBuffer},
    {SCOption_LUMO_A11_ACK_EXPERIMENT, Enables, Option::AckExperiment},
    {SCOption_LUMO_UAV_NONARRAY_FIXUP, Enables, Option::UavNonArrayFixup},
    {SCOption_VORNPLUS_DISABLE_MINIMIZE_CF_INSTS, Disables, Option::MinimiseControlFlowInstructions},
    {SCOption_LUMOXX_CF_ALU_STACK_ENTRY_WORKAROUND, Enables, Option::AluStackEntryWorkaround},
    {SCOption_KESH_ENABLE_UAV_BOUNDS_CHECK_IN_SHADER, Enables, Option::UavBoundsCheckInShader},
    {SCOption_LUMO_MULTISTREAM_PRIMCOUNT_WORKAROUND, Enables, Option::MultiStreamPrimitiveCountWorkaround},
    {SCOption_LUMO_SW_GRADIENT, Enables, Option::SoftwareGradients},
    {SCOption_LUMO_UAV_NONUAV_SYNC_WORKAROUND_BUG216513_1, Enables, Option::UavSyncWorkaround},
    {SCOption_LUMO_UAV_NONUAV_SYNC_WORKAROUND_BUG216513_2, Enables, Option::UavSyncLastInstructionWorkaround},
    {SCOption_FETCH4_USE_DX9_RULE, Enables, Option::Fetch4UsesLegacyRule},
    {SCOption_VORNKESH_SQ_CF_FETCH_FIFO_OVERFLOW_BUG151330, Enables, Option::FetchFifoOverflowWorkaround},
    {SCOption_LUMO_DYNAMIC_UAV_RESOURCE_MAPPING, Enables, Option::DynamicUavMapping},
    {SCOption_ARENA_UAVS_ALIAS, Enables, Option::ArenaUavsAlias},
    {SCOption_DASK_HS_BARRIER_WORKAROUND, Enables, Option::HullBarrierWorkaround},
    {SCOption_DASK_DUAL_VGT_PRIMID_WORKAROUND, Enables, Option::DualVgtPrimitiveIdWorkaround},
    {SCOption_LUMODASK_SINGLE_VGT_PRIMID_WORKAROUND, Enables, Option::SingleVgtPrimitiveIdWorkaround},
    {SCOption_LUMODASK_GS_PRIMID_WORKAROUND, Enables, Option::GeometryPrimitiveIdWorkaround},
    {SCOption_LUMO_UAV_EXTENDED_CACHING, Enables, Option::UavExtendedCaching},
    {SCOption_DASK_BRANCH_IN_NESTED_LOOPS_WORKAROUND_BUG281276, Enables, Option::NestedLoopBranchWorkaround},
    {SCOption_DASK_SIN_COS_FROM_TEXTURE, Enables, Option::SinCosFromTexture},
    {SCOption_DASK_DISABLE_LDS_BUG298501_WORKAROUND, Enables, Option::DisableLdsWorkaround},
    {SCOption_USE_FMA_FOR_MAD, Enables, Option::UseFmaForMad},
    {SCOption_FRACT_LUMODASKPERIN_BUG301460_WORKAROUND, Enables, Option::FractWorkaround},
    {SCOption_SCHEDULE_LOOKAHEAD_FOR_LDS, Enables, Option::LookAheadForLds},
    {SCOption_PERIN_BYTE_SHORT_WRITE_WORKAROUND_BUG317611, Enables, Option::ByteShortWriteWorkaround},
    {SCOption_DONT_COMPLAIN_ABOUT_UNDCLD_RESOURCES, Enables, Option::AllowUndeclaredResources},
    {SCOption_PERIN_SPI_NULL_WAVE_WORKAROUND_BUG335260, Enables, Option::NullWaveWorkaround},
    {SCOption_PERIN_ZEXP_BUG337892, Enables, Option::DepthExportWorkaround},
    {SCOption_LUMODASK_ALU_EXT_BARRIER_SET, Enables, Option::AluExtendedBarrier},
    {SCOption_PERIN_DISABLE_INDEXED_RESOURCE_TYPE_CHECK, Enables, Option::SkipIndexedResourceTypeCheck},
    {SCOption_PERIN_READLANE_SMRD_WORKAROUND_BUG343479, Enables, Option::ReadLaneScalarLoadWorkaround},
    {SCOption_PERIN_ANISO_CONTROL_FILTERING, Enables, Option::AnisotropyControlFiltering},
    {SCOption_IGNORE_UNBOUND_RESOURCE, Enables, Option::IgnoreUnboundResources},
    {SCOption_IGNORE_UNBOUND_RESOURCE, Enables, Option::FoldDsOffsets},
    {SCOption_PERIN_DS_OFFSET_FOLDING, Enables, Option::FoldDsOffsets},
    {SCOption_RELEASE_PATTERNS_MEMORY, Enables, Option::ReleasePatternsAfterUse},
    {SCOption_MINIMIZE_MEMORY, Disables, Option::Peephole},
    {SCOption_MINIMIZE_MEMORY, Disables, Option::ReorderInstructions},
    {SCOption_MINIMIZE_MEMORY, Disables, Option::CoalesceCopies},
    {SCOption_PERIN_BARRIER_WORKAROUND_BUG405404, Enables, Option::BarrierWorkaround},
    {SCOption_MORVENT_DBPATH_WAW_WORKAROUND, Enables, Option::WriteAfterWriteWorkaround},
    {SCOption_DASK_CBPATH_RATNORAT_WORKAROUND, Enables, Option::RatNoRatWorkaround},
    {SCOption_FORCE_CALL_FS, Enables, Option::ForceFetchShaderCall},
    {SCOption_LUMODASK_GWS_VALUE_WORKAROUND_BUG, Enables, Option::GwsValueWorkaround},
    {SCOption_PERIN_IFORK_BACKJUMP_WORKAROUND_BUG368004, Enables, Option::ForkBackJumpWorkaround},
    {SCOption_TAVIK_STORE_COALESCE_WORKAROUND_BUG452151, Enables, Option::StoreCoalesceWorkaround},
    {SCOption_PERINTAVIK_VCCZ_CLOBBER_WORKAROUND_BUG457939, Enables, Option::VccZeroClobberWorkaround},
    {SCOption_ZANT463396_RANGE_CHECK_FOR_VMEMOP, Enables, Option::RangeCheckVectorMemory},
    {SCOption_ZANT463071_RANGE_CHECK_FOR_SMRD, Enables, Option::RangeCheckScalarLoads},
    {SCOption_TAVIK_FLAT_SCRATCH_OOB_WORKAROUND_BUG379895, Enables, Option::FlatScratchBoundsWorkaround},
    {SCOption_DISABLE_PEEPHOLE_ON_SMALL_SHADERS, Enables, Option::SkipPeepholeOnSmallShaders},
    {SCOption_USE_LEGACY_LOG_EXP, Enables, Option::UseLegacyLogExp},
    {SCOption_USE_LEGACY_LOG_EXP, Enables, Option::FractRoundsTowardZero},
    {SCOption_USE_LEGACY_LOG_EXP, Enables, Option::UseBufferForComputeGlobals},
    {SCOption_FORCE_FRACT_RTZ, Enables, Option::FractRoundsTowardZero},
    {SCOption_FORCE_FRACT_RTZ, Enables, Option::UseBufferForComputeGlobals},
    {SCOption_USE_BUFFER_FOR_COMPUTE_GLOBAL, Enables, Option::UseBufferForComputeGlobals},
    {SCOption_COMPUTE_INLINE_ALL, Enables, Option::InlineAllInCompute},
    {SCOption_PERIN_GS_MAX_EMIT_VERTEX_CONTROL, Enables, Option::LimitEmittedVertices},
    {SCOption_DISABLE_LOOP_UNROLLING, Disables, Option::UnrollLoopsBeforeSsa},
    {SCOption_DISABLE_LOOP_UNROLLING, Disables, Option::FindCountedLoops},
    {SCOption_DISABLE_LOOP_UNROLLING, Disables, Option::UnrollLoops},
    {SCOption_PERIN_ENABLE_DYNAMIC_REFERENCED_CB, Enables, Option::DynamicConstantBuffers},
    {SCOption_ZANT484126_VINTERP_READLANE_DEPENDENCY, Enables, Option::InterpolationReadLaneWorkaround},
    {SCOption_SELECTIVE_INLINE, Enables, Option::InlineSelectively},
    {SCOption_TAVIK_FORCE_FLAT_64, Enables, Option::ForceFlat64},
    {SCOption_DISABLE_SCRATCH_TO_ARRAY, Disables, Option::PromoteScratchArrays},
    {SCOption_DISABLE_REMAP_MRTS, Enables, Option::KeepRenderTargetNumbers},
    {SCOption_PERIN_FETCH4_DX9_NO_OUTPUT_SWIZZLE, Enables, Option::Fetch4WithoutOutputSwizzle},
    {SCOption_ZANT507363_SGPR_COUNTER_SRC1_FORWARDING, Enables, Option::ScalarForwardingWorkaround},
    {SCOption_PERIN_USE_MUBUF_FOR_RAW_BUFFERS, Enables, Option::UntypedRawBufferAccess},
    {SCOption_WEXA_ZANT523206_SMEM_RANGE_CHECK, Enables, Option::RangeCheckScalarMemory},
    {SCOption_TAVIK_LDSMEM_FENCE_CHICKEN_BIT, Enables, Option::WaitAtLdsFences},
    {SCOption_ENABLE_INTEGER_EXCEPTION_FOR_DIVIDE, Enables, Option::IntegerDivideExceptions},
    {SCOption_CAN_REMOVE_F32_F16_F32, Enables, Option::RemoveHalfRoundTrips},
    {SCOption_SAMPLEC_FULL_DMASK, Enables, Option::SampleCompareFullMask},
    {SCOption_AVOID_LDS_BANK_CONFLICT_ONCHIP_GS, Enables, Option::AvoidGeometryBankConflicts},
    {SCOption_AVOID_LDS_BANK_CONFLICT_ONCHIP_TESS, Enables, Option::AvoidTessellationBankConflicts},
    {SCOption_UNDEF_ZERO, Enables, Option::UndefinedIsZero},
    {SCOption_WEXA_DISABLE_REGISTER_PACKING, Disables, Option::PackSubDwordRegisters},
    {SCOption_WEXA_DISABLE_PACKED_MATH, Disables, Option::PackedMath},
    {SCOption_WEXA_ENABLE_XNACK, Enables, Option::ReplayableMemoryAccess},
    {SCOption_PRE_PERIN_DISABLE_MRT_EXPORT_BURST, Disables, Option::MergeColourExports},
    {SCOption_LIVENESS_BASED_INSTRUCTION_SCHEDULING, Enables, Option::ScheduleByLiveness},
    {SCOption_ALLOW_RE_Z, Enables, Option::AllowReZ},
    {SCOption_DISABLE_MERGE_MEMORY, Disables, Option::MergeMemoryAccesses},
    {SCOption_WEXA_FLUSH_F16_DENORMS, Disables, Option::KeepF16Denormals},
    {SCOption_PERIN_ENABLE_CALL_STACK, Enables, Option::CallStack},
    {SCOption_LATE_POSITION_EXPORT, Enables, Option::LatePositionExport},
    {SCOption_HS_OFFCHIP_COPY_INTERLEAVE, Enables, Option::HullCopyInterleaved},
    {SCOption_HS_OFFCHIP_COPY_BY_ELEMENT, Enables, Option::HullCopyByElement},
    {SCOption_HS_OFFCHIP_COPY_BY_MULTI_ELEMENTS, Enables, Option::HullCopyByMultipleElements},
    {SCOption_WEXA_EXPORT_D16, Enables, Option::ExportD16},
    {SCOption_POST_RA_INSTRUCTION_SCHEDULING, Enables, Option::ScheduleAfterAllocation},
    {SCOption_HS_OFFCHIP_COPY_FULL_WAVE, Enables, Option::HullCopyFullWave},
    {SCOption_GORM_ENABLE_F16_OVERFLOW_CLAMP, Enables, Option::ClampF16Overflow},
    {SCOption_WEXA_ZANT502672_SGPR_WRAP, Enables, Option::ScalarRegisterWrapWorkaround},
    {SCOption_PERIN_SGPR_TRAP_REGISTERS, Enables, Option::ReserveTrapRegisters},
    {SCOption_WEXA_RELAXED_MULTIPLY_ZERO, Enables, Option::RelaxedMultiplyByZero},
    {SCOption_WEXA_DISABLE_INPUTOUTPUT_D16_PACKING, Enables, Option::NoD16InterfacePacking},
    {SCOption_HS_OFFCHIP_COPY_ALL_AT_END, Enables, Option::HullCopyAllAtEnd},
    {SCOption_HS_NO_PASS_THROUGH_OGL, Enables, Option::HullNoPassThrough},
    {SCOption_SCHEDULE_EXPORTS, Enables, Option::ScheduleExports},
    {SCOption_ENABLE_REFACTORING, Enables, Option::EnableRefactoring},
    {SCOption_UNPATCHABLE_EXPORTS, Enables, Option::UnpatchableExports},
    {SCOption_COMPUTE_WAITCNT_AFTER_RELEASE, Enables, Option::WaitAfterRelease},
    {SCOption_SUPPRESS_PIREDUCE_F16, Enables, Option::SkipF16AngleReduction},
    {SCOption_SUPPRESS_PIREDUCE_F32, Enables, Option::SkipF32AngleReduction},
    {SCOption_DISPATCH_DRAW, Enables, Option::DispatchDraw},
};

// Compares each row with the one before it. Equal neighbours pass, since the rows of one switch
// stand together; only a step down to a lower switch fails. Starting at 1 keeps i - 1 within the
// table.
consteval bool EffectsInBitOrder() {
    for (size_t i = 1; i < std::size(kEffects); ++i) {
        if (kEffects[i - 1].clientOption > kEffects[i].clientOption) {
            return false;
        }
    }
    return true;
}
// A row put in the wrong place stops the build here, because kEffectsFrom would otherwise be wrong
// without notice. With rows for switches 5, 3 and 7, the walk below would stay at row 0 up to
// switch 5 and then pass both 5 and 3 on the way to switch 6. Switch 3 would get an empty range,
// and its row would be applied whenever switch 5 is on.
static_assert(EffectsInBitOrder());

// By switch: where its effects begin in kEffects; they end where those of the next switch begin.
constexpr auto kEffectsFrom = [] {
    // One entry more than there are switches, so that the range of the last switch also has an end
    // and reading entry option + 1 stays in bounds. With rows for switches 2, 2 and 5, entries 0
    // to 2 hold 0, entries 3 to 5 hold 2, and entry 6 holds 3: switch 2 owns rows 0 and 1, switch
    // 3 owns none, and switch 5 owns row 2.
    std::array<uint16_t, kClientOptionCount + 1> from{};
    size_t e = 0;
    for (uint32_t option = 0; option <= kClientOptionCount; ++option) {
        // `e` is not reset between switches, so each row is passed at most once; this works only
        // because the rows are sorted. The size is tested first, so that no row is read past the
        // end once they are used up. From then on, the remaining switches get the table's size as
        // both start and end, which is an empty range.
        while (e < std::size(kEffects) && kEffects[e].clientOption < option) {
            ++e;
        }
        // A row index has to fit in 16 bits, which holds as long as the table has no more than
        // 65535 rows.
        from[option] = static_cast<uint16_t>(e);
    }
    return from;
}();

// Kept apart from Effect, because an effect can only turn an option on or off, while a request
// picks one of several modes.
struct IfConversionRequest {
    ScOption clientOption;
    IfConversionMode mode;
};

// The order of the rows decides between requests made together: ResolveClientOptions goes through
// all of them without stopping, so the last one that is on sets the mode. With both
// SCOption_IF_CONVERSION_HEURISTIC and SCOption_IF_CONVERSION_ALWAYS on, the mode is first
// Heuristic and ends as Always. The rows follow the same order as the matching ones in kEffects.
constexpr IfConversionRequest kIfConversionRequests[] = {
    {SCOption_NO_IF_CONVERSION, IfConversionMode::Guaranteed},
    {SCOption_IF_CONVERSION_GUARANTEE, IfConversionMode::Guaranteed},
    {SCOption_IF_CONVERSION_HEURISTIC, IfConversionMode::Heuristic},
    {SCOption_IF_CONVERSION_HEURISTIC_OGL, IfConversionMode::HeuristicOgl},
    {SCOption_IF_CONVERSION_ALWAYS, IfConversionMode::Always},
};

// Gives 0, 1 or 2. Any of SCOption_C2, SCOption_C3 and SCOption_C4 gives 2, whatever else is on,
// so C0 together with C3 is still level 2. The comparison of C0 with C1 is true when both are off
// or both are on, so asking for nothing and asking for both also end at 2.
uint32_t OptimisationLevel(const ScOptionBits& bits) {
    if (bits.Has(SCOption_C2) || bits.Has(SCOption_C3) || bits.Has(SCOption_C4) ||
        bits.Has(SCOption_C0) == bits.Has(SCOption_C1)) {
        return 2;
    }
    // Exactly one of C0 and C1 is on at this point, so testing one of them is enough.
    return bits.Has(SCOption_C0) ? 0 : 1;
}

}  // namespace

// The result points to a string literal, so it stays valid for the whole run and the caller must
// not free it. A value outside the range of switches gives null, which the caller has to expect.
const char* ScOptionName(ScOption option) {
// Turns each entry of the switch list into its own name as a string, with the comma that separates
// the array's elements. The macro is removed right after its one use, so that it does not leak
// into the rest of the code.
#define YUB_NAME(name) #name,
    // The array is indexed by the switch's value, so the list has to name the switches in rising
    // order from 0, without gaps. An entry out of place would shift the names of those around it.
    static constexpr const char* kNames[] = {YUB_CLIENT_OPTIONS(YUB_NAME)};
#undef YUB_NAME
    return option < kClientOptionCount ? kNames[option] : nullptr;
}

// Each step builds on the one before, so their order is part of the result. The level picks a
// starting set for the chip generation, `notByLevel` takes options out of it, and the client's
// switches then have the last word on single options. The mode of if conversion is settled last
// and apart from the set.
CompileOptions ResolveClientOptions(const ScOptionBits& bits, uint32_t generation, const OptionSet& notByLevel) {
    CompileOptions options;
    options.level = OptimisationLevel(bits);
    options.enabled = LevelOptions(options.level, generation);
    // Has to come before the switches are applied. An option listed in `notByLevel` is then only
    // kept from being turned on by the level, and a switch that enables it still brings it back.
    // Removed after the loop, it would be off whatever the client asked for.
    options.enabled.Remove(notByLevel);
    // The effects lie in bit order, so visiting the switches that are on in that order keeps the later one winning.
    for (uint32_t word = 0; word < bits.words.size(); ++word) {
        // Clearing the lowest set bit in each round visits only the switches that are on, from low
        // to high. A word of 20, binary 10100, gives bit 2, becomes 16, gives bit 4, becomes 0 and
        // ends the loop. A word of 0 is passed over at once, so countr_zero is never asked about
        // 0.
        for (uint32_t on = bits.words[word]; on != 0; on &= on - 1) {
            // Bit 3 of word 2 is switch 2 * 32 + 3 = 67.
            const uint32_t option = word * 32 + static_cast<uint32_t>(std::countr_zero(on));
            // Bits past the last switch have no entry in kEffectsFrom, so they must not reach the
            // lookup below. The bits still left in this word are higher, so leaving the inner loop
            // misses nothing. If another word follows, its first set bit ends that word's loop in
            // the same way.
            if (option >= kClientOptionCount) {
                break;
            }
            // The range is empty for a switch without rows, so nothing happens then. For
            // SCOption_USE_LEGACY_LOG_EXP it covers three rows, which turn on three options in
            // turn.
            for (uint32_t e = kEffectsFrom[option]; e < kEffectsFrom[option + 1]; ++e) {
                // The option is written in both cases, so a row overrides what the level or a
                // lower switch left there. With SCOption_NO_IF_CONVERSION and
                // SCOption_IF_CONVERSION_ALWAYS both on, ConvertIfsToSelects is first turned off
                // and then on again, and so ends on.
                options.enabled.Set(kEffects[e].option, kEffects[e].action == Enables);
            }
        }
    }
    // Only the mode is chosen here; whether ConvertIfsToSelects is on was already decided by the
    // level, `notByLevel` and the effects above. Without any of these switches, the mode keeps the
    // value that CompileOptions starts with.
    for (const IfConversionRequest& request : kIfConversionRequests) {
        if (bits.Has(request.clientOption)) {
            options.ifConversion = request.mode;
        }
    }
    return options;
}

}  // namespace yub::sc
