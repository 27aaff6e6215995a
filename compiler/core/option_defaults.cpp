// Which chips support each option, from which optimisation level on it is enabled without being asked for, and which
// options switch on an optimisation pass, where that runs and whether it is built.

#include "compiler/core/option_set.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "support/bits.h"

namespace yub::sc {
namespace {

// Two tables describe the compiler's options: one gives the chips that support an option and the
// first level that enables it, the other ties an option to the optimisation pass it switches on.
// The first is turned into option sets, one by chip support and one by level, and neither
// calculation looks at the other's column, so a caller has to combine the two results. The second
// is handed out whole or searched by option or by name. Compile-time checks tie the tables to each
// other and to the option count, so an edit to one table often calls for an edit to the other.
enum FirstLevel : uint8_t { Level0, Level1, Level2, OnRequest };

// A bit for each chip generation.
using ChipMask = uint32_t;

// The generation is the bit index, so Chip(7) is 0x80. It has to stay below 32, the width of the
// mask: a larger shift is undefined, and in a constant such as the masks below it stops the build.
constexpr ChipMask Chip(unsigned generation) {
    return 1u << generation;
}

// Both ends are included, hence the `last + 1`. Chips(10, 12) takes the low 13 bits, 0x1FFF, and
// clears the low 10, 0x3FF, which leaves 0x1C00: bits 10, 11 and 12. With `first` at 0 nothing is
// cleared, so Chips(0, 12) is 0x1FFF.
constexpr ChipMask Chips(unsigned first, unsigned last) {
    return LowMask(last + 1) & ~LowMask(first);
}

// An option with this mask is absent from ChipOptions for every generation, yet its level still
// counts: LevelOptions enables it and a row above level 0 still needs its pass row.
constexpr ChipMask kNoChips = 0;
// This covers all 32 bits, including generations that no named group holds, such as 0, 8 and 9. It
// is therefore wider than kKnownChips, and exchanging one for the other in a row changes what
// those generations support.
constexpr ChipMask kAllChips = ~0u;
// The group is not one continuous range: 0x80 for generation 7 joined with 0x1C00 for 10 to 12
// gives 0x1C80. Generations 8 and 9 are left out.
constexpr ChipMask kLateVliwChips = Chip(7) | Chips(10, 12);
// Chips(1, 6) is 0x7E, so with the later group this comes to 0x1CFE. Generation 0 is not in it,
// which is why a row that is to cover generation 0 as well spells out its own range, as
// RebalanceChains does with Chips(0, 12).
constexpr ChipMask kVliwChips = Chips(1, 6) | kLateVliwChips;
// Bits 13 to 16, or 0x1E000. It shares no bit with kVliwChips, so a row can name either family
// without touching the other.
constexpr ChipMask kMachineChips = Chips(13, 16);
// The union is 0x1FCFE. A new generation above 16 would get the kAllChips options at once, but the
// options marked with this mask only after the group it belongs to has been widened.
constexpr ChipMask kKnownChips = kVliwChips | kMachineChips;

// The level and the chips are independent columns: LevelOptions reads the first, ChipOptions the
// second. Changing one never alters the result of the other.
struct OptionDefaults {
    // The key of the row and the index of the bit that both set-building functions write. Row
    // order does not matter to them, because they address the bit by this value and not by the
    // row's position.
    Option option;
    // The lowest level that enables the option, and higher levels keep it: a Level1 row is on at 1
    // and at 2 but off at 0. The enumerators are compared as the numbers 0 to 3, so their order is
    // part of the logic.
    FirstLevel level;
    // Support only: a set bit permits the option on that generation but does not switch it on. An
    // OnRequest row with kAllChips is supported everywhere and still stays off at levels 0 to 2.
    ChipMask chips;
};

// To read a row, take PackedMath with Level2 and Chips(15, 16): LevelOptions enables it from level
// 2 on whatever the generation, while ChipOptions reports it for 15 and 16 alone. Moving a row to
// Level1 or Level2 also demands an entry in kPassRows, or the build stops at the check that
// follows that table.
constexpr OptionDefaults kDefaults[] = {
    {Option::AllowNonIeee, OnRequest, kAllChips},
    {Option::UnrollLoopsBeforeSsa, Level2, kAllChips},
    {Option::RemapIntConstants, OnRequest, kAllChips},
    {Option::InlineCalls, Level0, kAllChips},
    {Option::InlineSelectively, OnRequest, kAllChips},
    {Option::UnwrapLoops, Level0, kAllChips},
    {Option::SimplifyAlgebra, Level1, kAllChips},
    {Option::DecomposeDotProducts, OnRequest, kAllChips},
    {Option::SimplifyIntegerDivision, Level2, kAllChips},
    {Option::HoistLoopInvariants, Level2, kAllChips},
    {Option::SplitChannels, Level0, kAllChips},
    {Option::ReduceStrength, Level2, kAllChips},
    {Option::ForwardPixelSelects, OnRequest, kAllChips},
    {Option::EliminateDeadCode, Level0, kAllChips},
    {Option::NumberValuesAndPlaceFetches, Level0, kAllChips},
    {Option::FoldDoubleAdds, Level2, kAllChips},
    {Option::RegroupOperations, Level2, kAllChips},
    {Option::Unread17, Level2, kAllChips},
    {Option::NumberValuesGlobally, OnRequest, kAllChips},
    {Option::ReuseDominatingValues, Level2, kAllChips},
    {Option::GlobalCodeMotion, Level2, kAllChips},
    {Option::RemoveRedundantPhis, Level2, kAllChips},
    {Option::MoveFetchesOutOfBranches, Level2, kAllChips},
    {Option::IgnoreFetchesInControlFlow, OnRequest, kAllChips},
    {Option::ConvertIfsToSelects, Level2, kAllChips},
    {Option::RenumberAfterUnrolling, Level2, kAllChips},
    {Option::Peephole, Level2, kAllChips},
    {Option::RunOptimizationGroup, Level2, kAllChips},
    {Option::FoldMoveChains, Level2, kAllChips},
    {Option::PushScalesDown, Level2, kAllChips},
    {Option::RebalanceChains, Level2, Chips(0, 12)},
    {Option::MergeTiedWrites, Level2, kAllChips},
    {Option::ExpandPowers, Level2, kAllChips},
    {Option::FindCountedLoops, Level2, kAllChips},
    {Option::RemoveLoopSkipEdges, Level2, kAllChips},
    {Option::CountLoopsWithConstantBufferBound, OnRequest, kAllChips},
    {Option::UnrollLoops, Level2, kAllChips},
    {Option::RemoveEmptyBlocks, Level1, kAllChips},
    {Option::SwapEmptyThenArms, Level1, kAllChips},
    {Option::MergeMemoryAccesses, Level2, kAllChips},
    {Option::ReuseMoves, Level2, kAllChips},
    {Option::CleanUpBranches, Level2, kAllChips},
    {Option::FillSkipBranchLatency, Level2, kAllChips},
    {Option::ForwardRegisterCopies, Level2, kAllChips},
    {Option::ReorderInstructions, Level2, kAllChips},
    {Option::AssignRegistersInScheduler, Level2, kAllChips},
    {Option::ChooseChannelsOfTiedWrites, Level2, kAllChips},
    {Option::SplitToFillSlots, Level2, kAllChips},
    {Option::SameCycleReads, Level2, kAllChips},
    {Option::ScheduleForFewerRegisters, OnRequest, kAllChips},
    {Option::ScheduleForFewerInstructions, OnRequest, kAllChips},
    {Option::PreferCopySources, Level2, kAllChips},
    {Option::CoalesceCopies, Level2, kAllChips},
    {Option::RematerialiseScalarLoads, Level2, kAllChips},
    {Option::DynamicRegisterBudget, OnRequest, kAllChips},
    {Option::OptimiseMemoryTokens, Level2, kAllChips},
    {Option::DistributeMultiplies, Level2, kAllChips},
    {Option::EliminateBreaks, Level1, kAllChips},
    {Option::EliminateContinues, Level1, kAllChips},
    {Option::UnrollLoopsWithExits, OnRequest, kAllChips},
    {Option::AlwaysTransformLoops, Level2, kAllChips},
    {Option::Unread61, OnRequest, kAllChips},
    {Option::Unread62, OnRequest, kAllChips},
    {Option::ComputeLiveness, Level0, kAllChips},
    {Option::NarrowIntegerOperations, Level2, kAllChips},
    {Option::FoldLdsQueueMoves, Level2, kAllChips},
    {Option::UnrollWithoutSizeLimit, OnRequest, kAllChips},
    {Option::UseFmaForMad, OnRequest, kAllChips},
    {Option::FractWorkaround, OnRequest, kAllChips},
    {Option::AllowUndeclaredResources, OnRequest, kAllChips},
    {Option::PairLdsAccesses, Level2, kAllChips},
    {Option::KeepLaneMasksInVcc, Level2, kAllChips},
    {Option::ConvertMachineIfs, Level2, kAllChips},
    {Option::ReleasePatternsAfterUse, OnRequest, kAllChips},
    {Option::Unread74, Level0, kAllChips},
    {Option::UndefinedIsZero, OnRequest, kAllChips},
    {Option::SkipPeepholeOnSmallShaders, OnRequest, kAllChips},
    {Option::PackSubDwordRegisters, Level2, kAllChips},
    {Option::UseLegacyLogExp, OnRequest, kAllChips},
    {Option::FractRoundsTowardZero, OnRequest, kAllChips},
    {Option::UseBufferForComputeGlobals, OnRequest, kAllChips},
    {Option::PackSpillSlots, Level2, kAllChips},
    {Option::InlineAllInCompute, OnRequest, kAllChips},
    {Option::NarrowCalls, OnRequest, kAllChips},
    {Option::CallStack, OnRequest, kAllChips},
    {Option::SampleCompareFullMask, OnRequest, kAllChips},
    {Option::AvoidGeometryBankConflicts, OnRequest, kAllChips},
    {Option::AvoidTessellationBankConflicts, OnRequest, kAllChips},
    {Option::HonourRefactoringFlag, OnRequest, kAllChips},
    {Option::AllowReZ, OnRequest, kAllChips},
    {Option::PackD16BufferStores, Level2, kAllChips},
    {Option::LatePositionExport, OnRequest, kAllChips},
    {Option::HullCopyInterleaved, OnRequest, kAllChips},
    {Option::HullCopyByElement, OnRequest, kAllChips},
    {Option::HullCopyByMultipleElements, OnRequest, kAllChips},
    {Option::HullCopyFullWave, OnRequest, kAllChips},
    {Option::Unread96, OnRequest, kAllChips},
    {Option::HullCopyAllAtEnd, OnRequest, kAllChips},
    {Option::HullNoPassThrough, OnRequest, kAllChips},
    {Option::RetryVectorAllocation, OnRequest, kAllChips},
    {Option::SplitWideScalarRegisters, Level2, kAllChips},
    {Option::LimitRematerialisationByEstimate, OnRequest, kAllChips},
    {Option::ScheduleExports, OnRequest, kAllChips},
    {Option::EnableRefactoring, OnRequest, kAllChips},
    {Option::UnpatchableExports, OnRequest, kAllChips},
    {Option::WaitAfterRelease, OnRequest, kAllChips},
    {Option::SpreadAfterSpilling, OnRequest, kAllChips},
    {Option::DispatchDraw, OnRequest, kAllChips},
    {Option::Unread108, Level0, kNoChips},
    {Option::SplitOffLastChannel, Level2, kNoChips},
    {Option::SplitExportsAtLastChannel, Level2, kNoChips},
    {Option::SplitIntoScalars, OnRequest, kKnownChips},
    {Option::SplitExportsByChannel, Level2, kNoChips},
    {Option::VliwLateRewrite, Level2, kKnownChips},
    {Option::CompactFetches, Level2, kKnownChips},
    {Option::FormDot3Add, Level2, kNoChips},
    {Option::RewriteDotProducts, Level2, kNoChips},
    {Option::MarkPixelFetches, Level2, kKnownChips},
    {Option::PreserveVertexInputs, OnRequest, kNoChips},
    {Option::ScheduleForMinimumRegisters, OnRequest, kMachineChips},
    {Option::ScheduleByPriorityOnly, OnRequest, kMachineChips},
    {Option::MarkPredicatedBlocks, OnRequest, kKnownChips},
    {Option::MergeCounterIfFooters, Level2, kKnownChips},
    {Option::UseConstantCache, Level2, kVliwChips},
    {Option::RecordFreeSlots, Level2, Chips(1, 6)},
    {Option::PresplitForScheduler, Level2, kKnownChips},
    {Option::ForwardWithinGroup, OnRequest, kLateVliwChips | kMachineChips},
    {Option::PackBoundNodes, Level2, kNoChips},
    {Option::RegisterSpilling, Level0, kKnownChips},
    {Option::FoldPops, Level2, kKnownChips},
    {Option::MinimiseControlFlowInstructions, Level2, kKnownChips},
    {Option::MergeAluClauses, Level2, kKnownChips},
    {Option::Bug2931Workaround, OnRequest, kKnownChips},
    {Option::FetchConstantsThroughTextureCache, OnRequest, kKnownChips},
    {Option::KeepGradientFetchesTogether, Level2, Chips(5, 7) | Chip(10)},
    {Option::KeepMemoryFetchesTogether, Level2, Chips(5, 7) | Chip(10)},
    {Option::ExportPositionLast, OnRequest, kKnownChips},
    {Option::SetGradientsWholeQuad, OnRequest, kKnownChips},
    {Option::ExpandGradientSamples, OnRequest, kKnownChips},
    {Option::ArraySampleFixup, OnRequest, kKnownChips},
    {Option::CubeMapGradients, OnRequest, kKnownChips},
    {Option::NumberValuesTwice, OnRequest, kNoChips},
    {Option::CompactWriteChains, Level2, kKnownChips},
    {Option::InitVertexInputs, OnRequest, kKnownChips},
    {Option::NoMaskOnAuxExports, OnRequest, kKnownChips},
    {Option::RelocateInputs, OnRequest, kKnownChips},
    {Option::PromoteScratchArrays, Level2, kKnownChips},
    {Option::SplitSharedMemoryAccesses, Level2, kKnownChips},
    {Option::MergeStageOutputs, Level2, kKnownChips},
    {Option::MergeColourExports, Level2, kKnownChips},
    {Option::ShareSpillSlotsThroughCopies, OnRequest, kKnownChips},
    {Option::MergeArrayWrites, Level2, kKnownChips},
    {Option::RewriteGeometryProgram, Level2, kMachineChips},
    {Option::FormDot3FromAdds, Level2, kNoChips},
    {Option::FormMadInPlace, Level2, kKnownChips},
    {Option::FormMadChains, Level2, kKnownChips},
    {Option::ScaleDotProducts, Level2, kNoChips},
    {Option::MergeExp2Products, Level2, kNoChips},
    {Option::FormDotsFromMads, Level2, kNoChips},
    {Option::FuseKills, Level2, kVliwChips},
    {Option::FoldComparesIntoBranches, Level2, kVliwChips},
    {Option::FoldCompareMasks, Level2, kVliwChips},
    {Option::FoldConstantSelects, Level2, kNoChips},
    {Option::ClampToSaturate, Level2, kKnownChips},
    {Option::RewriteLengths, Level2, kKnownChips},
    {Option::SelectToAbsolute, Level2, kNoChips},
    {Option::MinMaxOfNegation, Level2, kNoChips},
    {Option::CompareToSelect, Level2, kNoChips},
    {Option::FoldHalfOffsetSelects, Level2, kNoChips},
    {Option::FoldNestedSelects, Level2, kNoChips},
    {Option::FoldBranchOnConstantSelect, Level2, kNoChips},
    {Option::RewriteBranchCompares, Level2, kNoChips},
    {Option::MergeLdsWrites, Level2, kKnownChips},
    {Option::Fetch4Workaround, OnRequest, kKnownChips},
    {Option::GetLodWorkaround, OnRequest, kKnownChips},
    {Option::RejectDoubleMemoryExport, OnRequest, kKnownChips},
    {Option::TextureArrayWorkaround, OnRequest, kKnownChips},
    {Option::CubeMapAsCubeArray, OnRequest, kKnownChips},
    {Option::SimpleMemoryWaits, OnRequest, kKnownChips},
    {Option::ComputeFastSetup, OnRequest, kKnownChips},
    {Option::ComputeSlowSetup, OnRequest, kKnownChips},
    {Option::WriteAckWorkaround, OnRequest, kKnownChips},
    {Option::ValidPixelModeForScatter, OnRequest, kKnownChips},
    {Option::FoldAddressOffsets, OnRequest, kKnownChips},
    {Option::IgnoreConservativeDepthClamp, OnRequest, kLateVliwChips | kMachineChips},
    {Option::MiscSideBusWorkaround, OnRequest, kKnownChips},
    {Option::FillEmptySlotsWithTrunc, OnRequest, kKnownChips},
    {Option::CosHalfPiIsZero, OnRequest, kKnownChips},
    {Option::Compute3dLaunch, OnRequest, kKnownChips},
    {Option::ClampFirstConstants, OnRequest, kLateVliwChips},
    {Option::DivideThroughFloatReciprocal, Level0, Chips(11, 16)},
    {Option::ExportRatMarkWorkaround, OnRequest, kKnownChips},
    {Option::BufferUavBaseOffsetWorkaround, OnRequest, kKnownChips},
    {Option::GlobalReturnBuffer, OnRequest, kKnownChips},
    {Option::AckExperiment, OnRequest, kKnownChips},
    {Option::UavNonArrayFixup, OnRequest, kLateVliwChips | kMachineChips},
    {Option::KeepF32Denormals, OnRequest, kLateVliwChips | kMachineChips},
    {Option::KeepF64Denormals, Level0, kLateVliwChips | kMachineChips},
    {Option::KeepF16Denormals, Level0, kLateVliwChips | kMachineChips},
    {Option::AluStackEntryWorkaround, OnRequest, kLateVliwChips | kMachineChips},
    {Option::UavBoundsCheckInShader, OnRequest, Chips(1, 6)},
    {Option::MultiStreamPrimitiveCountWorkaround, OnRequest, kLateVliwChips | kMachineChips},
    {Option::UseScalarStores, OnRequest, kNoChips},
    {Option::SoftwareGradients, OnRequest, kLateVliwChips | kMachineChips},
    {Option::UavSyncWorkaround, OnRequest, kLateVliwChips | kMachineChips},
    {Option::UavSyncLastInstructionWorkaround, OnRequest, kLateVliwChips | kMachineChips},
    {Option::MergeStridedStores, OnRequest, kLateVliwChips | kMachineChips},
    {Option::Fetch4UsesLegacyRule, OnRequest, kKnownChips},
    {Option::FetchFifoOverflowWorkaround, OnRequest, kKnownChips},
    {Option::DynamicUavMapping, OnRequest, kLateVliwChips},
    {Option::MergeScalarStores, Level2, kLateVliwChips | kMachineChips},
    {Option::ArenaUavsAlias, OnRequest, kLateVliwChips | kMachineChips},
    {Option::HullBarrierWorkaround, OnRequest, Chips(11, 12)},
    {Option::DualVgtPrimitiveIdWorkaround, OnRequest, Chips(11, 12)},
    {Option::SingleVgtPrimitiveIdWorkaround, OnRequest, kLateVliwChips},
    {Option::GeometryPrimitiveIdWorkaround, OnRequest, kLateVliwChips},
    {Option::UavExtendedCaching, OnRequest, kLateVliwChips},
    {Option::NestedLoopBranchWorkaround, OnRequest, Chips(11, 12)},
    {Option::SinCosFromTexture, OnRequest, Chips(11, 12)},
    {Option::DisableLdsWorkaround, OnRequest, Chips(11, 12)},
    {Option::LookAheadForLds, Level2, kLateVliwChips | kMachineChips},
    {Option::ByteShortWriteWorkaround, OnRequest, kMachineChips},
    {Option::NullWaveWorkaround, OnRequest, kMachineChips},
    {Option::Unread223, Level0, Chip(12)},
    {Option::DepthExportWorkaround, OnRequest, kMachineChips},
    {Option::AluExtendedBarrier, OnRequest, kLateVliwChips},
    {Option::SkipIndexedResourceTypeCheck, OnRequest, kMachineChips},
    {Option::ReadLaneScalarLoadWorkaround, OnRequest, kMachineChips},
    {Option::ForkBackJumpWorkaround, OnRequest, kMachineChips},
    {Option::StoreCoalesceWorkaround, OnRequest, kMachineChips},
    {Option::AnisotropyControlFiltering, OnRequest, kMachineChips},
    {Option::IgnoreUnboundResources, OnRequest, kKnownChips},
    {Option::FoldDsOffsets, OnRequest, kMachineChips},
    {Option::BarrierWorkaround, OnRequest, kMachineChips},
    {Option::WriteAfterWriteWorkaround, Level0, Chips(11, 12)},
    {Option::RatNoRatWorkaround, OnRequest, Chips(11, 12)},
    {Option::ForceFetchShaderCall, OnRequest, kKnownChips},
    {Option::GwsValueWorkaround, OnRequest, kLateVliwChips | kMachineChips},
    {Option::VccZeroClobberWorkaround, OnRequest, kMachineChips},
    {Option::RangeCheckVectorMemory, OnRequest, kMachineChips},
    {Option::RangeCheckScalarLoads, OnRequest, kMachineChips},
    {Option::FlatScratchBoundsWorkaround, OnRequest, kMachineChips},
    {Option::SpillScalarsToMemory, OnRequest, Chips(15, 16)},
    {Option::LimitEmittedVertices, OnRequest, kMachineChips},
    {Option::DynamicConstantBuffers, OnRequest, kMachineChips},
    {Option::InterpolationReadLaneWorkaround, OnRequest, kMachineChips},
    {Option::ForceFlat64, OnRequest, kMachineChips},
    {Option::KeepRenderTargetNumbers, OnRequest, kMachineChips},
    {Option::Fetch4WithoutOutputSwizzle, OnRequest, kMachineChips},
    {Option::ScalarForwardingWorkaround, OnRequest, kMachineChips},
    {Option::UntypedRawBufferAccess, Level0, kMachineChips},
    {Option::RangeCheckScalarMemory, OnRequest, kMachineChips},
    {Option::WaitAtLdsFences, OnRequest, kMachineChips},
    {Option::IntegerDivideExceptions, OnRequest, kMachineChips},
    {Option::RemoveHalfRoundTrips, OnRequest, kMachineChips},
    {Option::ReplayableMemoryAccess, OnRequest, kMachineChips},
    {Option::PackedMath, Level2, Chips(15, 16)},
    {Option::ScheduleByLiveness, OnRequest, kMachineChips},
    {Option::ExportD16, OnRequest, kMachineChips},
    {Option::ScheduleAfterAllocation, OnRequest, kMachineChips},
    {Option::ClampF16Overflow, OnRequest, kMachineChips},
    {Option::ScalarRegisterWrapWorkaround, OnRequest, Chip(15)},
    {Option::ReserveTrapRegisters, OnRequest, kMachineChips},
    {Option::RelaxedMultiplyByZero, OnRequest, kMachineChips},
    {Option::NoD16InterfacePacking, OnRequest, kMachineChips},
    {Option::Unread265, OnRequest, kMachineChips},
    {Option::SkipF16AngleReduction, OnRequest, kMachineChips},
    {Option::SkipF32AngleReduction, OnRequest, kMachineChips},
    {Option::TranslateDirectlyToMachineCode, OnRequest, kMachineChips},
    {Option::RewriteOutputsOnMachineCode, OnRequest, kMachineChips},
};
// A new option without a row breaks the build here instead of silently staying off and
// unsupported. The check compares counts, so each option must be listed just once: with two rows
// for one option, the later would decide, since setting a bit overwrites the earlier value.
static_assert(std::size(kDefaults) == kOptionCount);

// Built is true and NotBuilt false. The enumeration is unscoped, so the value converts by itself
// to the bool in PassRow, while the table rows read as words.
enum PassState : bool { NotBuilt, Built };

// The option is written once and used twice, as the enumerator and, through `#option`, as its
// text, so the name that FindPassRow searches for cannot drift from the enumerator.
// YUB_PASS(Peephole, BackEnd, Built) becomes Option::Peephole, "Peephole", PassPart::BackEnd,
// Built. The text is a string literal, so the string_view in the row stays valid for the whole
// run.
#define YUB_PASS(option, part, state) \
    { Option::option, #option, PassPart::part, state }

// In the order of the options. Whoever lands a pass marks its row Built; Unread17 switches nothing on. Rows marked
// NotBuilt name an optimisation still to be written, or one whose option has nothing yet to act on.
constexpr PassRow kPassRows[] = {
    YUB_PASS(UnrollLoopsBeforeSsa, MiddleEnd, Built),
    YUB_PASS(SimplifyAlgebra, MiddleEnd, Built),
    YUB_PASS(SimplifyIntegerDivision, MiddleEnd, Built),
    YUB_PASS(HoistLoopInvariants, MiddleEnd, Built),
    YUB_PASS(ReduceStrength, BackEnd, Built),
    YUB_PASS(FoldDoubleAdds, MiddleEnd, Built),
    YUB_PASS(RegroupOperations, MiddleEnd, Built),
    YUB_PASS(Unread17, MiddleEnd, Built),
    YUB_PASS(NumberValuesGlobally, BackEnd, Built),
    YUB_PASS(ReuseDominatingValues, BackEnd, Built),
    YUB_PASS(GlobalCodeMotion, BackEnd, Built),
    YUB_PASS(RemoveRedundantPhis, MiddleEnd, Built),
    YUB_PASS(MoveFetchesOutOfBranches, MiddleEnd, Built),
    YUB_PASS(ConvertIfsToSelects, MiddleEnd, Built),
    YUB_PASS(RenumberAfterUnrolling, MiddleEnd, Built),
    YUB_PASS(Peephole, BackEnd, Built),
    YUB_PASS(RunOptimizationGroup, MiddleEnd, Built),
    YUB_PASS(FoldMoveChains, MiddleEnd, Built),
    YUB_PASS(PushScalesDown, MiddleEnd, Built),
    YUB_PASS(RebalanceChains, MiddleEnd, Built),
    YUB_PASS(MergeTiedWrites, MiddleEnd, Built),
    YUB_PASS(ExpandPowers, MiddleEnd, Built),
    YUB_PASS(FindCountedLoops, BackEnd, Built),
    YUB_PASS(RemoveLoopSkipEdges, BackEnd, Built),
    YUB_PASS(UnrollLoops, MiddleEnd, Built),
    YUB_PASS(RemoveEmptyBlocks, MiddleEnd, Built),
    YUB_PASS(SwapEmptyThenArms, MiddleEnd, Built),
    YUB_PASS(MergeMemoryAccesses, BackEnd, Built),
    YUB_PASS(ReuseMoves, BackEnd, Built),
    YUB_PASS(CleanUpBranches, BackEnd, Built),
    YUB_PASS(FillSkipBranchLatency, BackEnd, Built),
    YUB_PASS(ForwardRegisterCopies, BackEnd, Built),
    YUB_PASS(ReorderInstructions, BackEnd, Built),
    YUB_PASS(AssignRegistersInScheduler, BackEnd, Built),
    YUB_PASS(ChooseChannelsOfTiedWrites, BackEnd, Built),
    YUB_PASS(SplitToFillSlots, BackEnd, Built),
    YUB_PASS(SameCycleReads, BackEnd, Built),
    YUB_PASS(PreferCopySources, BackEnd, Built),
    YUB_PASS(CoalesceCopies, BackEnd, Built),
    YUB_PASS(RematerialiseScalarLoads, BackEnd, Built),
    YUB_PASS(OptimiseMemoryTokens, BackEnd, Built),
    YUB_PASS(DistributeMultiplies, MiddleEnd, Built),
    YUB_PASS(EliminateBreaks, MiddleEnd, Built),
    YUB_PASS(EliminateContinues, MiddleEnd, Built),
    YUB_PASS(AlwaysTransformLoops, MiddleEnd, Built),
    YUB_PASS(NarrowIntegerOperations, MiddleEnd, Built),
    YUB_PASS(FoldLdsQueueMoves, BackEnd, Built),
    YUB_PASS(PairLdsAccesses, BackEnd, Built),
    YUB_PASS(KeepLaneMasksInVcc, BackEnd, Built),
    YUB_PASS(ConvertMachineIfs, BackEnd, Built),
    YUB_PASS(PackSubDwordRegisters, BackEnd, Built),
    YUB_PASS(PackSpillSlots, BackEnd, Built),
    YUB_PASS(PackD16BufferStores, BackEnd, Built),
    YUB_PASS(SplitWideScalarRegisters, BackEnd, Built),
    YUB_PASS(SplitOffLastChannel, MiddleEnd, Built),
    YUB_PASS(SplitExportsAtLastChannel, MiddleEnd, Built),
    YUB_PASS(SplitExportsByChannel, MiddleEnd, Built),
    YUB_PASS(VliwLateRewrite, BackEnd, Built),
    YUB_PASS(CompactFetches, BackEnd, Built),
    YUB_PASS(FormDot3Add, MiddleEnd, Built),
    YUB_PASS(RewriteDotProducts, MiddleEnd, Built),
    YUB_PASS(MarkPixelFetches, BackEnd, Built),
    YUB_PASS(ScheduleForMinimumRegisters, BackEnd, Built),
    YUB_PASS(ScheduleByPriorityOnly, BackEnd, Built),
    YUB_PASS(MergeCounterIfFooters, BackEnd, Built),
    YUB_PASS(UseConstantCache, BackEnd, Built),
    YUB_PASS(RecordFreeSlots, BackEnd, Built),
    YUB_PASS(PresplitForScheduler, BackEnd, Built),
    YUB_PASS(PackBoundNodes, BackEnd, Built),
    YUB_PASS(FoldPops, BackEnd, Built),
    YUB_PASS(MinimiseControlFlowInstructions, BackEnd, Built),
    YUB_PASS(MergeAluClauses, BackEnd, Built),
    YUB_PASS(KeepGradientFetchesTogether, BackEnd, Built),
    YUB_PASS(KeepMemoryFetchesTogether, BackEnd, Built),
    YUB_PASS(CompactWriteChains, MiddleEnd, Built),
    YUB_PASS(PromoteScratchArrays, BackEnd, Built),
    YUB_PASS(SplitSharedMemoryAccesses, MiddleEnd, Built),
    YUB_PASS(MergeStageOutputs, MiddleEnd, Built),
    YUB_PASS(MergeColourExports, MiddleEnd, Built),
    YUB_PASS(MergeArrayWrites, MiddleEnd, Built),
    YUB_PASS(RewriteGeometryProgram, MiddleEnd, Built),
    YUB_PASS(FormDot3FromAdds, MiddleEnd, Built),
    YUB_PASS(FormMadInPlace, MiddleEnd, Built),
    YUB_PASS(FormMadChains, MiddleEnd, Built),
    YUB_PASS(ScaleDotProducts, MiddleEnd, Built),
    YUB_PASS(MergeExp2Products, MiddleEnd, Built),
    YUB_PASS(FormDotsFromMads, MiddleEnd, Built),
    YUB_PASS(FuseKills, MiddleEnd, Built),
    YUB_PASS(FoldComparesIntoBranches, MiddleEnd, Built),
    YUB_PASS(FoldCompareMasks, MiddleEnd, Built),
    YUB_PASS(FoldConstantSelects, MiddleEnd, Built),
    YUB_PASS(ClampToSaturate, MiddleEnd, Built),
    YUB_PASS(RewriteLengths, MiddleEnd, Built),
    YUB_PASS(SelectToAbsolute, MiddleEnd, Built),
    YUB_PASS(MinMaxOfNegation, MiddleEnd, Built),
    YUB_PASS(CompareToSelect, MiddleEnd, Built),
    YUB_PASS(FoldHalfOffsetSelects, MiddleEnd, Built),
    YUB_PASS(FoldNestedSelects, MiddleEnd, Built),
    YUB_PASS(FoldBranchOnConstantSelect, MiddleEnd, Built),
    YUB_PASS(RewriteBranchCompares, MiddleEnd, Built),
    YUB_PASS(MergeLdsWrites, MiddleEnd, Built),
    YUB_PASS(MergeStridedStores, MiddleEnd, NotBuilt),
    YUB_PASS(MergeScalarStores, MiddleEnd, Built),
    YUB_PASS(LookAheadForLds, BackEnd, Built),
    YUB_PASS(PackedMath, MiddleEnd, Built),
    YUB_PASS(ScheduleByLiveness, BackEnd, Built),
    YUB_PASS(ScheduleAfterAllocation, BackEnd, Built),
    YUB_PASS(RewriteOutputsOnMachineCode, MiddleEnd, Built),
};

#undef YUB_PASS

// Every option that a level above 0 enables has its row, and only one.
consteval bool LevelOptionsHavePassRows() {
    // Starting at 1 gives every row a predecessor to be compared with.
    for (size_t i = 1; i < std::size(kPassRows); ++i) {
        // Equality is rejected along with descending order. Strictly rising values rule out
        // duplicates anywhere in the table, not just between neighbours, so comparing adjacent
        // rows is enough to show that an option has one row at most. A new row therefore has to go
        // at the place its enumerator's value dictates, not at the end.
        if (kPassRows[i - 1].option >= kPassRows[i].option) {
            return false;
        }
    }
    // This direction checks that nothing is missing. Rows beyond those required are allowed, which
    // lets passes that run on request, such as NumberValuesGlobally, stand in kPassRows too.
    for (const OptionDefaults& row : kDefaults) {
        // Only Level1 and Level2 rows need a pass row. Level0 is exempt, as RegisterSpilling
        // shows, and so is OnRequest. The chips are not considered: FormDot3Add is supported by no
        // generation but is a Level2 row, so it must be listed. Raising UseLegacyLogExp from
        // OnRequest to Level2, for example, would fail here until it got a row.
        if (row.level != Level0 && row.level != OnRequest &&
            std::ranges::find(kPassRows, row.option, &PassRow::option) == std::end(kPassRows)) {
            // One option without its row is enough to fail; the search above ran to the end of
            // kPassRows without finding it.
            return false;
        }
    }
    // Reached only when the order holds and no required row is missing.
    return true;
}
// Both tables are constants, so the check costs nothing at run time, and an inconsistent edit to
// either one does not compile.
static_assert(LevelOptionsHavePassRows());

}  // namespace

// The set is worked out anew on each call, one bit for each row of kDefaults. The generation is
// used as a bit index into a 32-bit mask, so it has to be below 32.
OptionSet ChipOptions(uint32_t generation) {
    OptionSet options;
    for (const OptionDefaults& row : kDefaults) {
        // For generation 11, RebalanceChains with Chips(0, 12) comes out on and PackedMath with
        // Chips(15, 16) off. Rows with kNoChips come out off for any generation; OptionOverrides
        // has its `supported` set for asking for those all the same.
        options.Set(row.option, TestBit(row.chips, generation));
    }
    return options;
}

// The chip masks play no part here. At level 2 the result holds PackedMath even for generation 11,
// which does not support it, so the set says what a level wants and has to be weighed against
// ChipOptions. The generation matters for a single exception at the end.
OptionSet LevelOptions(uint32_t level, uint32_t generation) {
    // Every compile asks, so the sets of the levels below OnRequest are made once.
    static const auto kByLevel = [] {
        // The value of OnRequest, 3, doubles as the number of ordinary levels, so the array has
        // places for levels 0, 1 and 2. A further level would have to be added before OnRequest
        // for this size and the comparisons to stay right.
        std::array<OptionSet, OnRequest> made;
        // The index is the level itself, which is what lets the lookup further down use the level
        // directly.
        for (uint32_t madeLevel = 0; madeLevel < made.size(); ++madeLevel) {
            for (const OptionDefaults& row : kDefaults) {
                // The comparison makes the levels cumulative. SimplifyAlgebra, a Level1 row, gives
                // 1 <= 0 false, then 1 <= 1 and 1 <= 2 true. An OnRequest row has the value 3 and
                // fails for all three levels, so it stays off in these sets.
                made[madeLevel].Set(row.option, row.level <= madeLevel);
            }
        }
        // The language guarantees that a local static is initialised once even when several
        // threads arrive together, and the result is const from then on, so concurrent compiles
        // can read it without a lock.
        return made;
    }();
    // A separate set for each call: the exception for one generation below changes it, and must
    // not reach the shared sets that other generations use.
    OptionSet options;
    // The test also guards the array index: levels 0 to 2 take the prepared set, and anything
    // larger must not index the array.
    if (level < kByLevel.size()) {
        options = kByLevel[level];
    } else {
        // A level of 3 or more is not rejected. Since OnRequest is 3, the same comparison now
        // holds for every row, so such a level turns on all options, including those that
        // otherwise wait for a request.
        for (const OptionDefaults& row : kDefaults) {
            options.Set(row.option, row.level <= level);
        }
    }
    // A row has one first level for all generations, so an exception for a single chip cannot be
    // written in kDefaults and is made here. It comes after both branches so that it applies at
    // any level, even one that turns everything on.
    if (generation == 13) {
        // UntypedRawBufferAccess is a Level0 row and would otherwise be on at each level. Only the
        // default is withdrawn: kMachineChips includes generation 13, so ChipOptions(13) still
        // counts the option as supported.
        options.Set(Option::UntypedRawBufferAccess, false);
    }
    return options;
}

// The span refers to the constant table itself and copies nothing, so it stays valid for the whole
// run. The rows come in ascending option order, which the compile-time check enforces.
std::span<const PassRow> PassRows() {
    return kPassRows;
}

// A linear search through the table. As no option has two rows, the first match is the only one.
// The pointer leads into the constant table, so the caller neither frees it nor has to worry about
// its lifetime.
const PassRow* FindPassRow(Option option) {
    const auto* row = std::ranges::find(kPassRows, option, &PassRow::option);
    // The search reports a miss as the position past the last row, which must not be dereferenced;
    // turning it into null gives callers one plain test. RegisterSpilling, for instance, is an
    // option but has no pass row, and yields null.
    return row == std::end(kPassRows) ? nullptr : row;
}

// The match is exact, including case: "Peephole" is found and "peephole" is not. Null does not
// tell a misspelt name from a real option without a pass, such as "InlineCalls", so a caller that
// reports the error cannot say which it was from this result alone.
const PassRow* FindPassRow(std::string_view name) {
    // The projection compares the `name` member, and string_view compares the characters, not the
    // addresses, so the text may come from anywhere and need only live for the duration of the
    // call.
    const auto* row = std::ranges::find(kPassRows, name, &PassRow::name);
    return row == std::end(kPassRows) ? nullptr : row;
}

}  // namespace yub::sc
