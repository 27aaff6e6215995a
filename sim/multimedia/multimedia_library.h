#pragma once

#include <array>
#include <cstdint>

#include "platform/ddi/multimedia_library.h"

// Plays the sibling multimedia library. It keeps what the driver gave it and what it was asked, so that tests can
// look, and refuses create arguments that the real one could not use.
namespace yub::sim {

struct MultimediaLibraryState {
    static constexpr uint32_t kMaxReports = 32;

    // Set by the test before the device is made: the identifiers that the library asks reports about.
    uint32_t offeredCount = 0;
    std::array<uint32_t, ddi::KwoIdentifierList::kCapacity> offered{};
    HResult identifierResult = kOk;

    uint32_t creates = 0;
    uint32_t destroys = 0;
    uint32_t liveDevices = 0;
    void* context = nullptr;
    void* commandBuffer = nullptr;
    // The adapter's records of its first GPU, as the last create call was given them.
    const void* gpuInfo = nullptr;
    const void* gpuCaps = nullptr;
    // What the driver asked about resources, one entry per call: the function's number and its record's first words.
    struct Call {
        uint32_t function = 0;
        std::array<uint32_t, 4> words{};
    };
    static constexpr uint32_t kMaxCalls = 64;
    uint32_t callCount = 0;
    std::array<Call, kMaxCalls> calls{};
    // The whole of the last create call's argument, which may be a handle.
    uintptr_t createArgument = 0;
    // The answer of the resource functions, and the next handle that a created resource gets.
    HResult resourceResult = kOk;
    uint32_t nextHandle = 100;
    // The memory segments that a new resource is given.
    uint32_t outputItemCount = 0;
    std::array<uint32_t, 8> outputItems{};

    // Set before the device is made: whether the library offers the functions of the device's multimedia interface
    // that tests call (F28, the functions of object kinds 1, 3 and 4, F38, F41, F75 and F108), and the size of their
    // objects.
    bool offersInterface = false;
    uint32_t objectBytes = 64;
    // What making an object answers, and the first two words of the arguments it was given, when there were any.
    HResult objectResult = kOk;
    std::array<uintptr_t, 2> objectArguments{};
    // What they were given: the block of the last object made, the last one destroyed and the last record count.
    void* madeObject = nullptr;
    void* destroyedObject = nullptr;
    uint32_t recordCount = 0;
    uint32_t firstRecordHandle = 0;
    // The last resource list: its count and its first two handles; the handle that the last query named.
    uint32_t listCount = 0;
    std::array<uintptr_t, 2> listHandles{};
    uint32_t queriedHandle = 0;
    // What the last view object was made from.
    ddi::KwoViewCreateRecord viewRecord{};
    uint32_t viewFlags = 0;
    // The last processing call: its output, its number of inputs and what the first input named.
    uint32_t processCalls = 0;
    const void* processOutput = nullptr;
    uint32_t processCount = 0;
    ddi::KwoStreamRecord firstStream{};
    const void* firstListView = nullptr;

    // The reports that the driver handed over, by identifier, with the first word of each.
    uint32_t reportCount = 0;
    std::array<uint32_t, kMaxReports> reportIdentifiers{};
    std::array<uint32_t, kMaxReports> reportFirstWords{};
};

// The export "KwoStandInState": the one state of the loaded library.
using MultimediaLibraryStateEntry = MultimediaLibraryState* (*)();

// The export "KwoStandInCopy": plays a transfer of the library's through the callbacks of its newest device. The
// library makes memory of its own for `size` bytes, and either fills it with `bytes` and copies it into the box of
// the resource, or, with the copy flag kToMemory, copies the box into it and hands its bytes back; the memory laid
// out at `rowPitch` (0: rows one right after the other). The memory is released again. The copy's result, or the
// first failure before it.
using MultimediaStandInCopyEntry = HResult (*)(void* resource, const ddi::KwoBox* box, void* bytes, uint32_t size,
                                               uint32_t rowPitch, uint32_t flags);

}  // namespace yub::sim
