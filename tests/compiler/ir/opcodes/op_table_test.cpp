/*
 * Checks the compiler's opcode tables against numbers written out by hand: the IR opcode rows, the
 * property words of the Machine, Vliw and VliwGen5 tables, and the lookup from a sampling variant
 * to its base. AllRows gathers the rows that exist, and the counting checks run over it to catch
 * totals that drift. The exact checks walk opcode numbers and compare them with lists of inclusive
 * runs, so a failure names the opcode. Renumbering an IR opcode shifts these lists, so tables and
 * lists have to change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <span>
#include <vector>

#include "compiler/ir/opcodes/op_row.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/mc/isa/mc_op_table.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// Probes every number below kIrOpCount and keeps those for which FindOpRow has a row, so the
// result is in opcode order and holds no null. Numbers without a row, such as 348 and 349, drop
// out here, and a check that must cover them has to loop over the numbers itself.
std::vector<const OpRow*> AllRows() {
    std::vector<const OpRow*> rows;
    for (uint32_t n = 0; n < kIrOpCount; ++n) {
        if (const OpRow* row = FindOpRow(static_cast<IrOp>(n))) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Counts over rows, not over opcode numbers, so a property held by a number without a row adds
// nothing. The VectorAlu runs for the Machine table cover 500 numbers, but two of them, 348 and
// 349, have no row, and the count is 498.
int CountWith(const TargetOpcodeTable& table, OpProperty property) {
    return std::ranges::count_if(AllRows(), [&](const OpRow* row) { return table.TestMask(row->op, property); });
}

TEST(OpTable, HasARowForEveryOpcodeThatInstructionsCarry) {
    // The category test must reach the same 889, so adding an opcode row means changing both.
    EXPECT_EQ(AllRows().size(), 889u);
    // The last entry is one past the highest opcode number: a lookup there has to give null.
    for (IrOp op : {IrOp::None, IrOp::LoopEnd, IrOp::IndexLoadCapability, static_cast<IrOp>(kIrOpCount)}) {
        EXPECT_EQ(FindOpRow(op), nullptr);
    }
    EXPECT_STREQ(NameOf(IrOp::Phi), "Phi");
}

TEST(OpTable, FlagsHaveTheirKnownPopulations) {
    // Flags overlap, so these counts do not add up to the number of rows: TextureUnit, Fetch and
    // Alu alone give 123 + 238 + 569 = 930 against 889 rows.
    const std::pair<OpFlag, int> populations[] = {
        {OpFlag::TextureUnit, 123}, {OpFlag::Fetch, 238},    {OpFlag::Alu, 569},           {OpFlag::UavWrite, 21},
        {OpFlag::Lds, 101},         {OpFlag::LdsWrite, 46},  {OpFlag::LdsReturn, 45},      {OpFlag::Gds, 98},
        {OpFlag::GdsWrite, 46},     {OpFlag::GdsReturn, 42}, {OpFlag::FetchClause, 235},   {OpFlag::Float32, 99},
        {OpFlag::Float64, 35},      {OpFlag::NeedsQuad, 32}, {OpFlag::ReadsResource, 106}, {OpFlag::FloatResult, 149},
    };
    for (const auto& [flag, count] : populations) {
        const auto hasFlag = [flag](const OpRow* row) { return row->flags.Has(flag); };
        EXPECT_EQ(std::ranges::count_if(AllRows(), hasFlag), count) << static_cast<int>(flag);
    }
}

// Opcode ranges, both ends included.
using OpRanges = std::vector<std::pair<uint32_t, uint32_t>>;

// Linear scan that accepts both ends: with the range {108, 111}, 108 and 111 match and 112 does
// not. An empty list matches nothing.
bool InRanges(const OpRanges& ranges, uint32_t op) {
    return std::ranges::any_of(ranges, [op](const auto& r) { return op >= r.first && op <= r.second; });
}

// Every opcode's category, as the descriptors are specified: a wrong row shows its opcode.
TEST(OpTable, EachOpcodeHasTheCategoryOfItsGroup) {
    // Keys are the numeric values of the row's category. A row has a single category, so an opcode
    // listed under a second key would fail its comparison there.
    const std::map<int, OpRanges> byCategory = {
        {0, {{15, 25},   {30, 48},   {50, 63},   {65, 106},  {119, 119}, {124, 131}, {135, 141}, {143, 154},
             {160, 165}, {167, 171}, {176, 176}, {177, 177}, {179, 237}, {240, 256}, {258, 261}, {263, 268},
             {271, 271}, {301, 301}, {303, 303}, {304, 304}, {307, 307}, {309, 309}, {350, 350}, {351, 351},
             {437, 451}, {453, 453}, {454, 454}, {469, 469}, {470, 470}, {472, 472}, {473, 473}, {512, 512},
             {513, 513}, {516, 516}, {517, 517}, {524, 524}, {525, 525}, {542, 544}, {551, 560}, {589, 589},
             {594, 599}, {601, 601}, {670, 673}, {678, 681}, {698, 698}, {700, 705}, {707, 710}, {726, 731},
             {744, 746}, {748, 752}, {765, 767}, {774, 774}, {775, 775}, {778, 778}, {811, 811}, {828, 846}}},
        {2, {{49, 49}}},
        {3, {{29, 29}, {262, 262}}},
        {4, {{27, 27}, {239, 239}, {773, 773}, {818, 818}}},
        {5, {{28, 28}, {238, 238}, {269, 269}, {270, 270}, {452, 452}, {455, 455}, {772, 772}, {817, 817}}},
        {6, {{273, 273}}},
        {7, {{159, 159}}},
        {8, {{122, 122}}},
        {9,
         {{108, 113},
          {115, 118},
          {120, 120},
          {121, 121},
          {123, 123},
          {166, 166},
          {276, 294},
          {305, 305},
          {306, 306},
          {310, 347},
          {352, 352},
          {353, 353},
          {356, 356},
          {357, 357},
          {467, 467},
          {468, 468},
          {562, 585},
          {753, 764}}},
        {10, {{114, 114}}},
        {11, {{107, 107}, {295, 300}, {308, 308}, {354, 354}, {355, 355}}},
        {13, {{173, 173}, {275, 275}}},
        {14, {{174, 174}}},
        {15, {{155, 158}}},
        {16, {{64, 64}, {358, 370}, {456, 466}, {545, 550}, {561, 561}, {682, 685}, {742, 742}}},
        {17, {{371, 371}}},
        {18, {{372, 372}}},
        {19, {{373, 373}, {590, 593}}},
        {20, {{374, 374}}},
        {21, {{375, 388}, {474, 474}, {514, 514}, {515, 515}, {783, 785}, {879, 879}}},
        {22, {{389, 389}}},
        {23, {{390, 390}, {391, 391}}},
        {24, {{526, 529}, {532, 537}, {539, 541}, {602, 602}, {603, 603}, {667, 669}, {780, 782}}},
        {26, {{530, 530}, {531, 531}, {538, 538}, {600, 600}}},
        {27,
         {{392, 392},
          {393, 393},
          {395, 395},
          {475, 511},
          {676, 676},
          {677, 677},
          {743, 743},
          {799, 804},
          {880, 882},
          {886, 888}}},
        {28,
         {{396, 431}, {518, 523}, {674, 674}, {675, 675}, {787, 792}, {848, 848}, {849, 849}, {892, 894}, {898, 900}}},
        {29, {{636, 666}, {805, 810}, {883, 885}, {889, 891}}},
        {30, {{605, 635}, {793, 798}, {895, 897}, {901, 903}}},
        {31,
         {{257, 257},
          {686, 697},
          {699, 699},
          {706, 706},
          {711, 716},
          {747, 747},
          {768, 771},
          {776, 776},
          {786, 786},
          {819, 822},
          {825, 827},
          {868, 868},
          {869, 869},
          {877, 877},
          {878, 878}}},
        {32, {{717, 725}, {732, 735}, {815, 815}, {816, 816}, {850, 867}, {870, 876}}},
        {33, {{13, 13},   {14, 14},   {26, 26},   {132, 134}, {142, 142}, {172, 172}, {175, 175}, {178, 178},
              {272, 272}, {274, 274}, {302, 302}, {394, 394}, {432, 436}, {471, 471}, {586, 588}, {604, 604},
              {736, 741}, {777, 777}, {779, 779}, {812, 814}, {823, 823}, {824, 824}, {847, 847}}},
    };
    // Counts the opcodes visited. A range adds last - first + 1, so {15, 25} adds 11.
    int listed = 0;
    for (const auto& [category, ranges] : byCategory) {
        for (const auto& [first, last] : ranges) {
            for (uint32_t op = first; op <= last; ++op) {
                ++listed;
                const OpRow* row = FindOpRow(static_cast<IrOp>(op));
                // Has to be an ASSERT: it leaves the test before the next line reads through a
                // null row.
                ASSERT_NE(row, nullptr) << op;
                EXPECT_EQ(static_cast<int>(row->category), category) << op;
            }
        }
    }
    // The loop shows only that the listed opcodes are right. As long as no opcode is listed twice,
    // reaching the row count shows that none was left out.
    EXPECT_EQ(listed, 889);
}

// The three bits of the descriptor's flag word hold for exactly these opcodes.
TEST(OpTable, TheFlagWordBitsHoldForExactlyTheirOpcodes) {
    // The keys of byBit index this array, so its order must match the map: key 0 is ReadsResource,
    // 1 is NeedsQuad and 2 is FloatResult.
    const OpFlag bits[] = {OpFlag::ReadsResource, OpFlag::NeedsQuad, OpFlag::FloatResult};
    // These lists must agree with the population test: the runs under key 0 hold 106 opcodes and
    // those under key 1 hold 32.
    const std::map<int, OpRanges> byBit = {
        {0,
         {{108, 111},
          {113, 113},
          {120, 123},
          {166, 166},
          {167, 167},
          {276, 294},
          {310, 347},
          {356, 356},
          {357, 357},
          {562, 585},
          {753, 764}}},
        {1, {{108, 108}, {110, 110}, {120, 120}, {121, 121}, {167, 167}, {278, 278}, {285, 287}, {290, 290}, {294, 294},
             {310, 310}, {311, 311}, {315, 315}, {321, 321}, {325, 325}, {326, 326}, {330, 330}, {334, 336}, {339, 339},
             {343, 343}, {344, 344}, {356, 356}, {357, 357}, {562, 565}, {572, 572}, {573, 573}}},
        {2, {{17, 25},   {27, 30},   {38, 41},   {43, 46},   {49, 81},   {87, 90},   {92, 92},   {93, 93},
             {99, 102},  {159, 159}, {162, 162}, {179, 181}, {186, 186}, {187, 187}, {213, 218}, {221, 226},
             {238, 238}, {239, 239}, {243, 243}, {244, 244}, {261, 264}, {268, 270}, {358, 364}, {368, 370},
             {432, 432}, {433, 433}, {456, 461}, {512, 512}, {513, 513}, {542, 542}, {544, 544}, {546, 546},
             {549, 559}, {670, 673}, {678, 681}, {684, 684}, {685, 685}, {705, 705}, {709, 709}, {710, 710},
             {742, 742}, {772, 772}, {773, 773}, {817, 817}, {818, 818}, {828, 830}}},
    };
    for (const auto& [bit, ranges] : byBit) {
        for (const OpRow* row : AllRows()) {
            const uint32_t op = static_cast<uint32_t>(row->op);
            // Comparing two booleans checks both directions: a listed opcode without the flag
            // fails, and so does an unlisted one that has it.
            EXPECT_EQ(row->flags.Has(bits[bit]), InRanges(ranges, op)) << "bit " << bit << " opcode " << op;
        }
    }
}

TEST(TargetOpcodeTable, PropertiesHaveTheirKnownPopulations) {
    // Gives a property's count in the Machine table, then in the VliwGen5 table. The Vliw table
    // has no column, as it is compared with VliwGen5 further down.
    const struct {
        OpProperty property;
        int machine;
        int vliw;
    } populations[] = {
        {OpProperty::VectorAlu, 498, 223},     {OpProperty::OneChannel, 36, 34},
        {OpProperty::CrossChannel, 446, 193},  {OpProperty::ScalarResult, 48, 40},
        {OpProperty::Float64, 51, 26},         {OpProperty::Integer, 175, 62},
        {OpProperty::FloatToNonFloat, 16, 10}, {OpProperty::DenormalSensitive, 125, 75},
        {OpProperty::DataShare, 183, 0},
    };
    for (const auto& [property, machine, vliw] : populations) {
        // Each pass runs the same two EXPECT lines, so the trace is what tells which property
        // failed.
        SCOPED_TRACE(static_cast<uint32_t>(property));
        EXPECT_EQ(CountWith(TargetOpcodeTable::Machine(), property), machine);
        EXPECT_EQ(CountWith(TargetOpcodeTable::VliwGen5(), property), vliw);
    }
}

// The opcodes that have each property, as runs of numbers: the tables were filled from the machine opcode list,
// these lists from the description of each property.
struct OpNumbers {
    uint32_t first;
    uint32_t last;
    // Left implicit so that a bare number in a list, such as 54, becomes a run of one with first
    // and last both 54.
    constexpr OpNumbers(uint32_t n) : first(n), last(n) {}
    // Reads only the first and last elements, so {17, 52} stands for all 36 numbers from 17 to 52.
    // A braced list is one run, not a set of separate opcodes.
    constexpr OpNumbers(std::initializer_list<uint32_t> run) : first(*run.begin()), last(*(run.end() - 1)) {}
};
// One property with the opcode numbers that have it in one table. Runs may stand in any order and
// may touch, since ExpectExactly only marks them.
struct PropertySet {
    OpProperty property;
    std::vector<OpNumbers> runs;
};

// Expected contents of the Machine table. A number can stand under several properties: 240 is in
// OneChannel, ScalarResult, FloatToNonFloat and FloatToInt32. Numbers without a row are listed
// too, such as 348 and 349 under VectorAlu and Integer. For FloatToInt32, {240} makes a vector of
// one run and not of 240 elements, because initializer-list construction is preferred.
const PropertySet kMachineSets[] = {
    {OpProperty::VectorAlu,
     {{17, 52},   54,         55,         {58, 64},   {82, 98},   {103, 106}, 154,        159,        161, {168, 171},
      176,        {179, 188}, {190, 239}, 241,        242,        {245, 247}, {254, 267}, 269,        270, 273,
      {348, 351}, {358, 370}, 390,        391,        {396, 434}, 437,        438,        {443, 466}, 472, 473,
      512,        {516, 561}, 589,        {594, 603}, {605, 635}, {667, 673}, {678, 708}, {711, 735}, 742, {744, 747},
      {765, 777}, {780, 782}, {786, 798}, 811,        {815, 822}, {825, 846}, {850, 878}, {892, 903}}},
    {OpProperty::OneChannel,
     {53, 56, 57, {65, 73}, 80, 81, {162, 165}, 189, 240, 243, 244, {248, 253}, 268, 304, 709, 710, {749, 752}}},
    {OpProperty::CrossChannel,
     {23,         {26, 30},   49,         64,         {107, 123}, {140, 142}, 159,        166,
      167,        173,        174,        238,        239,        269,        270,        {275, 300},
      305,        306,        308,        {310, 347}, {352, 434}, 452,        {455, 468}, {474, 511},
      514,        515,        {526, 541}, {545, 550}, {561, 585}, {597, 600}, 602,        603,
      {605, 673}, {682, 685}, 742,        743,        748,        {753, 764}, 772,        773,
      {778, 785}, {787, 810}, 817,        818,        848,        849,        {879, 903}}},
    {OpProperty::ScalarResult,
     {23,         {27, 30},   53,  56,  57,  {65, 73}, 80,  81,         159, 189, {238, 240}, 243, 244,
      {248, 253}, {268, 270}, 304, 452, 455, 709,      710, {749, 752}, 772, 773, 817,        818}},
    {OpProperty::Float64,
     {26, 64, {358, 370}, 390, 391, {432, 434}, {456, 466}, {545, 550}, 561, {597, 600}, {670, 673}, {682, 685}, 742}},
    {OpProperty::Integer, {{189, 237}, {245, 256}, {348, 351}, 437,        438,        {447, 454}, 516,
                           517,        {524, 541}, {554, 559}, {601, 603}, {667, 669}, {717, 735}, {749, 752},
                           765,        {780, 782}, 815,        816,        {831, 846}, {850, 867}, {870, 876}}},
    {OpProperty::FloatToNonFloat, {42, {182, 185}, 188, {240, 242}, 304, {700, 703}, 711, 712}},
    {OpProperty::FloatToInt32, {240}},
    {OpProperty::DenormalSensitive,
     {17,         18,         {20, 24},   {31, 41},   {43, 46}, 50,         52,         54,
      55,         64,         {87, 92},   94,         95,       {179, 186}, {221, 226}, 257,
      {265, 267}, {358, 370}, {456, 466}, {545, 550}, 561,      {594, 600}, {670, 673}, {682, 689},
      697,        {700, 703}, 706,        707,        714,      716,        742,        {769, 771},
      776,        786,        {825, 827}, 868,        869,      877,        878}},
    {OpProperty::DataShare, {{396, 431}, {475, 511}, {605, 666}, {787, 810}, {880, 903}}},
};
// Expected contents of the VliwGen5 table. FloatToInt32, DenormalSensitive and DataShare have no
// entry, so ExpectExactly does not look at them for this table. Runs split where the targets
// differ: {190, 239} under VectorAlu in the Machine list becomes {190, 195}, {197, 201} and {203,
// 239} here, which leaves out 196 and 202.
const PropertySet kVliwSets[] = {
    {OpProperty::VectorAlu,
     {{17, 52},   54,         55,         58,         59,         {82, 98},   {103, 106}, 154, 159,
      161,        {168, 171}, 176,        {179, 188}, {190, 195}, {197, 201}, {203, 239}, 241, 242,
      {245, 247}, {254, 256}, {262, 267}, 269,        270,        273,        {358, 370}, 390, 391,
      {396, 431}, {443, 452}, 455,        456,        {458, 466}, 472,        {518, 523}}},
    {OpProperty::OneChannel,
     {53, 56, 57, {65, 71}, 73, 80, 81, {162, 165}, 189, 240, 243, 244, {248, 253}, {257, 261}, 268, 304}},
    {OpProperty::CrossChannel,
     {23,         {26, 30},   49,         {107, 123}, 141,        142,        159, 166, 167, 173,       174,
      238,        239,        269,        270,        {275, 285}, 295,        296, 305, 306, 308,       {310, 334},
      {344, 356}, {358, 395}, {432, 434}, 456,        {458, 468}, {474, 511}, 514, 515, 743, {753, 764}}},
    {OpProperty::ScalarResult,
     {23,
      {27, 30},
      53,
      56,
      57,
      {65, 71},
      73,
      80,
      81,
      159,
      189,
      {238, 240},
      243,
      244,
      {248, 253},
      {257, 261},
      {268, 270},
      304}},
    {OpProperty::Float64, {26, {358, 370}, 390, 391, 456, {458, 466}}},
    {OpProperty::Integer, {{189, 195}, {197, 201}, {203, 237}, {245, 256}, {447, 449}}},
    {OpProperty::FloatToNonFloat, {42, {182, 185}, 188, {240, 242}, 304}},
};

// Turns each property's runs into one boolean per opcode number and compares these with the table
// over the whole number space, including numbers without a row. A property absent from the sets is
// not checked.
void ExpectExactly(const TargetOpcodeTable& table, std::span<const PropertySet> sets) {
    for (const auto& [property, runs] : sets) {
        // Starts all false for each property, so marks from one set do not leak into the next.
        std::vector<bool> listed(kIrOpCount);
        for (const OpNumbers& run : runs) {
            // std::fill stops before its end iterator, hence the + 1: {17, 52} marks indexes 17 to
            // 52. The last number of a run must stay below kIrOpCount to remain inside the vector.
            std::fill(listed.begin() + run.first, listed.begin() + run.last + 1, true);
        }
        for (uint32_t n = 0; n < kIrOpCount; ++n) {
            EXPECT_EQ(table.TestMask(static_cast<IrOp>(n), property), listed[n])
                << "property " << ToUnderlying(property) << ", opcode " << n;
        }
    }
}

TEST(TargetOpcodeTable, EachPropertyHoldsForExactlyItsOpcodes) {
    ExpectExactly(TargetOpcodeTable::Machine(), kMachineSets);
    ExpectExactly(TargetOpcodeTable::VliwGen5(), kVliwSets);
    // The first lineage differs only in the three 32-bit shifts, which it runs one channel at a time.
    for (uint32_t n = 0; n < kIrOpCount; ++n) {
        const auto op = static_cast<IrOp>(n);
        const bool shift = n >= 245 && n <= 247;
        // Compares the whole property word, so this also covers the properties that have no list
        // of their own. Outside 245, 246 and 247 the two tables must hold equal words.
        EXPECT_EQ(TargetOpcodeTable::Vliw()[op].props.Bits(),
                  shift ? 0x411cu : TargetOpcodeTable::VliwGen5()[op].props.Bits())
            << n;
    }
}

TEST(TargetOpcodeTable, OnlyTheFirstVliwLineageShiftsOneChannelAtATime) {
    // The two words differ in three bits: 0x411c has 0x4 and 0x100 set and 0x2 clear, while 0x401a
    // has them the other way round.
    EXPECT_EQ(TargetOpcodeTable::Vliw()[IrOp::Shl].props.Bits(), 0x411cu);
    EXPECT_EQ(TargetOpcodeTable::VliwGen5()[IrOp::Shl].props.Bits(), 0x401au);
    EXPECT_FALSE(TargetOpcodeTable::Machine().IsOneChannel(IrOp::Shl));
    // Indexing one past the highest opcode has to yield an entry with no properties, just as
    // FindOpRow gives null for that number.
    EXPECT_TRUE(TargetOpcodeTable::Machine()[static_cast<IrOp>(kIrOpCount)].props.Empty());
}

TEST(TargetOpcodeTable, NumbersWithoutADescriptorKeepTheirRows) {
    // The loop stops before SetBufferIndex. The property tables hold entries even for numbers
    // where FindOpRow gives null, and the Machine word differs from the one that both VLIW tables
    // share.
    for (auto n = ToUnderlying(IrOp::IndexLoadCapability); n < ToUnderlying(IrOp::SetBufferIndex); ++n) {
        const auto op = static_cast<IrOp>(n);
        SCOPED_TRACE(n);
        EXPECT_EQ(FindOpRow(op), nullptr);
        EXPECT_EQ(TargetOpcodeTable::Machine()[op].props.Bits(), 0x4002u);
        EXPECT_EQ(TargetOpcodeTable::VliwGen5()[op].props.Bits(), 0x80u);
        EXPECT_EQ(TargetOpcodeTable::Vliw()[op].props.Bits(), 0x80u);
    }
}

// The two tables were made apart, so a wrong pairing tends to show as a difference in arity or type.
TEST(TargetOpcodeTable, AluOpcodesAgreeWithTheirMachineInstructions) {
    for (const OpRow* row : AllRows()) {
        const TargetOpcode& target = row->machine;
        // An opcode without a machine instruction is given the mnemonic of Phi, and only a first
        // letter of v passes. That mnemonic must not start with v, because *target.mcOpcode is
        // read below without another check for an empty value.
        const bool plainAlu = row->flags.Has(OpFlag::Alu) && *Mnemonic(target.mcOpcode.value_or(McOp::Phi)) == 'v';
        // Rows whose two machine opcodes are equal are left out; only rows where they differ are
        // compared.
        const bool paired = target.mcOpcode == target.mcOpcodeAlt;
        // Exempt from the arity and type checks below. A new opcode whose sources differ from
        // those of its machine instruction would fail there unless it is added here.
        const bool takesOtherSources = IsOneOf(row->op, IrOp::CountBits, IrOp::CountBits64, IrOp::CountLowerLanes,
                                               IrOp::InterpolateConstant, IrOp::SinF16Paired, IrOp::CosF16Paired);
        if (!plainAlu || paired || takesOtherSources) {
            continue;
        }
        SCOPED_TRACE(row->name);
        const McOpInfo& machine = OpInfo(*target.mcOpcode);
        // The pair pins the source count. With numSrcs of 2, source 1 must have a width and source
        // 2 must have none, so a row with one source too many fails the first check and a row with
        // one too few fails the second. This needs numSrcs to be at least 1.
        EXPECT_NE(machine.SrcWidth(row->numSrcs - 1), 0u);
        EXPECT_EQ(machine.SrcWidth(row->numSrcs), 0u);
        // Rules out Float only; any other source type passes.
        if (target.props.Has(OpProperty::Integer)) {
            EXPECT_NE(machine.srcType, McDataType::Float);
        }
        // Either property is enough to require a Float source. Of the three excepted opcodes, two
        // convert from a 32-bit integer, so their source is not a float although their result is.
        if (target.props.HasAny({OpProperty::DenormalSensitive, OpProperty::FloatToNonFloat}) &&
            !IsOneOf(row->op, IrOp::MovF64, IrOp::CvtI32ToF64, IrOp::CvtU32ToF64)) {
            EXPECT_EQ(machine.srcType, McDataType::Float);
        }
    }
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

// The base of each sampling variant, as numbers: the third variant of each image row and the pairs outside the rows.
TEST(SampleBaseOpcode, GivesTheBaseOfEachVariantAndZeroOtherwise) {
    // Variant on the left, base on the right. Variants can share a base, as 328 and 329 both give
    // 279. No base is itself listed as a variant, so a single lookup reaches the end.
    const std::map<uint32_t, uint32_t> expected = {
        {327, 282}, {337, 288}, {357, 356}, {326, 121}, {336, 287}, {325, 108}, {335, 286}, {344, 320}, {345, 322},
        {346, 323}, {347, 324}, {328, 279}, {329, 279}, {338, 289}, {277, 276}, {330, 278}, {339, 290}, {331, 281},
        {340, 291}, {332, 283}, {341, 292}, {333, 284}, {342, 293}, {334, 285}, {343, 294}, {468, 467}, {759, 753},
        {760, 754}, {761, 755}, {762, 756}, {763, 757}, {764, 758}, {563, 562}, {565, 564}, {567, 566}, {570, 568},
        {571, 569}, {573, 572}, {575, 574}, {577, 576}, {579, 578}, {581, 580}, {583, 582}, {585, 584}, {296, 295},
        {298, 297}, {300, 299}, {306, 305}, {355, 354}, {353, 352},
    };
    // Starts at 13, the lowest opcode in the category lists.
    for (uint32_t n = 13; n < kIrOpCount; ++n) {
        const auto found = expected.find(n);
        // Bases and unrelated opcodes must both give 0: 327 gives 282, while 282 itself gives 0.
        EXPECT_EQ(ToUnderlying(SampleBaseOpcode(static_cast<IrOp>(n))), found == expected.end() ? 0u : found->second)
            << n;
    }
}

}  // namespace
}  // namespace yub::sc
