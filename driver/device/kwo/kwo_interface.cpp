// The device's multimedia interface. Each slot passes its arguments to one function of the library, with the library's
// handle first: an object record is replaced by the library object it holds, a resource by its handle in the library,
// and an argument that receives a value is given a word of the driver's that is copied out afterwards. What the
// arguments mean is the library's.

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/core/heap_vector.h"
#include "driver/device/base/binding_state.h"
#include "driver/device/base/device_base.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/resources/device_resource.h"
#include "support/not_built.h"

namespace yub {
namespace {

// How a slot's arguments become the library's.
enum class Shape : uint8_t {
    // Passed as they are, the first replaced by its library object when the row says so.
    Plain,
    // As Plain, but the last argument points to where the library's answer goes; the library writes to the driver's
    // word, which is copied there, or 0 when the library lacks the function.
    AnswerLast,
    CreateObject,
    DestroyObject,
    ResourceList,
    ObjectWords,
    ResourceRecords,
    ViewRecords,
    ViewAndResource,
    ResourceQuery,
    ResourcePair,
};

enum class Pop : uint8_t { Always, IfPushed };

struct InterfaceRow {
    uint16_t slot;
    uint8_t function;
    uint8_t arguments;
    bool object;
    bool hresult;
    Pop pop;
    Shape shape;
    uint8_t kind = 0;
};

constexpr InterfaceRow Plain(uint16_t slot, uint8_t function, uint8_t arguments, bool object, bool hresult, Pop pop) {
    return {slot, function, arguments, object, hresult, pop, Shape::Plain};
}

constexpr InterfaceRow Answer(uint16_t slot, uint8_t function, uint8_t arguments, bool object) {
    return {slot, function, arguments, object, false, Pop::IfPushed, Shape::AnswerLast};
}

constexpr InterfaceRow Special(uint16_t slot, uint8_t function, uint8_t arguments, Shape shape) {
    return {slot, function, arguments, true, true, Pop::Always, shape};
}

constexpr InterfaceRow Create(uint16_t slot, uint8_t kind) {
    return {slot, 0, 3, false, true, Pop::IfPushed, Shape::CreateObject, kind};
}

constexpr InterfaceRow Destroy(uint16_t slot, uint8_t kind) {
    return {slot, 0, 1, false, false, Pop::Always, Shape::DestroyObject, kind};
}

constexpr Pop kAlways = Pop::Always;
constexpr Pop kIfPushed = Pop::IfPushed;

// Slot, library function, number of slot arguments, object first, HRESULT, pop.
constexpr InterfaceRow kRows[] = {
    Answer(120, 28, 1, false),
    Plain(121, 29, 2, false, false, kIfPushed),
    Answer(122, 30, 3, false),
    Answer(123, 31, 2, false),
    Plain(124, 32, 3, false, false, kIfPushed),
    Answer(125, 33, 2, false),
    Plain(126, 34, 3, false, false, kIfPushed),
    Create(127, 1),
    Destroy(128, 1),
    Special(129, 38, 2, Shape::ResourceList),
    Special(130, 39, 2, Shape::ObjectWords),
    Plain(131, 40, 1, true, false, kAlways),
    Special(132, 41, 3, Shape::ResourceRecords),
    Plain(133, 105, 2, true, true, kAlways),
    Create(134, 2),
    Destroy(135, 2),
    Answer(136, 45, 3, true),
    Plain(137, 46, 2, true, false, kIfPushed),
    Plain(138, 47, 3, true, false, kIfPushed),
    Plain(139, 48, 4, true, false, kIfPushed),
    Plain(140, 49, 3, true, false, kIfPushed),
    Create(141, 3),
    Destroy(142, 3),
    Plain(143, 53, 3, true, false, kAlways),
    Plain(144, 54, 3, true, false, kAlways),
    Plain(145, 55, 2, true, false, kAlways),
    Plain(146, 56, 3, true, false, kAlways),
    Plain(147, 57, 4, true, false, kAlways),
    Plain(148, 58, 2, true, false, kAlways),
    Plain(149, 59, 4, true, true, kAlways),
    Plain(150, 60, 4, true, true, kAlways),
    Plain(151, 61, 3, true, false, kAlways),
    Plain(152, 62, 3, true, false, kAlways),
    Plain(153, 63, 5, true, false, kAlways),
    Plain(154, 64, 4, true, false, kAlways),
    Plain(155, 65, 4, true, false, kAlways),
    Plain(156, 66, 4, true, false, kAlways),
    Plain(157, 67, 4, true, false, kAlways),
    Plain(158, 68, 5, true, false, kAlways),
    Plain(159, 69, 5, true, false, kAlways),
    Plain(160, 70, 8, true, false, kAlways),
    Plain(161, 71, 3, true, false, kAlways),
    Plain(162, 72, 5, true, false, kAlways),
    Plain(163, 107, 4, true, false, kAlways),
    Plain(164, 73, 5, true, true, kAlways),
    Plain(165, 74, 5, true, true, kAlways),
    Special(166, 75, 5, Shape::ViewRecords),
    Special(167, 85, 2, Shape::ViewAndResource),
    Special(168, 108, 3, Shape::ResourceQuery),
    Create(169, 4),
    Create(171, 5),
    Create(173, 6),
    Plain(175, 86, 3, false, true, kIfPushed),
    Plain(176, 87, 4, false, true, kIfPushed),
    Create(177, 7),
    Destroy(178, 7),
    Plain(179, 106, 2, true, true, kAlways),
    Plain(180, 91, 2, false, false, kAlways),
    Plain(181, 92, 3, false, false, kAlways),
    Plain(182, 93, 3, true, true, kAlways),
    Special(183, 94, 5, Shape::ResourcePair),
    Special(184, 95, 8, Shape::ResourcePair),
    Plain(185, 96, 3, true, false, kAlways),
    Plain(186, 97, 1, true, false, kAlways),
    Plain(187, 98, 3, true, false, kAlways),
    Create(188, 8),
    Destroy(189, 8),
    Plain(190, 102, 3, true, true, kAlways),
    Plain(191, 103, 5, true, true, kAlways),
    Plain(192, 104, 4, true, true, kAlways),
};

const InterfaceRow* FindRow(uint32_t slot) {
    const auto* row = std::ranges::find(kRows, slot, &InterfaceRow::slot);
    return row != std::end(kRows) ? row : nullptr;
}

// The size, create and destroy functions of each kind of library object.
struct ObjectKind {
    uint8_t size;
    uint8_t create;
    uint8_t destroy;
};

constexpr ObjectKind kObjectKinds[] = {
    {35, 36, 37}, {42, 43, 44}, {50, 51, 52}, {76, 77, 78}, {79, 80, 81}, {82, 83, 84}, {88, 89, 90}, {99, 100, 101},
};

constexpr uint32_t kFirstInterfaceFunction = 13;
constexpr uint32_t kMaxRecords = 10;

using Word = uintptr_t;
template <typename... Words>
using LibraryFn = ddi::Entry<HResult, void*, Words...>;

// Calls a library function with the handle and up to eight words; functions that answer nothing are called through
// the same form, and their answer is not read.
HResult CallWords(ddi::UnusedEntry function, void* handle, std::span<const Word> words) {
    const Word* w = words.data();
    switch (words.size()) {
    case 0: return reinterpret_cast<LibraryFn<>>(function)(handle);
    case 1: return reinterpret_cast<LibraryFn<Word>>(function)(handle, w[0]);
    case 2: return reinterpret_cast<LibraryFn<Word, Word>>(function)(handle, w[0], w[1]);
    case 3: return reinterpret_cast<LibraryFn<Word, Word, Word>>(function)(handle, w[0], w[1], w[2]);
    case 4: return reinterpret_cast<LibraryFn<Word, Word, Word, Word>>(function)(handle, w[0], w[1], w[2], w[3]);
    case 5:
        return reinterpret_cast<LibraryFn<Word, Word, Word, Word, Word>>(function)(handle, w[0], w[1], w[2], w[3],
                                                                                   w[4]);
    case 6:
        return reinterpret_cast<LibraryFn<Word, Word, Word, Word, Word, Word>>(function)(handle, w[0], w[1], w[2], w[3],
                                                                                         w[4], w[5]);
    case 7:
        return reinterpret_cast<LibraryFn<Word, Word, Word, Word, Word, Word, Word>>(function)(handle, w[0], w[1], w[2],
                                                                                               w[3], w[4], w[5], w[6]);
    case 8:
        return reinterpret_cast<LibraryFn<Word, Word, Word, Word, Word, Word, Word, Word>>(function)(
            handle, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    default: return kInvalidArg;
    }
}

template <typename T>
T* As(Word word) {
    return reinterpret_cast<T*>(word);
}

Word ToWord(const void* pointer) {
    return reinterpret_cast<Word>(pointer);
}

// The library object that an object record holds; 0 for no record.
Word LibraryObjectOf(Word record) {
    const auto* object = As<const KwoObjectRecord>(record);
    return object ? ToWord(object->libraryObject) : 0;
}

}  // namespace

ddi::UnusedEntry KwoDevice::InterfaceFunction(uint32_t number) const {
    return number >= kFirstInterfaceFunction ? functions_.interfaceFunctions[number - kFirstInterfaceFunction]
                                             : nullptr;
}

HResult KwoDevice::CreateLibraryObject(uint32_t kind, const void* createArgs, Word extra, void*& block) {
    block = nullptr;
    const ObjectKind& functions = kObjectKinds[kind - 1];
    const ddi::UnusedEntry size = InterfaceFunction(functions.size);
    const ddi::UnusedEntry create = InterfaceFunction(functions.create);
    if (!size || !create) {
        return kNoInterface;
    }
    const Word sizeArgument[1] = {ToWord(createArgs)};
    const auto bytes = static_cast<uint32_t>(CallWords(size, handle_, sizeArgument));
    context_.PopIfPushed();
    block = bytes != 0 ? DrvHeapAlloc(bytes) : nullptr;
    if (!block) {
        return kOutOfMemory;
    }
    const Word createArguments[3] = {ToWord(createArgs), ToWord(block), extra};
    const HResult result = CallWords(create, handle_, createArguments);
    context_.PopIfPushed();
    return result;
}

// Without the destroy function the library's object is left as it is.
void KwoDevice::DestroyLibraryObject(KwoObjectRecord& record) {
    const ddi::UnusedEntry destroy = InterfaceFunction(kObjectKinds[record.kind - 1].destroy);
    if (!destroy) {
        return;
    }
    const Word object[1] = {ToWord(record.libraryObject)};
    CallWords(destroy, handle_, object);
    context_.Pop();
    DrvHeapFree(std::exchange(record.libraryObject, nullptr));
}

Word KwoDevice::HandleOf(Word reference) {
    auto* const* resource = As<DeviceResource* const>(reference);
    if (!resource || !*resource || Failed(RegisterResource(**resource))) {
        return 0;
    }
    return (*resource)->MultimediaHandle();
}

HResult KwoDevice::Call(uint32_t slot, std::span<const Word> arguments) {
    const InterfaceRow* row = FindRow(slot);
    if (!row || arguments.size() < row->arguments) {
        return kInvalidArg;
    }
    arguments = arguments.first(row->arguments);
    std::array<Word, 8> words{};
    std::ranges::copy(arguments, words.begin());
    if (row->object) {
        words[0] = LibraryObjectOf(words[0]);
    }
    const ddi::UnusedEntry function = InterfaceFunction(row->function);
    auto pop = [&] { row->pop == Pop::Always ? context_.Pop() : context_.PopIfPushed(); };
    auto missing = [&] { return row->hresult ? kNoInterface : kOk; };

    switch (row->shape) {
    case Shape::Plain: {
        if (!function) {
            return missing();
        }
        const HResult result = CallWords(function, handle_, std::span(words.data(), arguments.size()));
        pop();
        return row->hresult ? result : kOk;
    }
    case Shape::AnswerLast: {
        Word* out = As<Word>(arguments.back());
        Word answer = 0;
        if (function) {
            words[arguments.size() - 1] = ToWord(&answer);
            CallWords(function, handle_, std::span(words.data(), arguments.size()));
            pop();
        }
        if (out) {
            *out = answer;
        }
        return kOk;
    }
    case Shape::CreateObject:
    case Shape::DestroyObject: return kInvalidArg;
    case Shape::ResourceList: {
        struct ListRecord {
            uint32_t words[5];
            uint32_t count;
            const Word* references;
        };
        const auto* list = As<const ListRecord>(arguments[1]);
        if (!function) {
            return kNoInterface;
        }
        if (!list) {
            return kInvalidArg;
        }
        ListRecord copy = *list;
        HeapVector<Word> handles;
        if (copy.count != 0) {
            if (!handles.Resize(copy.count)) {
                return kOutOfMemory;
            }
            for (uint32_t index = 0; index < copy.count; ++index) {
                handles[index] = HandleOf(list->references[index]);
            }
            copy.references = handles.data();
        }
        words[1] = ToWord(&copy);
        const HResult result = CallWords(function, handle_, std::span(words.data(), 2));
        pop();
        return result;
    }
    case Shape::ObjectWords: {
        struct ObjectRecord {
            const void* object;
            uint32_t first;
            uint32_t second;
        };
        if (!function) {
            return kNoInterface;
        }
        const auto* record = As<const ObjectRecord>(arguments[1]);
        if (!record) {
            return kInvalidArg;
        }
        const ObjectRecord copy = {
            reinterpret_cast<const void*>(record->object ? SiblingHandleOfView(*As<const View>(ToWord(record->object)))
                                                         : 0),
            record->first, record->second};
        words[1] = ToWord(&copy);
        const HResult result = CallWords(function, handle_, std::span(words.data(), 2));
        pop();
        return result;
    }
    case Shape::ResourceRecords: {
        struct ResourceRecord {
            Word reference;
            uint32_t words[16];
        };
        const auto count = static_cast<uint32_t>(arguments[1]);
        if (count > kMaxRecords) {
            return kFail;
        }
        if (!function) {
            return kNoInterface;
        }
        const auto* records = As<const ResourceRecord>(arguments[2]);
        std::array<ResourceRecord, kMaxRecords> copies{};
        for (uint32_t index = 0; records && index < count; ++index) {
            copies[index] = records[index];
            copies[index].reference = HandleOf(records[index].reference);
        }
        words[2] = ToWord(copies.data());
        const HResult result = CallWords(function, handle_, std::span(words.data(), 3));
        pop();
        return result;
    }
    case Shape::ViewRecords: {
        const auto count = static_cast<uint32_t>(arguments[3]);
        if (count > kMaxRecords) {
            return kFail;
        }
        if (!function) {
            return kNoInterface;
        }
        return NOT_BUILT("the view records of the multimedia library's processing call");
    }
    case Shape::ViewAndResource: {
        if (!function) {
            return kOk;
        }
        const auto* view = As<const View>(arguments[0]);
        const Word pair[2] = {view ? SiblingHandleOfView(*view) : 0, HandleOf(ToWord(&arguments[1]))};
        CallWords(function, handle_, pair);
        pop();
        return kOk;
    }
    case Shape::ResourceQuery: {
        if (!function) {
            return kOk;
        }
        std::array<uint32_t, 5> record = {static_cast<uint32_t>(HandleOf(ToWord(&arguments[0]))),
                                          static_cast<uint32_t>(arguments[1])};
        const Word argument[1] = {ToWord(record.data())};
        CallWords(function, handle_, argument);
        pop();
        if (auto* out = As<uint32_t>(arguments[2])) {
            std::copy_n(record.begin() + 2, 3, out);
        }
        return kOk;
    }
    case Shape::ResourcePair: {
        if (function) {
            auto* const first = As<DeviceResource>(arguments[1]);
            auto* const second = As<DeviceResource>(arguments[2]);
            if (first && second && Succeeded(RegisterResource(*first)) && Succeeded(RegisterResource(*second))) {
                words[1] = first->MultimediaHandle();
                words[2] = second->MultimediaHandle();
                CallWords(function, handle_, std::span(words.data(), arguments.size()));
            }
        }
        pop();
        return kOk;
    }
    }
    return kInvalidArg;
}

HResult DeviceBase::MultimediaInterface(uint32_t slot, std::span<const uintptr_t> arguments) {
    const InterfaceRow* row = FindRow(slot);
    if (!row || arguments.size() < row->arguments) {
        return kInvalidArg;
    }
    KwoDevice* kwo = GetKwoDevice();
    switch (row->shape) {
    case Shape::CreateObject: {
        auto** out = As<KwoObjectRecord*>(arguments[2]);
        if (!out) {
            return kInvalidArg;
        }
        *out = nullptr;
        if (!kwo) {
            return kNoInterface;
        }
        UniquePtr<KwoObjectRecord> record = New<KwoObjectRecord>(KwoObjectRecord{.device = this, .kind = row->kind});
        if (!record) {
            return kOutOfMemory;
        }
        const HResult result =
            kwo->CreateLibraryObject(row->kind, As<const void>(arguments[0]), arguments[1], record->libraryObject);
        if (Failed(result)) {
            DrvHeapFree(record->libraryObject);
            return result;
        }
        *out = record.release();
        return result;
    }
    case Shape::DestroyObject: {
        UniquePtr<KwoObjectRecord> record(As<KwoObjectRecord>(arguments[0]));
        if (record && kwo) {
            kwo->DestroyLibraryObject(*record);
        }
        return kOk;
    }
    default:
        if (!kwo) {
            if (row->shape == Shape::AnswerLast) {
                if (Word* out = As<Word>(arguments[row->arguments - 1])) {
                    *out = 0;
                }
                return kOk;
            }
            return row->hresult ? kNoInterface : kOk;
        }
        return kwo->Call(slot, arguments);
    }
}

}  // namespace yub
