/*
 * Pins down how two opcode tables translate IL opcode numbers: the class of each and the IR opcode
 * it carries. One test holds both tables against the opcode shapes. The class tests pass
 * written-out lists to ExpectClasses, which parses them with Numbers and checks listed and
 * unlisted numbers alike. The last test compares IR opcodes pair by pair. Expected data is kept as
 * plain numbers, so renumbering an enumerator fails here even where the names still match.
 */
#include "compiler/il/opcode_table.h"

#include <gtest/gtest.h>

#include <charconv>
#include <set>
#include <span>
#include <string_view>
#include <utility>

namespace yub::sc {
namespace {

TEST(IlOpcodeTable, AgreesWithTheOpcodeList) {
    for (const IlOpcodeTable* table : {&IlOpcodeTable::Machine(), &IlOpcodeTable::Vliw()}) {
        // The bound is inclusive, so the first number past the opcodes is looked up too.
        // GetIlOpShape and the table both have to accept kIlOpCount and agree on whether it is
        // known.
        for (uint32_t number = 0; number <= kIlOpCount; ++number) {
            const IlOp op = static_cast<IlOp>(number);
            const IlOpShape& shape = GetIlOpShape(op);
            // The binding takes a row apart by position, so a row must keep exactly these two
            // members in this order.
            const auto [translation, irOp] = (*table)[op];
            SCOPED_TRACE(number);
            // A known opcode needs some class, be it Ignored, and an unknown one may have no class
            // but Rejected.
            EXPECT_EQ(shape.known, translation != IlClass::Rejected);

            const bool direct = translation == IlClass::Direct || translation == IlClass::PerChannel;
            const bool memory = translation == IlClass::Memory || translation == IlClass::VliwMemory;
            if (direct || memory) {
                EXPECT_NE(irOp, IrOp::None);
                // Reads as an implication: a memory opcode passes with any destination count, a
                // direct or per-channel one must have exactly one destination.
                EXPECT_TRUE(memory || shape.dstCount == 1);
            }
            // Classes that are not tested here may go either way. Special opcode 67, for one, is
            // expected to carry IR opcode 107 in MachineIrOpcodes.
            if (translation == IlClass::Program) {
                EXPECT_EQ(irOp, IrOp::None);
            }
        }
    }
}

// The machine table folds UavMinI32Rtn into the general UavAtomic, while the VLIW table gives it
// an IR opcode of its own. CvtF32ToF16 differs by class instead. Sharing one row between the
// families would break one line of a pair.
TEST(IlOpcodeTable, DiffersByTargetFamily) {
    const IlOpcodeTable& machine = IlOpcodeTable::Machine();
    const IlOpcodeTable& vliw = IlOpcodeTable::Vliw();
    EXPECT_EQ(machine[IlOp::UavMinI32Rtn].irOp, IrOp::UavAtomic);
    EXPECT_EQ(vliw[IlOp::UavMinI32Rtn].irOp, IrOp::UavMinI32);
    EXPECT_EQ(machine[IlOp::CvtF32ToF16].translation, IlClass::Direct);
    EXPECT_EQ(vliw[IlOp::CvtF32ToF16].translation, IlClass::PerChannel);
}

// Opcode numbers as a list of numbers and ranges: "1-2, 4".
std::set<uint32_t> Numbers(std::string_view list) {
    std::set<uint32_t> numbers;
    // For "1-2, 4" this reads 1 at index 0, sees the dash at 1, reads 2 and stands at 3. The
    // search below finds the 4 at index 5 and after that returns npos, which ends the loop. An
    // empty list gives an empty set.
    for (size_t at = 0; at < list.size();) {
        uint32_t first = 0;
        uint32_t last = 0;
        // from_chars does not skip blanks, so a list must begin with a digit. Other text in front
        // would leave `first` at 0 and add a false 0 to the set.
        at = std::from_chars(list.data() + at, list.data() + list.size(), first).ptr - list.data();
        last = first;
        if (at < list.size() && list[at] == '-') {
            at = std::from_chars(list.data() + at + 1, list.data() + list.size(), last).ptr - list.data();
        }
        // Both ends belong to the range, and a single number is a range of one. A reversed range
        // adds nothing and shows up as a wrong count.
        for (uint32_t n = first; n <= last; ++n) {
            numbers.insert(n);
        }
        at = list.find_first_of("0123456789", at);
    }
    return numbers;
}

// One class and the opcodes expected in it. The count guards against typing errors: a number
// dropped or entered twice makes the parsed set smaller than the count.
struct ClassList {
    IlClass translation;
    size_t count;
    std::string_view opcodes;
};

// The 47 declarations of the VLIW table. MachineClasses spells out its own list with ten more:
// 424, 633-640 and 703. Where a list is split over several literals, each piece but the last must
// end in a separator, as they are joined as they stand: 352 and 354 would become 352354.
constexpr std::string_view kDeclarations =
    "20-29, 118-122, 124-126, 128, 202, 209, 212-215, 221-223, 230, 258-259, 262-263, 302-303, 309-312, 348-349, 352, "
    "354-355, 423, 468-469";
// The Direct opcodes of VLIW are no subset of these: 191 and 335-336 are Direct there, but run as
// a Program on the machine table.
constexpr std::string_view kMachineDirect =
    "3, 14, 34-35, 37-38, 48, 54, 64-65, 68, 71, 73, 99, 142-145, 147-148, 151-152, 155-158, 162-163, 165, 172, 174, "
    "176, 179-183, 192-193, 195-196, 198, 203-205, 208, 295, 297-298, 301, 322-324, 326-334, 340, 387-389, 392-393, "
    "408-411, 414, 416-419, 422, 425-426, 436-438, 449-457, 463-467, 479, 481-485, 548-549, 552, 554-556, 560-563, "
    "578-582, 584-586, 591-597, 599-600, 602-606, 610, 615-625, 627, 629-632, 652, 657-659, 661-662, 673, 676-681, "
    "688-689, 694-695, 697, 704, 710, 739-743, 748-749, 752-769, 771-782";
constexpr std::string_view kMachinePerChannel =
    "149-150, 159-160, 166-171, 175, 177, 184, 187, 325, 350, 433-435, 439-448, 551, 587-590, 607-608, 611-614, 663, "
    "670-672, 674";

// Checks both directions: listed opcodes must have the class of their list, and the rest must be
// rejected. An opcode newly added to the table therefore fails until it is entered in a list and
// the count is raised. A known number entered under two classes fails for one of them.
void ExpectClasses(const IlOpcodeTable& table, std::span<const ClassList> lists) {
    std::set<uint32_t> listed;
    for (const auto& [translation, count, opcodes] : lists) {
        const std::set<uint32_t> numbers = Numbers(opcodes);
        EXPECT_EQ(numbers.size(), count) << ToUnderlying(translation);
        for (uint32_t number : numbers) {
            // A number whose meaning is unknown has no row.
            const IlOp op = static_cast<IlOp>(number);
            EXPECT_EQ(table[op].translation, GetIlOpShape(op).known ? translation : IlClass::Rejected)
                << "IL opcode " << number;
            listed.insert(number);
        }
    }
    for (uint32_t number = 0; number < kIlOpCount; ++number) {
        if (!listed.contains(number)) {
            EXPECT_EQ(table[static_cast<IlOp>(number)].translation, IlClass::Rejected) << "IL opcode " << number;
        }
    }
}

TEST(IlOpcodeTable, MachineClasses) {
    // The counts add up to 801, and the highest number is 800. An opcode that changes class has to
    // leave one list and enter another, with both counts adjusted.
    const ClassList lists[] = {
        {IlClass::NoDeclaration, 1, "79"},
        {IlClass::Special, 45,
         "8, 43, 50, 66-67, 83, 110, 114-115, 129, 132-133, 135, 200, 207, 211, 218, 260-261, 289-291, 305, 313-316, "
         "318, 337-339, 353, 460, 470-472, 641-643, 660, 736-738, 744, 800"},
        {IlClass::Ignored, 25,
         "0, 30, 45, 77, 90, 98, 100, 123, 127, 190, 473-478, 557-559, 655, 691, 696, 698, 745-746"},
        {IlClass::ReaderOnly, 14, "9, 15, 40, 103-104, 116-117, 210, 345-347, 792-793, 799"},
        {IlClass::Direct, 209, kMachineDirect},
        {IlClass::PerChannel, 45, kMachinePerChannel},
        {IlClass::Program, 355,
         "1-2, 4-7, 10-13, 16-19, 31-33, 36, 39, 41-42, 44, 46-47, 49, 51-53, 55-63, 70, 72, 74-76, 78, 80-82, 84-89, "
         "91-97, 101-102, 105-109, 111-113, 130-131, 134, 136-141, 146, 153-154, 161, 164, 173, 178, 185-186, "
         "188-189, 191, 194, 197, 199, 201, 206, 216-217, 219-220, 256-257, 264-288, 292-294, 296, 299-300, 304, "
         "306-308, 317, 319-321, 335-336, 341-344, 351, 356-386, 396-401, 412-413, 415, 420-421, 427-432, 458-459, "
         "461-462, 480, 486-547, 550, 553, 564-577, 583, 598, 601, 609, 626, 628, 644-651, 653-654, 656, 664-669, "
         "682-687, 690, 692-693, 701-702, 711-735, 747, 750-751, 770, 783-791, 794-798"},
        {IlClass::Extended, 1, "69"},
        {IlClass::Memory, 49, "224-229, 231-255, 390-391, 394-395, 402-407, 675, 699-700, 705-709"},
        {IlClass::Declaration, 57,
         "20-29, 118-122, 124-126, 128, 202, 209, 212-215, 221-223, 230, 258-259, 262-263, 302-303, 309-312, 348-349, "
         "352, 354-355, 423-424, 468-469, 633-640, 703"},
    };
    ExpectClasses(IlOpcodeTable::Machine(), lists);
}

TEST(IlOpcodeTable, VliwClasses) {
    // These counts add up to 801 as well, but 289 opcodes are ignored instead of 25. Among them
    // are 402-407, 675, 699-700 and 705-709, the 14 by which the 49 Memory opcodes of the machine
    // table exceed the 35 of VliwMemory.
    const ClassList lists[] = {
        {IlClass::NoDeclaration, 1, "79"},
        {IlClass::Special, 40,
         "8, 43, 50, 66-67, 83, 110, 114-115, 129, 132-133, 135, 200, 207, 211, 217-218, 220, 260-261, 289-291, 305, "
         "313-316, 318, 337-339, 353, 460, 470-472, 737, 800"},
        {IlClass::Ignored, 289,
         "0, 30, 45, 77, 90, 98, 100, 123, 127, 190, 402-407, 424, 438-442, 449-459, 473-479, 481-483, 486-516, "
         "548-549, 554-567, 578-723, 736, 738-740, 743-791"},
        {IlClass::ReaderOnly, 14, "9, 15, 40, 103-104, 116-117, 210, 345-347, 792-793, 799"},
        {IlClass::Direct, 71,
         "3, 14, 34-35, 37-38, 48, 54, 64-65, 68, 71, 73, 99, 142-145, 147-148, 151-152, 155, 162-163, 165, 172, 174, "
         "176, 179-183, 191-193, 195-196, 198, 203, 295, 297-298, 301, 322-323, 326-336, 340, 387-389, 392-393, "
         "425-426, 484-485, 552, 741-742"},
        {IlClass::PerChannel, 20, "149-150, 166-171, 175, 177, 184, 187, 324-325, 350, 433-435, 447-448"},
        {IlClass::Program, 283,
         "1-2, 4-7, 10-13, 16-19, 31-33, 36, 39, 41-42, 44, 46-47, 49, 51-53, 55-63, 70, 72, 74-76, 78, 80-82, 84-89, "
         "91-97, 101-102, 105-109, 111-113, 130-131, 134, 136-141, 146, 153-154, 156-161, 164, 173, 178, 185-186, "
         "188-189, 194, 197, 199, 201, 204-206, 208, 216, 219, 256-257, 264-288, 292-294, 296, 299-300, 304, 306-308, "
         "317, 319-321, 341-344, 351, 356-386, 396-401, 408-422, 427-432, 436-437, 443-446, 461-467, 480, 517-547, "
         "550-551, 553, 568-577, 724-735, 794-798"},
        {IlClass::Extended, 1, "69"},
        {IlClass::VliwMemory, 35, "224-229, 231-255, 390-391, 394-395"},
        {IlClass::Declaration, 47, kDeclarations},
    };
    ExpectClasses(IlOpcodeTable::Vliw(), lists);
}

// The pairs are grouped by class, each group in ascending order: Direct, PerChannel from 149,
// Memory from 224, Special from 67 and Declaration from 118. IL opcodes may share an IR opcode, as
// 14, 54 and 71 share 48. The pairs are not complete: memory opcode 225 has none, so
// AgreesWithTheOpcodeList just checks that its IR opcode is not None.
TEST(IlOpcodeTable, MachineIrOpcodes) {
    // IL opcode, IR opcode.
    const std::pair<uint32_t, uint32_t> rows[] = {
        {3, 17},    {14, 48},   {34, 27},   {35, 28},   {37, 155},  {38, 157},  {48, 20},   {54, 48},   {64, 19},
        {65, 22},   {68, 24},   {71, 48},   {73, 18},   {99, 25},   {142, 194}, {143, 192}, {144, 193}, {145, 195},
        {147, 197}, {148, 198}, {151, 203}, {152, 205}, {155, 208}, {156, 247}, {157, 245}, {158, 246}, {162, 199},
        {163, 200}, {165, 207}, {172, 191}, {174, 182}, {176, 184}, {179, 185}, {180, 187}, {181, 20},  {182, 186},
        {183, 25},  {192, 359}, {193, 360}, {195, 362}, {196, 363}, {198, 368}, {203, 463}, {204, 462}, {205, 465},
        {208, 64},  {295, 227}, {297, 231}, {298, 232}, {301, 235}, {322, 369}, {323, 370}, {324, 257}, {326, 443},
        {327, 444}, {328, 445}, {329, 446}, {330, 448}, {331, 447}, {332, 449}, {333, 450}, {334, 451}, {340, 466},
        {387, 438}, {388, 437}, {389, 512}, {392, 517}, {393, 516}, {408, 532}, {409, 526}, {410, 527}, {411, 528},
        {414, 529}, {416, 530}, {417, 531}, {418, 536}, {419, 537}, {422, 538}, {425, 524}, {426, 525}, {436, 541},
        {437, 541}, {438, 542}, {449, 551}, {450, 552}, {451, 553}, {452, 554}, {453, 555}, {454, 556}, {455, 557},
        {456, 558}, {457, 559}, {463, 533}, {464, 534}, {465, 539}, {466, 535}, {467, 540}, {479, 600}, {481, 602},
        {482, 603}, {483, 604}, {484, 236}, {485, 237}, {548, 453}, {549, 454}, {552, 201}, {554, 667}, {555, 668},
        {556, 669}, {560, 670}, {561, 671}, {562, 672}, {563, 673}, {578, 678}, {579, 679}, {580, 680}, {581, 681},
        {582, 686}, {584, 687}, {585, 688}, {586, 689}, {591, 697}, {592, 694}, {593, 695}, {594, 820}, {595, 819},
        {596, 700}, {597, 701}, {599, 703}, {600, 776}, {602, 715}, {603, 716}, {604, 714}, {605, 713}, {606, 698},
        {610, 706}, {615, 717}, {616, 718}, {617, 719}, {618, 720}, {619, 721}, {620, 722}, {621, 723}, {622, 724},
        {623, 725}, {624, 726}, {625, 728}, {627, 731}, {629, 730}, {630, 732}, {631, 734}, {632, 735}, {652, 742},
        {657, 744}, {658, 745}, {659, 746}, {661, 748}, {662, 390}, {673, 747}, {676, 765}, {677, 766}, {678, 767},
        {679, 769}, {680, 770}, {681, 771}, {688, 772}, {689, 773}, {694, 774}, {695, 775}, {697, 777}, {704, 768},
        {710, 786}, {739, 815}, {740, 816}, {741, 196}, {742, 202}, {743, 733}, {748, 823}, {749, 824}, {752, 828},
        {753, 829}, {754, 830}, {755, 831}, {756, 832}, {757, 833}, {758, 834}, {759, 835}, {760, 836}, {761, 837},
        {762, 838}, {763, 839}, {764, 840}, {765, 841}, {766, 842}, {767, 843}, {768, 844}, {769, 845}, {771, 848},
        {772, 849}, {773, 850}, {774, 851}, {775, 852}, {776, 853}, {777, 854}, {778, 855}, {779, 856}, {780, 857},
        {781, 858}, {782, 859}, {149, 248}, {150, 249}, {159, 749}, {160, 751}, {166, 250}, {167, 251}, {168, 240},
        {169, 304}, {170, 243}, {171, 244}, {175, 53},  {177, 57},  {184, 70},  {187, 71},  {325, 261}, {350, 67},
        {433, 258}, {434, 259}, {435, 260}, {439, 543}, {440, 544}, {441, 545}, {442, 546}, {443, 547}, {444, 548},
        {445, 549}, {446, 550}, {447, 241}, {448, 242}, {551, 63},  {587, 690}, {588, 691}, {589, 692}, {590, 693},
        {607, 704}, {608, 705}, {611, 711}, {612, 712}, {613, 709}, {614, 710}, {663, 72},  {670, 457}, {671, 458},
        {672, 750}, {674, 752}, {224, 374}, {227, 375}, {228, 375}, {233, 879}, {243, 386}, {244, 879}, {254, 387},
        {255, 386}, {705, 783}, {706, 784}, {707, 783}, {708, 784}, {709, 785}, {67, 107},  {129, 301}, {132, 271},
        {133, 303}, {135, 305}, {200, 352}, {218, 373}, {289, 301}, {290, 271}, {291, 303}, {318, 354}, {337, 436},
        {338, 436}, {339, 435}, {460, 586}, {470, 593}, {471, 590}, {472, 591}, {118, 177}, {119, 177}, {202, 177},
        {209, 177},
    };
    const IlOpcodeTable& machine = IlOpcodeTable::Machine();
    for (const auto& [il, ir] : rows) {
        const IlOp op = static_cast<IlOp>(il);
        // An opcode of unknown shape must carry 0 whatever its pair says, in step with
        // ExpectClasses, which expects it to be rejected.
        EXPECT_EQ(ToUnderlying(machine[op].irOp), GetIlOpShape(op).known ? ir : 0) << "IL opcode " << il;
    }
    const IlOpcodeTable& vliw = IlOpcodeTable::Vliw();
    // Opcodes where VLIW goes its own way: the machine pairs above give 463 for 203, 196 for 741,
    // 202 for 742 and 879 for 233. Unlike the loop, these lines make no allowance for an unknown
    // shape.
    EXPECT_EQ(ToUnderlying(vliw[static_cast<IlOp>(203)].irOp), 366u);
    EXPECT_EQ(ToUnderlying(vliw[static_cast<IlOp>(741)].irOp), 195u);
    EXPECT_EQ(ToUnderlying(vliw[static_cast<IlOp>(742)].irOp), 201u);
    EXPECT_EQ(ToUnderlying(vliw[static_cast<IlOp>(233)].irOp), 376u);
    EXPECT_EQ(ToUnderlying(vliw[static_cast<IlOp>(253)].irOp), 385u);
    EXPECT_EQ(ToUnderlying(vliw[static_cast<IlOp>(390)].irOp), 514u);
    EXPECT_EQ(ToUnderlying(vliw[static_cast<IlOp>(395)].irOp), 515u);
}

}  // namespace
}  // namespace yub::sc
