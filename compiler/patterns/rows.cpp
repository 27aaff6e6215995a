// Every row of the library in number order: the families' tables one after the other.

#include <algorithm>
#include <array>

#include "compiler/patterns/add_chains.h"
#include "compiler/patterns/add_reassociation.h"
#include "compiler/patterns/address_adds.h"
#include "compiler/patterns/address_loads.h"
#include "compiler/patterns/bit_fields.h"
#include "compiler/patterns/boolean_selects.h"
#include "compiler/patterns/buffer_offsets.h"
#include "compiler/patterns/byte_permutes.h"
#include "compiler/patterns/carry_selects.h"
#include "compiler/patterns/compare_constants.h"
#include "compiler/patterns/compare_operands.h"
#include "compiler/patterns/conditional_negation.h"
#include "compiler/patterns/constant_masks.h"
#include "compiler/patterns/constant_multiplies.h"
#include "compiler/patterns/constant_reassociation.h"
#include "compiler/patterns/field_extracts.h"
#include "compiler/patterns/field_masks.h"
#include "compiler/patterns/float_algebra.h"
#include "compiler/patterns/float_arithmetic.h"
#include "compiler/patterns/float_tests.h"
#include "compiler/patterns/guarded_multiply.h"
#include "compiler/patterns/half_conversions.h"
#include "compiler/patterns/half_packing.h"
#include "compiler/patterns/image_levels.h"
#include "compiler/patterns/integer_add.h"
#include "compiler/patterns/lane_reads.h"
#include "compiler/patterns/lds_addresses.h"
#include "compiler/patterns/lds_offsets.h"
#include "compiler/patterns/lds_staging.h"
#include "compiler/patterns/library.h"
#include "compiler/patterns/load_selects.h"
#include "compiler/patterns/mask_negation.h"
#include "compiler/patterns/medians.h"
#include "compiler/patterns/merge_moves.h"
#include "compiler/patterns/min_max.h"
#include "compiler/patterns/min_max_identities.h"
#include "compiler/patterns/multiply_simplification.h"
#include "compiler/patterns/narrow_loads.h"
#include "compiler/patterns/narrow_stores.h"
#include "compiler/patterns/narrowing.h"
#include "compiler/patterns/or_xor_identities.h"
#include "compiler/patterns/output_modifiers.h"
#include "compiler/patterns/perm_formation.h"
#include "compiler/patterns/permute_folds.h"
#include "compiler/patterns/saturation.h"
#include "compiler/patterns/scalar_loads.h"
#include "compiler/patterns/select_constants.h"
#include "compiler/patterns/select_folds.h"
#include "compiler/patterns/select_logic.h"
#include "compiler/patterns/select_masks.h"
#include "compiler/patterns/select_multiplies.h"
#include "compiler/patterns/shift_folds.h"
#include "compiler/patterns/shift_logic.h"
#include "compiler/patterns/shift_masks.h"
#include "compiler/patterns/sign_tests.h"
#include "compiler/patterns/subdword_moves.h"
#include "compiler/patterns/three_operand_fusion.h"
#include "compiler/patterns/typed_buffer_offsets.h"
#include "compiler/patterns/uniform_branches.h"
#include "compiler/patterns/uniform_vector_ops.h"

// Patterns 600 on.
#include "compiler/patterns/half_pairing.h"
#include "compiler/patterns/load_inserts.h"
#include "compiler/patterns/mixed_precision.h"
#include "compiler/patterns/neutral_operands.h"
#include "compiler/patterns/packed_results.h"
#include "compiler/patterns/product_rewrites.h"

