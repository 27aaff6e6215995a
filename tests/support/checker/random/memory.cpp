/*
 * Writes the instructions of a random program that reach memory: buffers, textures, writable
 * views, atomics and the memory that a group shares. Statement calls the broad methods, which draw
 * a form and either write it or hand on to a narrower method. Many forms first leave a bounded
 * address in scratch r8, or coordinates in r20, and then write the access that reads it, so the
 * lines of one form must stay together and in order. A result goes to the integer bank where each
 * implementation must agree on it and to the float bank where it may differ, because integers go
 * on to decide branches and later addresses.
 */
#include "tests/support/checker/random/generator.h"

namespace yub::test::random {
namespace {

// The textures that can be sampled, with the coordinates that each takes and whether it takes offsets, gathers and
// compares. Their registers are declared in stages.cpp.
struct Sampled {
    // The register, as Uses takes it. SampleTexture also compares it with t4 and t5 to find the
    // textures that take programmed offsets.
    const char* name;
    const char* dimension;  // For the _indexable form.
    // The swizzle put after r20. Lanes past the dimension's own repeat x as filler: .xyxx reads
    // two coordinates.
    const char* coordinates;
    // Shorter than the coordinates for an array, since a slice has no derivative: t5 takes .xyzx
    // as coordinates but .xyxx as gradients.
    const char* gradients;
    // A pattern in which each % becomes a drawn offset and the other characters are copied, so the
    // zeros stand for axes that the dimension lacks.
    const char* offsets;  // Empty where the dimension takes none.
    bool gathers;
    bool compares;
};

// SampleTexture takes rows by a running turn modulo the size of the table, so adding or moving a
// row changes which textures a given seed samples.
constexpr Sampled kSampled[] = {
    {"t2", "texture1d", ".xxxx", ".xxxx", "(%,0,0)", false, true},
    {"t3", "texture1darray", ".xyxx", ".xxxx", "(%,0,0)", false, true},
    {"t4", "texture2d", ".xyxx", ".xyxx", "(%,%,0)", true, true},
    {"t5", "texture2darray", ".xyzx", ".xyxx", "(%,%,0)", true, true},
    {"t6", "texture3d", ".xyzx", ".xyzx", "(%,%,%)", false, false},
    {"t7", "texturecube", ".xyzx", ".xyzx", "", true, true},
    {"t8", "texturecubearray", ".xyzw", ".xyzx", "", true, true},
};

// Texel addresses: the coordinates, the slice and the level that ld reads, bounded by their masks to the texture and
// a little past it, where a load gives zero.
struct Loaded {
    const char* name;
    // The literal that LoadTexture ands with four integers. With l(15, 7, 1, 0), the integers 21,
    // 9, 3 and 6 become the address 5, 1, 1, 0.
    const char* masks;
    // Chooses the bank of the result: integers load exactly and may decide branches later, while
    // other formats go to the floats.
    bool isInteger;
    bool isMultisampled;
    const char* offsets;
};

constexpr Loaded kLoaded[] = {
    {"t2", "l(15, 1, 0, 0)", false, false, "(%,0,0)"}, {"t3", "l(15, 1, 1, 0)", false, false, "(%,0,0)"},
    {"t4", "l(15, 7, 1, 0)", false, false, "(%,%,0)"}, {"t5", "l(15, 7, 1, 1)", false, false, "(%,%,0)"},
    {"t6", "l(15, 7, 3, 1)", false, false, "(%,%,%)"}, {"t9", "l(15, 7, 0, 0)", false, true, ""},
    {"t10", "l(15, 7, 1, 0)", false, true, ""},        {"t11", "l(511, 0, 0, 0)", true, false, ""},
    {"t12", "l(15, 7, 0, 1)", true, false, "(%,%,0)"},
};

}  // namespace

// Leaves an index that `mask` bounds in a component of r8.
void Generator::Index(uint32_t mask, char component) {
    // The source is a register of the integer bank, so the address is the same on every
    // implementation. The mask sets alignment as well as range: 252 keeps bits 2 to 7, so 503
    // becomes 244, a multiple of 4 as a raw load needs, while 31 gives an element from 0 to 31.
    Line("and", {Join({"r8.", Text(1, component)}), Scalar(), "l(" + Number(mask) + ")"});
}

// Loads and stores that suit every stage, with two more forms for compute programs. Cases that
// need model 5 fall back to a plain buffer or constant read under model 4, so each draw still
// writes an access.
void Generator::MemoryAccess() {
    constexpr Bank kBank = Bank::Integer;
    const char component = "xyzw"[Below(4)];
    const Text index = Join({"r8.", Text(1, component)});
    // The last two forms address u0 by r9.x, the number of the invocation, so they are drawn for
    // compute programs alone.
    switch (Below(IsCompute() ? 9 : 7)) {
    case 0:
        // An index up to 3 plus an offset up to 4 ends at cb0[7], the last constant that the
        // direct reads here name too. Widening either one means checking the other.
        Index(3, component);
        return Line("mov", {Destination(kBank), Join({"cb0[", index, " + ", Number(Below(5)), "]", Swizzle()})});
    case 1:
        Index(3, component);
        return Line("iadd", {Destination(kBank), "icb[" + index + " + 0]" + Swizzle(), Plain(kBank)});
    case 2: Index(3, component); return Line("mov", {"x0[" + index + " + 0]" + Mask(), Plain(kBank)});
    case 3:
        // The mask is narrower than for the write above because an offset is added: 1 + 2 gives
        // x0[3], the highest element that the write reaches.
        Index(1, component);
        return Line("mov", {Destination(kBank), Join({"x0[", index, " + ", Number(Below(3)), "]", Swizzle()})});
    case 4:
        if (!HasModel5()) {
            Index(511, component);
            // A typed load takes a four-lane address, so the one bounded component is repeated, as
            // in r8.yyyy.
            return Line("ld", {Destination(kBank), "r8." + Text(4, component), Uses("t11") + Swizzle()});
        }
        Index(252, component);
        return Line("ld_raw", {Destination(kBank), index, Uses("t0") + Swizzle()});
    case 5:
        if (!HasModel5()) {
            return Line("mov", {Destination(kBank), "cb0[" + Number(Below(8)) + "]" + Swizzle()});
        }
        Index(31, component);
        return Line("ld_structured",
                    {Destination(kBank), index, Pick({"l(0)", "l(4)", "l(16)"}), Uses("t1") + Swizzle()});
    case 6:
        if (!HasModel5()) {
            return Line("mov", {Destination(kBank), "icb[" + Number(Below(4)) + "]" + Swizzle()});
        }
        // The feedback of a load, which the program asks about.
        if (OneIn(2)) {
            Index(252, component);
            // The status goes to r9.w because r8 holds the index. It is opaque until
            // check_access_mapped turns it into a truth value, which may then enter the integer
            // bank.
            Line("ld_raw_s", {Destination(kBank), "r9.w", index, Uses("t0") + Swizzle()});
        } else {
            Index(31, component);
            Line("ld_structured_s", {Destination(kBank), "r9.w", index, "l(4)", Uses("t1") + Swizzle()});
        }
        return Line("check_access_mapped", {Register(kBank) + "." + Component(), "r9.w"});
    // Each invocation writes and reads the element that its own number names, so the load below
    // gives an exact value without any barrier.
    case 7: return Line("store_structured", {Pick({"u0.x", "u0.xy", "u0.xyzw"}), "r9.x", "l(128)", Plain(kBank)});
    default: return Line("ld_structured", {Destination(kBank), "r9.x", "l(128)", "u0" + Swizzle()});
    }
}

// Normalised coordinates from the floats, in r20.
Text Generator::Coordinates(uint32_t) {
    // A small scale and a bias keep floats of modest size near the range 0 to 1: 4.0 with l(0.1)
    // and l(0.015625) gives 0.415625. All four lanes are written, so the caller can append the
    // swizzle of any dimension. The next call overwrites r20.
    Line("mad", {"r20.xyzw", Register(Bank::Float) + Swizzle(),
                 Pick({"l(0.0625, 0.125, 0.25, 0.5)", "l(0.1)", "l(0.03125, 0.0625, 1.0, 2.0)"}),
                 Pick({"l(0.015625)", "l(0.3, 0.2, 0.6, 0.7)", "l(-0.5, 0.1, 0.5, 1.5)"})});
    return "r20";
}

void Generator::TextureAccess() {
    const uint32_t choice = Below(4);
    // Half of the draws sample at once, and a pixel program turns half of the others into samples
    // too. That makes three quarters for pixel programs, with an eighth each for loads and
    // queries, against a half and two quarters elsewhere.
    if (choice < 2 || (IsPixel() && OneIn(2))) {
        return SampleTexture();
    }
    return choice == 2 ? LoadTexture() : QueryResource();
}

// Every form of sampling: implicit derivatives where the stage has them, explicit levels and gradients, compares,
// gathers with immediate and programmed offsets, clamps on the level of detail, and their feedback.
void Generator::SampleTexture() {
    // The dimensions take turns, from one that the seed gives, so that a program that samples a few times reaches
    // several of them.
    const Sampled& texture = kSampled[(seed_ + sampledTurn_++) % std::size(kSampled)];
    // This already writes the mad that fills r20, so the sampling instruction has to follow before
    // r20 changes again.
    const Text coordinates = Coordinates(4) + texture.coordinates;
    const bool hasModel5 = HasModel5();
    Text offsets;
    // Cube textures have an empty pattern and so skip the draw as well as the offsets.
    if (*texture.offsets && OneIn(3)) {
        offsets = "_aoffimmi";
        for (const char* c = texture.offsets; *c; ++c) {
            // The cast makes the subtraction signed. A draw of 3 gives -5, where unsigned
            // arithmetic would wrap to 4294967291. The range is -8 to 7, the limits of an
            // immediate offset.
            offsets += *c == '%' ? Number(int64_t{Below(16)} - 8) : Text(1, *c);
        }
    }
    Text indexable;
    if (hasModel5 && OneIn(4)) {
        // Both extensions read as "_aoffimmi_indexable(1,-2,0)(texture2d)(float,float,float,float)".
        indexable = Join({"_indexable(", texture.dimension, ")(float,float,float,float)"});
        if (!offsets.empty()) {
            // Cuts the prefix off each part and joins what remains under one name. Clearing
            // offsets then keeps the forms that append both strings from writing the offsets
            // twice; a form that appends offsets alone gets the bare opcode.
            indexable = "_aoffimmi_indexable" + offsets.substr(Text("_aoffimmi").size()) +
                        indexable.substr(Text("_indexable").size());
            offsets.clear();
        }
    }
    const Text resource = Uses(texture.name);
    const Text destination = Destination(Bank::Float);
    const Text level = Pick({"l(0.0)", "l(1.0)", "l(0.5)", "r5.x", "r6.w"});
    // The float bank starts where the integer bank ends, so kBankSize plus a draw below 4 names r4
    // to r7.
    const Text gradients = Join({"r", Number(kBankSize + Below(kBankSize)), texture.gradients});
    const Text reference = Register(Bank::Float) + "." + Component();
    const Text sampler = Uses("s0");
    // Deferred, unlike s0 above, so that s1 counts as used only when a comparing form is really
    // written.
    auto compared = [&] { return Uses("s1"); };
    // Forms 0 to 6 give their level or gradients or gather from one level, so any stage can run
    // them. Forms 7 to 13 include those that rely on implicit derivatives, which pixel programs
    // have.
    uint32_t form = Below(IsPixel() ? 14 : 7);
    // This and the next two tests replace a form that the model or the texture cannot take. The
    // replacements, 0 and 1, are an explicit level and explicit gradients, which every row of the
    // table accepts. A gather from t6 under model 5, for instance, becomes sample_d.
    if (!hasModel5 && form >= 4 && form < 7) {
        form = 0;
    }
    if (!texture.compares && (form == 2 || form == 9 || form == 13)) {
        form = 0;
    }
    if (form >= 4 && form < 7 && !texture.gathers) {
        form = 1;
    }
    const Text swizzled = resource + ".xyzw";
    switch (form) {
    case 0:
        if (hasModel5 && OneIn(3)) {
            Line("sample_l_s" + offsets, {destination, "r9.w", coordinates, swizzled, sampler, level});
            return Line("check_access_mapped", {Register(Bank::Integer) + "." + Component(), "r9.w"});
        }
        return Line("sample_l" + offsets + indexable, {destination, coordinates, swizzled, sampler, level});
    case 1:
        if (hasModel5 && OneIn(4)) {
            // The clamped opcodes carry a feedback operand, and null discards it. The last literal
            // is the clamp on the level of detail.
            return Line("sample_d_cl_s" + offsets,
                        {destination, "null", coordinates, swizzled, sampler, gradients, gradients, "l(1.0)"});
        }
        return Line("sample_d" + offsets + indexable,
                    {destination, coordinates, swizzled, sampler, gradients, gradients});
    case 2:
        if (hasModel5 && OneIn(3)) {
            // A comparison gives a single value, so the resource is read as .xxxx to put it in
            // whichever lanes the destination's mask keeps.
            return Line("sample_c_lz_s" + offsets,
                        {destination, "null", coordinates, resource + ".xxxx", compared(), reference});
        }
        return Line("sample_c_lz" + offsets, {destination, coordinates, resource + ".xxxx", compared(), reference});
    case 3: {
        const Text mipLevel = OneIn(2) ? Pick({"l(0.0)", "l(2.0)"}) : level;
        return Line("sample_l" + offsets, {destination, coordinates, swizzled, sampler, mipLevel});
    }
    case 4: {
        // In a gather the component after the sampler selects the channel that is fetched from the
        // four texels. The comparing gathers below fix it to .x, where depth lies.
        const Text channel = "." + Component();
        if (OneIn(4)) {
            return Line("gather4_s" + offsets, {destination, "null", coordinates, swizzled, sampler + channel});
        }
        return Line("gather4" + offsets + indexable, {destination, coordinates, swizzled, sampler + channel});
    }
    case 5:
        if (texture.compares) {
            if (OneIn(4)) {
                return Line("gather4_c_s" + offsets,
                            {destination, "null", coordinates, swizzled, compared() + ".x", reference});
            }
            return Line("gather4_c" + offsets, {destination, coordinates, swizzled, compared() + ".x", reference});
        }
        [[fallthrough]];
    case 6: {
        // Programmed offsets, from -4 to 3, on two-dimensional textures alone.
        if (Text(texture.name) != "t4" && Text(texture.name) != "t5") {
            // Cube textures arrive here as well, and gather without offsets.
            return Line("gather4", {destination, coordinates, swizzled, sampler + ".x"});
        }
        // Masking before adding bounds each offset whatever the integer was: 13 becomes 5 and then
        // 1, and -1 becomes 7 and then 3. These offsets take the place of immediate ones, so the
        // opcodes below append none.
        Line("and", {"r8.xy", Plain(Bank::Integer), "l(7, 7, 0, 0)"});
        Line("iadd", {"r8.xy", "r8.xyxx", "l(-4, -4, 0, 0)"});
        switch (Below(4)) {
        case 0: return Line("gather4_po_s", {destination, "null", coordinates, "r8.xyxx", swizzled, sampler + ".y"});
        case 1:
            return Line("gather4_po_c_s",
                        {destination, "null", coordinates, "r8.xyxx", swizzled, compared() + ".x", reference});
        case 2: return Line("gather4_po", {destination, coordinates, "r8.xyxx", swizzled, sampler + "." + Component()});
        default:
            return Line("gather4_po_c", {destination, coordinates, "r8.xyxx", swizzled, compared() + ".x", reference});
        }
    }
    case 7: return Line("sample" + offsets + indexable, {destination, coordinates, swizzled, sampler});
    case 8:
        return Line("sample_b" + offsets,
                    {destination, coordinates, swizzled, sampler, Pick({"l(0.5)", "l(-1.0)", "r4.y"})});
    case 9: return Line("sample_c" + offsets, {destination, coordinates, resource + ".xxxx", compared(), reference});
    case 10:
        // From here on, a form that needs model 5 becomes a plain sample under model 4, which is
        // valid because only pixel programs draw these forms.
        if (hasModel5) {
            return Line("lod", {destination, coordinates, resource + ".xyzw", sampler});
        }
        return Line("sample", {destination, coordinates, swizzled, sampler});
    case 11:
        if (hasModel5) {
            return Line("sample_cl_s" + offsets, {destination, "null", coordinates, swizzled, sampler, "l(2.0)"});
        }
        return Line("sample", {destination, coordinates, swizzled, sampler});
    case 12:
        if (hasModel5) {
            return Line("sample_b_cl_s" + offsets,
                        {destination, "null", coordinates, swizzled, sampler, "l(0.5)", "l(5.0)"});
        }
        return Line("sample", {destination, coordinates, swizzled, sampler});
    default:
        if (hasModel5) {
            return Line("sample_c_cl_s" + offsets,
                        {destination, "null", coordinates, resource + ".xxxx", compared(), reference, "l(3.0)"});
        }
        return Line("sample", {destination, coordinates, swizzled, sampler});
    }
}

void Generator::LoadTexture() {
    const Loaded& texture = kLoaded[Below(std::size(kLoaded))];
    const Text resource = Uses(texture.name);
    const bool hasModel5 = HasModel5();
    // All four lanes of r8 now hold the address, so anything else that the load needs must go to
    // another register.
    Line("and", {"r8.xyzw", Plain(Bank::Integer), texture.masks});
    const Text destination = Destination(texture.isInteger ? Bank::Integer : Bank::Float);
    Text offsets;
    if (*texture.offsets && OneIn(3)) {
        offsets = "_aoffimmi";
        for (const char* c = texture.offsets; *c; ++c) {
            offsets += *c == '%' ? Number(int64_t{Below(16)} - 8) : Text(1, *c);
        }
    }
    const bool withFeedback = hasModel5 && OneIn(4);
    if (texture.isMultisampled) {
        if (!hasModel5) {
            // Model 4 programs load from t4 instead. The masks of t9 and t10 bound x and y just as
            // that of t4 does and leave w at zero, so the address in r8 serves unchanged.
            return Line("ld", {Destination(Bank::Float), "r8.xyzw", Uses("t4") + ".xyzw"});
        }
        // The sample index, 0 to 3, goes to r9.y since r8 is full.
        Line("and", {"r9.y", Scalar(), "l(3)"});
        if (withFeedback) {
            Line("ldms_s", {destination, "r9.w", "r8.xyzw", resource + Swizzle(), "r9.y"});
            return Line("check_access_mapped", {Register(Bank::Integer) + "." + Component(), "r9.w"});
        }
        return Line("ldms", {destination, "r8.xyzw", resource + Swizzle(), "r9.y"});
    }
    if (withFeedback) {
        return Line("ld_s" + offsets, {destination, "null", "r8.xyzw", resource + Swizzle()});
    }
    Line("ld" + offsets, {destination, "r8.xyzw", resource + Swizzle()});
}

// What a pixel program asks the samples of: a multisampled texture or the rasteriser.
Text Generator::Multisampled() {
    // The rasteriser is not a resource, so it is named without Uses; the texture is noted as used
    // only when it is the one chosen.
    return IsPixel() && OneIn(3) ? "rasterizer" : Uses(Pick({"t9", "t10"}));
}

// Sizes, levels, sample counts and positions.
void Generator::QueryResource() {
    // The buffer t11 is absent because resinfo asks about textures; bufinfo below covers the
    // buffers.
    const Text textures[] = {"t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t12"};
    const Text texture = Uses(textures[Below(std::size(textures))]);
    const Text level = OneIn(2) ? "l(" + Number(Below(4)) + ")" : Scalar();
    const bool hasModel5 = HasModel5();
    // The first three forms work under both models. Sizes read as integers are exact and go to the
    // integer bank, while the float and reciprocal forms go to the floats.
    switch (Below(hasModel5 ? 6 : 3)) {
    case 0: return Line("resinfo_uint", {Destination(Bank::Integer), level, texture + Swizzle()});
    case 1: return Line("resinfo", {Destination(Bank::Float), level, texture + Swizzle()});
    case 2: return Line("resinfo_rcpFloat", {Destination(Bank::Float), level, texture + Swizzle()});
    case 3:
        return OneIn(2) ? Line("sampleinfo_uint", {Register(Bank::Integer) + ".x", Multisampled() + ".x"})
                        : Line("sampleinfo", {Register(Bank::Float) + ".x", Multisampled() + ".x"});
    case 4:
        Line("and", {"r8.x", Scalar(), "l(3)"});
        return Line("samplepos",
                    {Register(Bank::Float) + Pick({".xy", ".zw", ".xyzw"}), Multisampled() + ".xyxx", "r8.x"});
    default:
        return Line("bufinfo", {Register(Bank::Integer) + "." + Component(), Uses(Pick({"t0", "t1", "t11"})) + ".x"});
    }
}

// Views of compute programs: each invocation has its own element of u3 and its own 16 bytes of u1 from byte 256, where
// what it reads back is exact; the first 16 bytes of u1 are shared, and what atomics there return goes to the floats.
void Generator::ViewAccess() {
    switch (Below(7)) {
    case 0:
    case 6: return Atomic();
    case 1: return SharedAtomics();
    case 2:
        if (OneIn(2)) {
            return Line("store_uav_typed", {Uses("u3") + ".xyzw", "r9.xxxx", Plain(Bank::Integer)});
        }
        if (OneIn(3)) {
            Line("ld_uav_typed_s", {Destination(Bank::Integer), "r9.w", "r9.xxxx", Uses("u3") + ".xxxx"});
            return Line("check_access_mapped", {Register(Bank::Integer) + "." + Component(), "r9.w"});
        }
        return Line("ld_uav_typed", {Destination(Bank::Integer), "r9.xxxx", Uses("u3") + ".xxxx"});
    case 3:
        // Spreads the number of the invocation over rows of 16 texels, so that no two write the
        // same one: invocation 37 gets x = 5 and y = 2.
        Line("and", {"r8.x", "r9.x", "l(15)"});
        Line("ushr", {"r8.y", "r9.x", "l(4)"});
        if (OneIn(3)) {
            return Line("resinfo_uint", {Destination(Bank::Integer), "l(0)", Uses("u4") + ".xyzw"});
        }
        return Line("store_uav_typed", {Uses("u4") + ".xyzw", "r8.xyxx", Source(Bank::Float)});
    case 4:
        // Invocation 3 gets byte 304 and owns the bytes up to 319. The widest store below is four
        // words, which exactly fills those 16 bytes.
        Line("imad", {"r8.z", "r9.x", "l(16)", "l(256)"});
        if (OneIn(2)) {
            return Line("store_raw", {Uses("u1") + Pick({".x", ".xy", ".xyz", ".xyzw"}), "r8.z", Plain(Bank::Integer)});
        }
        return Line("ld_raw", {Destination(Bank::Integer), "r8.z", Uses("u1") + Swizzle()});
    default:
        // A fence alone, which does not wait for the other invocations.
        return Line(Pick({"sync_uglobal", "sync_ugroup", "sync_g", "sync_uglobal_g"}));
    }
}

void Generator::Atomic() {
    const Text view = Uses("u1");
    const Text atomics[] = {"and", "or", "xor", "iadd", "imax", "imin", "umax", "umin"};
    const Text kind = atomics[Below(std::size(atomics))];
    switch (Below(8)) {
    case 0:
    // The draw times 4 gives byte 0, 4, 8 or 12, the words that every invocation may touch. This
    // form returns nothing, so no register comes to depend on the race.
    case 7: return Line("atomic_" + kind, {view, "l(" + Number(4 * Below(4)) + ")", Scalar()});
    case 1: return Line("atomic_cmp_store", {view, "l(" + Number(4 * Below(4)) + ")", Scalar(), Scalar()});
    case 2:
        // What an exchange or a sum returns here depends on which invocation came first, hence a
        // float register as the destination.
        return Line(Pick({"imm_atomic_exch", "imm_atomic_iadd", "imm_atomic_umax"}),
                    {Register(Bank::Float) + "." + Component(), view, "l(" + Number(4 * Below(4)) + ")", Scalar()});
    case 3:
        // The same slot that ViewAccess uses. No other invocation writes it, so the old value is
        // exact and may land in the integer bank.
        Line("imad", {"r8.z", "r9.x", "l(16)", "l(256)"});
        if (OneIn(3)) {
            return Line("imm_atomic_cmp_exch", {Scalar(), view, "r8.z", Scalar(), Scalar()});
        }
        return Line(OneIn(4) ? "imm_atomic_exch" : "imm_atomic_" + kind, {Scalar(), view, "r8.z", Scalar()});
    case 4:
        if (OneIn(3)) {
            return Line("atomic_" + kind, {Uses("u3"), "r9.xxxx", Scalar()});
        }
        return Line("imm_atomic_" + kind, {Scalar(), Uses("u3"), "r9.xxxx", Scalar()});
    case 5:
        // An element of the structured view of results, its word past what the program stores there.
        Line("mov", {"r8.xy", "r9.xxxx"});
        // Must follow the move above, which puts the element number in both lanes; this one
        // replaces y with the byte offset within the element.
        Line("mov", {"r8.y", "l(140)"});
        return Line("imm_atomic_" + kind, {Scalar(), "u0", "r8.xyxx", Scalar()});
    default: {
        // Appended or consumed elements, whose places depend on the order of the invocations.
        const Text counted = Register(Bank::Float) + "." + Component();
        Line(countsDown_ ? "imm_atomic_consume" : "imm_atomic_alloc", {counted, Uses("u2")});
        // The address is the place just handed out, so the store has to come before anything
        // overwrites that register.
        return Line("store_structured", {"u2.x", counted, "l(0)", Scalar()});
    }
    }
}

void Generator::SharedAtomics() {
    const Text memory = Uses("g1");
    const Text atomics[] = {"and", "or", "xor", "iadd", "imax", "imin", "umax", "umin"};
    const Text kind = atomics[Below(std::size(atomics))];
    const Text shared = "l(" + Number(4 * Below(4)) + ")";
    if (OneIn(2)) {
        return OneIn(2)
                   ? Line("atomic_" + kind, {memory, shared, Scalar()})
                   : Line("imm_atomic_" + kind, {Register(Bank::Float) + "." + Component(), memory, shared, Scalar()});
    }
    // Shared memory starts undefined, so what an atomic returns goes to the floats even from a word of its own.
    Line("mov r8.z, vThreadIDInGroupFlattened.x");
    // Skips the four shared words and gives each invocation of the group a word of its own: number
    // 3 gets byte 28. The index within the group serves because each group has its own shared
    // memory.
    Line("imad", {"r8.z", "r8.z", "l(4)", "l(16)"});
    const Text result = Register(Bank::Float) + "." + Component();
    if (OneIn(3)) {
        return Line("imm_atomic_cmp_exch", {result, memory, "r8.z", Scalar(), Scalar()});
    }
    Line("imm_atomic_" + kind, {result, memory, "r8.z", Scalar()});
}

// Invocations trade values through shared memory between two barriers, which all of them reach.
void Generator::ExchangeThroughSharedMemory() {
    Line("mov r8.y, vThreadIDInGroupFlattened.x");
    // Each invocation fills its own element, and the barrier that follows makes all of these
    // stores visible before anyone loads.
    Line("store_structured", {"g0.xyzw", "r8.y", "l(0)", Plain(Bank::Integer)});
    Line("sync_g_t");
    // The quotient is dropped and the remainder picks whose element to read: with 64 threads, 200
    // gives 8. The element is always one that was written, so the loaded value is exact. The
    // divisor must not be zero.
    Line("udiv", {"null", "r8.x", Scalar(), "l(" + Number(threads_) + ")"});
    Line("ld_structured", {Destination(Bank::Integer), "r8.x", "l(0)", "g0" + Swizzle()});
    // Without this second barrier, a later exchange could overwrite an element that a slower
    // invocation has yet to read.
    Line(Pick({"sync_g_t", "sync_uglobal_g_t", "sync_ugroup_g_t"}));
}

void Generator::StageSpecific() {
    const bool hasModel5 = HasModel5();
    switch (stage_) {
    case Stage::Compute:
        // A barrier must be reached by the whole group, so the exchange is written only outside
        // any construct and subroutine, and only while no earlier statement may have ended some
        // invocations.
        if (open_.empty() && !inSubroutine_ && !mayHaveReturned_) {
            return ExchangeThroughSharedMemory();
        }
        return hasModel5 ? ViewAccess() : MemoryAccess();
    case Stage::Pixel:
        // The forms past the first two, explicit coarse or fine derivatives and evaluation of
        // inputs at chosen positions, need model 5.
        switch (Below(hasModel5 ? 4 : 2)) {
        case 0: return Conditional("discard");
        case 1: return Line(Pick({"deriv_rtx", "deriv_rty"}), {Destination(Bank::Float), Source(Bank::Float)});
        case 2:
            return Line(Pick({"deriv_rtx_coarse", "deriv_rtx_fine", "deriv_rty_coarse", "deriv_rty_fine"}),
                        {Destination(Bank::Float), Source(Bank::Float)});
        default:
            switch (Below(3)) {
            case 0: return Line("eval_centroid", {Destination(Bank::Float), Pick({"v1.xyzw", "v2.xyxy"})});
            case 1:
                Line("and", {"r8.x", Scalar(), "l(3)"});
                return Line("eval_sample_index", {Destination(Bank::Float), Pick({"v1.xyzw", "v2.xyxy"}), "r8.x"});
            default:
                Line("and", {"r8.xy", Plain(Bank::Integer), "l(15, 15, 0, 0)"});
                // Moves 0 to 15 down to -8 to 7, the range of a snapped offset in sixteenths of a
                // pixel: 29 is masked to 13 and becomes 5.
                Line("iadd", {"r8.xy", "r8.xyxx", "l(-8, -8, 0, 0)"});
                return Line("eval_snapped", {Destination(Bank::Float), Pick({"v1.xyzw", "v2.xyxy"}), "r8.xyxx"});
            }
        }
    case Stage::Geometry:
        if (OneIn(3)) {
            return Line(usesStreams_ ? "cut_stream m0" : "cut");
        }
        // The outputs have to be written before each emit, which takes their current values as the
        // vertex and leaves them undefined afterwards.
        WriteResults();
        return Line(usesStreams_ ? "emit_stream m0" : "emit");
    default: return OneIn(4) ? Line("nop") : MemoryAccess();
    }
}

}  // namespace yub::test::random
