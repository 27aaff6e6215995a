/*
 * Carries out a wave's buffer and flat memory instructions lane by lane. ExecuteBufferAccess sets
 * up a view of the buffer and the lanes' addresses, then goes on to LoadBuffer, StoreBuffer or its
 * own atomic loop; ExecuteFlatAccess uses GPU addresses directly. Loaded data gathers in a Tuple,
 * by register and then lane, and goes to the registers through Deliver or to the LDS. Plain loads
 * and stores of private memory also share the core's set of unwritten words, so that an unwritten
 * register can be saved and loaded back as such.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "sim/gpu/wave/buffer_view.h"
#include "sim/gpu/wave/wave.h"
#include "support/align.h"

namespace yub::sim {

using namespace sc;
using enum McOp;

namespace {

bool MnemonicHas(const DecodedInst& inst, std::string_view part) {
    return std::string_view(inst.Info().mnemonic).find(part) != std::string_view::npos;
}

// Nothing for an instruction that moves plain bytes.
std::optional<ElementCodec> CodecOf(const DecodedInst& inst, const BufferDescriptor& descriptor) {
    using namespace buffer_field;
    // Mtbuf is tested first: its mnemonics contain _format_ too, but its format comes from the
    // instruction and not from the descriptor.
    if (inst.encoding == McEncoding::Mtbuf) {
        return ElementCodec(static_cast<HwDataFormat>(inst.buffer.dataFormat),
                            static_cast<HwNumberFormat>(inst.buffer.numFormat), PackChannelSelects(kIdentitySelects));
    }
    if (MnemonicHas(inst, "_format_")) {
        return ElementCodec(descriptor.Get(kDataFormat), descriptor.Get(kNumberFormat),
                            descriptor.Get(kChannelSelects));
    }
    return std::nullopt;
}

uint32_t LoadedWord(const DecodedInst& inst, uint32_t word) {
    bool extendsSign = IsOneOf(inst.op, BufferLoadSbyte, BufferLoadSshort, FlatLoadSbyte, FlatLoadSshort);
    // A signed load of the byte 0x80 gives 0xFFFFFF80. An unsigned one gives 0x80, which relies on
    // the callers clearing the word before they read into it.
    return extendsSign ? SignExtend(word, 8 * inst.Info().loadBytes) : word;
}

// The address registers hold the index and then the offset, or a 64-bit offset.
BufferPosition PositionOf(const BufferAccess& access, const BufferView& view, const auto& address, uint32_t lane) {
    if (access.addr64) {
        return {0, address.Get(0, 8, lane) + access.offset};
    }
    // The offset register follows the index register if there is one, so idxen, as 0 or 1, picks
    // its place. When the view adds the thread id, the lane number joins the index: index 2 in
    // lane 5 gives 7.
    return {(access.idxen ? address.words[0][lane] : 0) + (view.AddsThreadId() ? lane : 0),
            (access.offen ? address.words[access.idxen][lane] : 0) + access.offset};
}

// Private memory, which each lane addresses by itself, may hold what a register held unwritten, moved there in whole
// dwords.
bool MovesUnwritten(const BufferView& view, const std::optional<ElementCodec>& codec, uint32_t bytes) {
    return view.AddsThreadId() && !codec && bytes % 4 == 0;
}

}  // namespace

void Wave::ExecuteBufferAccess(const DecodedInst& inst) {
    const BufferAccess& access = inst.buffer;
    const McOpInfo& info = inst.Info();
    // A cache invalidation needs no descriptor, address or data, yet it still takes its place in
    // the vector-memory queue.
    if (info.kind == McKind::CacheInv) {
        return registers_.Issue(AccessQueue::VectorMemory);
    }
    const LaneMask lanes = registers_.Exec();
    // Without a lane to use it, a descriptor may be anything.
    BufferView view(isa_, lanes ? registers_.ReadDescriptor<BufferDescriptor>(access.resourceQuad) : BufferDescriptor{},
                    access.idxen, access.addr64, UniformSource(inst, access.scalarOffset, 4, McDataType::Bits),
                    memory_);
    Tuple address;
    ReadTuple(access.address, access.addr64 ? 2 : access.idxen + access.offen, lanes, address);

    if (info.kind != McKind::BufferAtomic) {
        return info.loadBytes ? LoadBuffer(inst, view, address) : StoreBuffer(inst, view, address);
    }
    Atomic atomic(inst);
    Tuple data;
    // A dword compare-and-swap reads 2 registers here and a 64-bit one 4.
    ReadTuple(access.data, atomic.OperandCount() * atomic.Bytes() / 4, lanes, data);
    registers_.Hazards().ReadAsStoreData(access.data, data.count, true);
    for (uint32_t lane : LanesOf{lanes}) {
        UpdateMemory(atomic, view.Address(PositionOf(access, view, address, lane), atomic.Bytes()), lane, data);
    }
    // The tuple held the operands and now stands for the result, which has the size of one
    // operand. Without glc it has no registers to deliver.
    data.count = access.glc ? atomic.Bytes() / 4 : 0;
    Deliver(AccessQueue::VectorMemory, access.data, data);
}

void Wave::LoadBuffer(const DecodedInst& inst, const BufferView& view, const Tuple& address) {
    const uint32_t bytes = inst.Info().loadBytes;
    const std::optional<ElementCodec> codec = CodecOf(inst, view.Descriptor());
    // A load of 12 bytes makes the mask 0b111; a byte or a short rounds up to one channel.
    const ChannelPacking packing = Packing(LowMask(DivideRoundingUp(bytes, 4)), MnemonicHas(inst, "_d16_"));
    Tuple data;
    data.count = packing.RegisterCount();
    for (uint32_t lane : LanesOf{registers_.Exec()}) {
        // Cleared for each lane, so that bytes which a short load does not fill are 0 and not left
        // from another lane.
        ElementWords element{};
        // With a codec, the format sets the bytes to read: four channels of 8 bits take 4 bytes in
        // memory, though they may fill four registers.
        view.Read(PositionOf(inst.buffer, view, address, lane), codec ? codec->Bytes() : bytes, element.data());
        if (codec) {
            packing.Put(*codec, codec->Decode(element), lane, data);
            continue;
        }
        for (uint32_t i = 0; i < data.count; ++i) {
            data.words[i][lane] = LoadedWord(inst, element[i]);
        }
    }
    std::unordered_set<uint64_t>& unwritten = core_.UnwrittenPrivateWords();
    // With no unwritten words on record there is nothing to mark, so the second walk over the
    // addresses is skipped.
    if (!unwritten.empty() && MovesUnwritten(view, codec, bytes) && !inst.buffer.lds) {
        for (uint32_t lane : LanesOf{registers_.Exec()}) {
            const BufferPosition position = PositionOf(inst.buffer, view, address, lane);
            for (uint32_t i = 0; i < data.count; ++i) {
                const std::optional<uint64_t> word = view.Address({position.index, position.offset + 4 * i}, 4);
                // Each dword is looked up by itself, so an 8-byte load can have one half marked
                // and the other not. A dword for which the view gives no address is not marked.
                data.unwritten[i] |= word && unwritten.contains(*word) ? LaneMask{1} << lane : 0;
            }
        }
    }
    if (inst.buffer.lds) {
        return LoadIntoLds(inst, data);
    }
    Deliver(AccessQueue::VectorMemory, inst.buffer.data, data, inst.buffer.tfe);
}

// The lanes' dwords go side by side to the address in m0.
void Wave::LoadIntoLds(const DecodedInst& inst, const Tuple& data) {
    uint32_t start = (registers_.ReadScalar(kM0Code) & 0xFFFF) + (isa_.LdsLoadAddsOffset() ? inst.buffer.offset : 0);
    for (uint32_t lane : LanesOf{registers_.Exec()}) {
        // The place goes by lane number, so inactive lanes leave gaps: from a start of 0x100, lane
        // 3 writes at 0x10C whether or not lanes 0 to 2 are active.
        uint32_t address = start + 4 * lane;
        if (data.count != 1 || address + 4 > program_.ldsBytes) {
            RaiseFault("lane ", lane, " loads to ", Hex{address}, ", outside the LDS");
        }
        std::memcpy(&core_.Lds()[address], &data.words[0][lane], 4);
    }
    registers_.Issue(AccessQueue::VectorMemory);
}

void Wave::StoreBuffer(const DecodedInst& inst, const BufferView& view, const Tuple& address) {
    const uint32_t bytes = inst.Info().storeBytes;
    const std::optional<ElementCodec> codec = CodecOf(inst, view.Descriptor());
    const ChannelPacking packing = Packing(LowMask(DivideRoundingUp(bytes, 4)), MnemonicHas(inst, "_d16_"));
    const bool movesUnwritten = MovesUnwritten(view, codec, bytes);
    Tuple data;
    ReadTuple(inst.buffer.data, packing.RegisterCount(), registers_.Exec(), data, movesUnwritten);
    registers_.Hazards().ReadAsStoreData(inst.buffer.data, data.count, true);
    std::unordered_set<uint64_t>& unwritten = core_.UnwrittenPrivateWords();
    const bool storesUnwritten = std::any_of(data.unwritten, data.unwritten + data.count, std::identity());
    for (uint32_t lane : LanesOf{registers_.Exec()}) {
        ElementWords element = codec ? codec->Encode(packing.Take(*codec, data, lane)) : ElementWords{};
        for (uint32_t i = 0; !codec && i < data.count; ++i) {
            element[i] = data.words[i][lane];
        }
        const BufferPosition position = PositionOf(inst.buffer, view, address, lane);
        view.Write(position, codec ? codec->Bytes() : bytes, element.data());
        // The marks follow the data: an unwritten source dword adds its address to the set and a
        // written one removes it, so that a later load can tell them apart. If neither the source
        // nor the set has anything unwritten, there is nothing to update.
        for (uint32_t i = 0; movesUnwritten && (storesUnwritten || !unwritten.empty()) && i < data.count; ++i) {
            if (const std::optional<uint64_t> word = view.Address({position.index, position.offset + 4 * i}, 4)) {
                (data.unwritten[i] >> lane & 1) != 0 ? (void)unwritten.insert(*word) : (void)unwritten.erase(*word);
            }
        }
    }
    registers_.Issue(AccessQueue::VectorMemory);
}

// A flat address is a GPU address: no part of the address space stands for LDS or scratch.
void Wave::ExecuteFlatAccess(const DecodedInst& inst) {
    const McOpInfo& info = inst.Info();
    const LaneMask lanes = registers_.Exec();
    Tuple address;
    Tuple data;
    ReadTuple(inst.flat.address, 2, lanes, address);
    ReadTuple(inst.flat.data, DivideRoundingUp<uint32_t>(info.storeBytes, 4), lanes, data);
    registers_.Hazards().ReadAsStoreData(inst.flat.data, data.count, true);

    // Every lane whose bytes are not all mapped is named, the first in the message.
    const uint32_t bytes = std::max(info.loadBytes, info.storeBytes);
    // All lanes are checked before the first access, so that a fault here leaves memory as it was.
    LaneMask outside = 0;
    uint64_t firstOutside = 0;
    for (uint32_t lane : LanesOf{lanes}) {
        const uint64_t place = address.Get(0, 8, lane);
        for (uint64_t done = 0; done < bytes;) {
            // An access may run from one allocation into the next, so the walk goes on where the
            // mapped bytes end. If 8 of 16 bytes are mapped in the first piece, the next look is
            // at place + 8.
            const size_t mapped = memory_.MappedFrom(place + done).size();
            if (mapped == 0) {
                firstOutside = outside ? firstOutside : place + done;
                outside |= LaneMask{1} << lane;
                break;
            }
            done += mapped;
        }
    }
    if (outside != 0) {
        RaiseFaultOfLanes(outside, "address ", Hex{firstOutside}, " is outside every allocation");
    }

    for (uint32_t lane : LanesOf{lanes}) {
        uint64_t place = address.Get(0, 8, lane);
        if (info.kind == McKind::FlatAtomic) {
            UpdateMemory(Atomic(inst), place, lane, data);
            continue;
        }
        for (uint32_t done = 0; done < info.storeBytes; done += 4) {
            // A byte or a short moves its 1 or 2 bytes in a single pass, while 12 bytes take three
            // passes of 4.
            memory_.WriteBytes(place + done, &data.words[done / 4][lane], std::min<uint32_t>(info.storeBytes, 4));
        }
        for (uint32_t done = 0; done < info.loadBytes; done += 4) {
            uint32_t word = 0;
            memory_.ReadBytes(place + done, &word, std::min<uint32_t>(info.loadBytes, 4));
            data.words[done / 4][lane] = LoadedWord(inst, word);
        }
    }

    // A store, or an atomic without glc, delivers no registers, but the access still goes on the
    // LDS queue below.
    bool returns = info.kind == McKind::FlatLoad || (info.kind == McKind::FlatAtomic && inst.flat.glc);
    data.count = returns ? info.dstSize / 4 : 0;
    Deliver(AccessQueue::VectorMemory, inst.flat.dst, data, returns && inst.flat.tfe);
    // It counts among the LDS accesses too.
    registers_.Issue(AccessQueue::Lds, inst.flat.dst, data.count, lanes);
}

}  // namespace yub::sim