namespace yub::sc {
namespace {

// Joins plain arrays of rows into one std::array at compile time. The lengths are deduced from the
// array references, so a table that grows needs no change here: tables of 3 and 2 rows give 5
// rows, the second table starting at index 3. At least one table must be passed, because a sum
// over an empty pack does not compile.
template <size_t... N>
constexpr auto Concatenate(const PatternRow (&... tables)[N]) {
    // The rows start out value-initialized and are then overwritten by assignment, so PatternRow
    // must be default constructible and assignable in a constant expression.
    std::array<PatternRow, (N + ...)> rows{};
    // The index where the next table starts. The fold over the comma operator runs from left to
    // right and moves this on after each copy, so the tables keep the order of the arguments and
    // do not overlap.
    size_t next = 0;
    ((std::copy(std::begin(tables), std::end(tables), rows.begin() + next), next += N), ...);
    return rows;
}

// The order of the arguments is the order of the rows, so a new table belongs where its numbers
// fall and not at the end; the order of the includes above has no effect. A table whose numbers
// would enclose those of another must be split in two, with the other one between the parts. Each
// table has to be a constant expression, which lets the whole array be built by the compiler with
// no work at startup.
constexpr auto kRows = Concatenate(
    pattern_rows::kIntegerAddRows, pattern_rows::kFloatArithmeticRows, pattern_rows::kFloatAlgebraRows,
    pattern_rows::kCompareOperandRows, pattern_rows::kFloatTestRows, pattern_rows::kSelectMaskRows,
    pattern_rows::kSelectLogicRows, pattern_rows::kConditionalNegationRows, pattern_rows::kMinMaxRows,
    pattern_rows::kBooleanSelectRows, pattern_rows::kMaskNegationRows, pattern_rows::kFoldedCompareRows,
    pattern_rows::kSignTestRows, pattern_rows::kWideCompareRows, pattern_rows::kConstantMaskRows,
    pattern_rows::kSelectFoldRows, pattern_rows::kCarrySelectRows, pattern_rows::kSelectShiftFoldRows,
    pattern_rows::kGuardedMultiplyRows, pattern_rows::kSelectMultiplyRows, pattern_rows::kConstantReassociationRows,
    pattern_rows::kLdsOffsetRows, pattern_rows::kBufferOffsetRows, pattern_rows::kAddressAddRows,
    pattern_rows::kBufferLoadAtomicOffsetRows, pattern_rows::kTypedBufferOffsetRows, pattern_rows::kNarrowStoreRows,
    // 196 on.
    pattern_rows::kNarrowLoadExtensionFoldingRows, pattern_rows::kUniformBufferLoadToScalarRows,
    pattern_rows::kUniformAddressLoadToScalarRows, pattern_rows::kLoadComponentSelectFoldingRows,
    pattern_rows::kLdsStagingToDirectLoadRows, pattern_rows::kShiftMaskSimplificationRows,
    pattern_rows::kShiftConstantFoldingRows, pattern_rows::kNarrowing64To32Rows, pattern_rows::kMergeToMov64Rows,
    pattern_rows::kBitFieldExtractFormationRows, pattern_rows::kFieldCombineRows, pattern_rows::kSubDwordMoveRows,
    pattern_rows::kMaskCombineRows, pattern_rows::kPermFormationRows,
    // 307 on.
    pattern_rows::kBytePermuteRows, pattern_rows::kBitFieldRows, pattern_rows::kShiftLogicRows,
    pattern_rows::kOrXorIdentityRows, pattern_rows::kOutputModifierRows, pattern_rows::kAddChainRows,
    pattern_rows::kAddReassociationRows, pattern_rows::kMinMaxIdentityRows, pattern_rows::kMedianRows,
    pattern_rows::kSaturationRows, pattern_rows::kMultiplySimplificationRows, pattern_rows::kConstantMultiplyRows,
    pattern_rows::kUniformVectorOpRows, pattern_rows::kUniformBranchRows, pattern_rows::kSelectConstantRows,
    pattern_rows::kThreeOperandFusionRows, pattern_rows::kLdsAddressRows, pattern_rows::kHalfPackingRows,
    pattern_rows::kHalfConversionRows, pattern_rows::kHalfPackingStoreRows, pattern_rows::kImageLevelRows,
    pattern_rows::kPermuteFormationRows, pattern_rows::kPermuteSimplificationRows, pattern_rows::kPermuteFoldRows,
    pattern_rows::kLaneReadRows,
    // 600 on.
    pattern_rows::kLoadInsertRows, pattern_rows::kHalfPairingRows, pattern_rows::kMixedPrecisionRows,
    pattern_rows::kPackedInterpRows, pattern_rows::kNeutralOperandRows, pattern_rows::kPackedMixRows,
    pattern_rows::kWidenedMadRows, pattern_rows::kProductRewriteRows);

// The families are written a range at a time, so a range not yet written leaves a gap; the rows that are
// in must still come in rising number order, each number once.
constexpr bool InNumberOrder() {
    // Starts at 1 because each row is compared with the one before it. Checking neighbours is
    // enough: if each number is above the last, the whole list rises.
    for (size_t i = 1; i < kRows.size(); ++i) {
        // Equal numbers fail as well as falling ones, while gaps pass: 306 followed by 600 is
        // accepted, 307 followed by 307 or by 306 is not.
        if (kRows[i].number <= kRows[i - 1].number) {
            return false;
        }
    }
    // In a rising list the last number is the largest, so this one test keeps every number below
    // the pattern count. With a count of 700, a last row numbered 699 passes and one numbered 700
    // fails.
    return kRows.size() <= kPeepholePatternCount && kRows.back().number < kPeepholePatternCount;
}
// A misplaced or repeated row stops the build here instead of showing up when patterns are
// matched.
static_assert(InNumberOrder(), "the rows come in rising number order, each pattern once");

}  // namespace

// The span views the constant array without copying it and stays valid for the whole run. A row's
// index is not its pattern number once there is a gap, so callers must go by the row's number
// field; the rising order allows a binary search on it.
std::span<const PatternRow> PeepholePatternRows() {
    return kRows;
}

}  // namespace yub::sc
