// The device's multimedia interface. Each slot passes its arguments to one function of the library, with the library's
// handle first: an object record is replaced by the library object it holds, a resource by its handle in the library,
// and an argument that receives a value is given a word of the driver's that is copied out afterwards. What the
// arguments mean is the library's.

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "driver/core/heap_vector.h"
#include "driver/device/base/binding_state.h"
#include "driver/device/base/device_base.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/kwo/multimedia_view.h"
#include "driver/device/resources/device_resource.h"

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

// Where the shapes that rewrite arguments find them, and how many words of the call the library is given.
namespace resource_list_args {
constexpr size_t kList = 1;
constexpr size_t kWords = 2;
}  // namespace resource_list_args
namespace object_words_args {
constexpr size_t kRecord = 1;
constexpr size_t kWords = 2;
}  // namespace object_words_args
namespace resource_records_args {
constexpr size_t kCount = 1;
constexpr size_t kRecords = 2;
constexpr size_t kWords = 3;
}  // namespace resource_records_args
namespace view_records_args {
constexpr size_t kOutput = 1;
constexpr size_t kCount = 3;
constexpr size_t kStreams = 4;
constexpr size_t kWords = 5;
}  // namespace view_records_args
namespace view_and_resource_args {
constexpr size_t kView = 0;
constexpr size_t kResource = 1;
}  // namespace view_and_resource_args
namespace resource_query_args {
constexpr size_t kResource = 0;
constexpr size_t kArgument = 1;
constexpr size_t kOut = 2;
}  // namespace resource_query_args
namespace resource_pair_args {
constexpr size_t kFirst = 1;
constexpr size_t kSecond = 2;
}  // namespace resource_pair_args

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

// Slots 167, 168, 183 and 184 give no result: without the library, as without their function, they answer 0.
constexpr InterfaceRow Special(uint16_t slot, uint8_t function, uint8_t arguments, Shape shape) {
    const bool hresult =
        shape != Shape::ViewAndResource && shape != Shape::ResourceQuery && shape != Shape::ResourcePair;
    return {slot, function, arguments, true, hresult, Pop::Always, shape};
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
// The kind of library object whose creation fails outright without the library.
constexpr uint32_t kRequestObjectKind = 3;
constexpr uint32_t kMaxRecords = 10;

using Word = uintptr_t;
template <typename... Words>
using LibraryFn = ddi::Entry<HResult, void*, Words...>;

template <size_t... Index>
HResult CallWithWords(ddi::UnusedEntry function, void* handle, const Word* w, std::index_sequence<Index...>) {
    return reinterpret_cast<LibraryFn<decltype(Index, Word{})...>>(function)(handle, w[Index]...);
}

template <size_t Count>
HResult CallWithCount(ddi::UnusedEntry function, void* handle, const Word* w) {
    return CallWithWords(function, handle, w, std::make_index_sequence<Count>{});
}

template <size_t... Count>
constexpr auto CallersByCount(std::index_sequence<Count...>) {
    return std::array{&CallWithCount<Count>...};
}

constexpr size_t kMaxCallWords = 8;
constexpr auto kCallersByCount = CallersByCount(std::make_index_sequence<kMaxCallWords + 1>{});

// Calls a library function with the handle and up to eight words; functions that answer nothing are called through
// the same form, and their answer is not read.
HResult CallWords(ddi::UnusedEntry function, void* handle, std::span<const Word> words) {
    if (words.size() >= kCallersByCount.size()) {
        return kInvalidArg;
    }
    return kCallersByCount[words.size()](function, handle, words.data());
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
    // A create that failed may have begun the object: the library releases what it holds of it.
    if (Failed(result)) {
        DestroyLibraryObject(kind, block);
    }
    return result;
}

void KwoDevice::DestroyLibraryObject(KwoObjectRecord& record) {
    DestroyLibraryObject(record.kind, record.libraryObject);
}

// Without the destroy function the library's object is left as it is.
void KwoDevice::DestroyLibraryObject(uint32_t kind, void*& block) {
    const ddi::UnusedEntry destroy = InterfaceFunction(kObjectKinds[kind - 1].destroy);
    if (!destroy) {
        return;
    }
    const Word object[1] = {ToWord(block)};
    CallWords(destroy, handle_, object);
    context_.Pop();
    DrvHeapFree(std::exchange(block, nullptr));
}

bool KwoDevice::HandleOf(Word reference, Word& handle) {
    handle = 0;
    auto* const* object = As<ResourceObject* const>(reference);
    if (!object || !*object) {
        return true;
    }
    DeviceResource* resource = DeviceResource::From(*object);
    if (!resource) {
        return false;
    }
    if (Succeeded(RegisterResource(*resource))) {
        handle = resource->MultimediaHandle();
    }
    return true;
}

namespace {

bool HasFlaggedResource(const View* view) {
    const DeviceResource* resource = view ? view->Resource() : nullptr;
    return resource && (resource->Flags() & resource_flag::kFlagged);
}

// The library's object of a view that the caller names; null for no view.
const void* SiblingOf(const void* view) {
    return view ? static_cast<const View*>(view)->SiblingHandle() : nullptr;
}

}  // namespace

HResult KwoDevice::CopyStreams(std::span<const ddi::KwoStreamRecord> streams, std::span<ddi::KwoStreamRecord> copies,
                               std::span<std::array<const void*, ddi::KwoStreamRecord::kMaxListViews>> lists,
                               uint32_t& flaggedViews) {
    using Stream = ddi::KwoStreamRecord;
    flaggedViews = 0;
    for (size_t index = 0; index < streams.size(); ++index) {
        const Stream& stream = streams[index];
        if (stream.firstCount > Stream::kMaxListViews || stream.secondCount > Stream::kMaxListViews) {
            return kFail;
        }
        auto count = [&](const void* view) {
            if (stream.active != 0 && HasFlaggedResource(static_cast<const View*>(view))) {
                ++flaggedViews;
            }
        };
        Stream& copy = copies[index];
        copy = stream;
        count(stream.view);
        count(stream.secondView);
        copy.view = SiblingOf(stream.view);
        copy.secondView = SiblingOf(stream.secondView);
        for (uint32_t list = 0; list < Stream::kListCount; ++list) {
            if (!stream.lists[list]) {
                continue;
            }
            auto& local = lists[index * Stream::kListCount + list];
            const uint32_t views = list % 2 == 0 ? stream.firstCount : stream.secondCount;
            for (uint32_t view = 0; view < views; ++view) {
                count(stream.lists[list][view]);
                local[view] = SiblingOf(stream.lists[list][view]);
            }
            copy.lists[list] = local.data();
        }
    }
    return kOk;
}

// One call of the library's interface: the row's function, the arguments as the caller gave them, and the words that
// the library is given, which the shapes rewrite.
struct KwoDevice::InterfaceCall {
    ddi::UnusedEntry function;
    Pop pop;
    std::span<const Word> arguments;
    std::array<Word, 8> words{};
};

HResult KwoDevice::Call(uint32_t slot, std::span<const Word> arguments) {
    const InterfaceRow* row = FindRow(slot);
    if (!row || arguments.size() < row->arguments) {
        return kInvalidArg;
    }
    InterfaceCall call{
        .function = InterfaceFunction(row->function), .pop = row->pop, .arguments = arguments.first(row->arguments)};
    std::ranges::copy(call.arguments, call.words.begin());
    // A call on an object takes the object first: the library is given its own block.
    if (row->object) {
        Word& object = call.words.front();
        object = LibraryObjectOf(object);
    }

    switch (row->shape) {
    case Shape::Plain: {
        if (!call.function) {
            return row->hresult ? kNoInterface : kOk;
        }
        const HResult result = CallLibrary(call, call.arguments.size());
        return row->hresult ? result : kOk;
    }
    case Shape::AnswerLast: {
        Word* out = As<Word>(call.arguments.back());
        Word answer = 0;
        if (call.function) {
            call.words[call.arguments.size() - 1] = ToWord(&answer);
            CallLibrary(call, call.arguments.size());
        }
        if (out) {
            *out = answer;
        }
        return kOk;
    }
    case Shape::CreateObject:
    case Shape::DestroyObject: return kInvalidArg;
    case Shape::ResourceList: return CallWithResourceList(call);
    case Shape::ObjectWords: return CallWithObjectWords(call);
    case Shape::ResourceRecords: return CallWithResourceRecords(call);
    case Shape::ViewRecords: return CallWithViewRecords(call);
    case Shape::ViewAndResource: return CallWithViewAndResource(call);
    case Shape::ResourceQuery: return CallWithResourceQuery(call);
    case Shape::ResourcePair: return CallWithResourcePair(call);
    }
    return kInvalidArg;
}

// Calls the library with the first `count` words of the call, then leaves the context that the row says.
HResult KwoDevice::CallLibrary(const InterfaceCall& call, size_t count) {
    return CallLibrary(call, std::span(call.words.data(), count));
}

HResult KwoDevice::CallLibrary(const InterfaceCall& call, std::span<const Word> words) {
    const HResult result = CallWords(call.function, handle_, words);
    call.pop == Pop::Always ? context_.Pop() : context_.PopIfPushed();
    return result;
}

// The list's references become the library's handles, in a copy of the list.
HResult KwoDevice::CallWithResourceList(InterfaceCall& call) {
    struct ListRecord {
        uint32_t words[5];
        uint32_t count;
        const Word* references;
    };
    using namespace resource_list_args;
    const auto* list = As<const ListRecord>(call.arguments[kList]);
    if (!call.function) {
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
            if (!HandleOf(list->references[index], handles[index])) {
                return kInvalidArg;
            }
        }
        copy.references = handles.data();
    }
    call.words[kList] = ToWord(&copy);
    return CallLibrary(call, kWords);
}

// The record's view becomes the library's object of it, in a copy of the record.
HResult KwoDevice::CallWithObjectWords(InterfaceCall& call) {
    struct ObjectRecord {
        const void* object;
        uint32_t first;
        uint32_t second;
    };
    if (!call.function) {
        return kNoInterface;
    }
    using namespace object_words_args;
    const auto* record = As<const ObjectRecord>(call.arguments[kRecord]);
    if (!record) {
        return kInvalidArg;
    }
    const ObjectRecord copy = {reinterpret_cast<const void*>(
                                   record->object ? SiblingHandleOfView(*As<const View>(ToWord(record->object))) : 0),
                               record->first, record->second};
    call.words[kRecord] = ToWord(&copy);
    return CallLibrary(call, kWords);
}

// Each record's reference becomes the library's handle, in copies of the records.
HResult KwoDevice::CallWithResourceRecords(InterfaceCall& call) {
    struct ResourceRecord {
        Word reference;
        uint32_t words[16];
    };
    using namespace resource_records_args;
    const auto count = static_cast<uint32_t>(call.arguments[kCount]);
    if (count > kMaxRecords) {
        return kFail;
    }
    if (!call.function) {
        return kNoInterface;
    }
    const auto* records = As<const ResourceRecord>(call.arguments[kRecords]);
    std::array<ResourceRecord, kMaxRecords> copies{};
    for (uint32_t index = 0; records && index < count; ++index) {
        copies[index] = records[index];
        if (!HandleOf(records[index].reference, copies[index].reference)) {
            return kInvalidArg;
        }
    }
    call.words[kRecords] = ToWord(copies.data());
    return CallLibrary(call, kWords);
}

// A processing call: the output view and the views of the input streams become the library's objects.
HResult KwoDevice::CallWithViewRecords(InterfaceCall& call) {
    using namespace view_records_args;
    const auto count = static_cast<uint32_t>(call.arguments[kCount]);
    if (count > kMaxRecords) {
        return kFail;
    }
    if (!call.function) {
        return kNoInterface;
    }
    const auto* output = As<const View>(call.arguments[kOutput]);
    const auto* streams = As<const ddi::KwoStreamRecord>(call.arguments[kStreams]);
    if (count != 0 && !streams) {
        return kInvalidArg;
    }
    std::array<ddi::KwoStreamRecord, kMaxRecords> copies{};
    std::array<std::array<const void*, ddi::KwoStreamRecord::kMaxListViews>,
               kMaxRecords * ddi::KwoStreamRecord::kListCount>
        lists{};
    uint32_t flaggedViews = 0;
    YUB_RETURN_IF_FAILED(CopyStreams(std::span(streams, count), copies, lists, flaggedViews));
    // Flagged inputs are not processed into an output that is not flagged while the device keeps them apart.
    if (device_.Policies().Has(ResourcePolicy::KeepFlaggedFromDraws) && !HasFlaggedResource(output) &&
        flaggedViews != 0) {
        return kOk;
    }
    call.words[kOutput] = ToWord(SiblingOf(output));
    call.words[kStreams] = ToWord(copies.data());
    return CallLibrary(call, kWords);
}

HResult KwoDevice::CallWithViewAndResource(InterfaceCall& call) {
    if (!call.function) {
        return kOk;
    }
    using namespace view_and_resource_args;
    const auto* view = As<const View>(call.arguments[kView]);
    Word pair[2] = {view ? SiblingHandleOfView(*view) : 0, 0};
    if (!HandleOf(ToWord(&call.arguments[kResource]), pair[kResource])) {
        return kOk;
    }
    CallLibrary(call, pair);
    return kOk;
}

// The library answers in the last three words of a record that starts with the resource's handle.
HResult KwoDevice::CallWithResourceQuery(InterfaceCall& call) {
    if (!call.function) {
        return kOk;
    }
    using namespace resource_query_args;
    constexpr size_t kAnswerWord = 2;
    constexpr size_t kAnswerWords = 3;
    Word resource = 0;
    if (!HandleOf(ToWord(&call.arguments[kResource]), resource)) {
        return kOk;
    }
    std::array<uint32_t, kAnswerWord + kAnswerWords> record = {static_cast<uint32_t>(resource),
                                                               static_cast<uint32_t>(call.arguments[kArgument])};
    const Word argument[1] = {ToWord(record.data())};
    CallLibrary(call, argument);
    if (auto* out = As<uint32_t>(call.arguments[kOut])) {
        std::copy_n(record.begin() + kAnswerWord, kAnswerWords, out);
    }
    return kOk;
}

// Both resources are made known to the library first; the context is left whether or not the call is made.
HResult KwoDevice::CallWithResourcePair(InterfaceCall& call) {
    if (call.function) {
        using namespace resource_pair_args;
        DeviceResource* const first = DeviceResource::From(As<ResourceObject>(call.arguments[kFirst]));
        DeviceResource* const second = DeviceResource::From(As<ResourceObject>(call.arguments[kSecond]));
        if (first && second && Succeeded(RegisterResource(*first)) && Succeeded(RegisterResource(*second))) {
            call.words[kFirst] = first->MultimediaHandle();
            call.words[kSecond] = second->MultimediaHandle();
            CallWords(call.function, handle_, std::span(call.words.data(), call.arguments.size()));
        }
    }
    call.pop == Pop::Always ? context_.Pop() : context_.PopIfPushed();
    return kOk;
}

void DeviceBase::DestroyMultimediaView(uint32_t slot, View* view) {
    if (IsMultimediaViewDestroySlot(slot) && view) {
        view->Destroy();
    }
}

namespace {

// The kinds of views are the device's own views, whose library object the view holds.
HResult CreateViewObject(DeviceBase& device, uint32_t kind, std::span<const uintptr_t> arguments) {
    const auto* request = As<const MultimediaViewRequest>(arguments[0]);
    if (!request) {
        return kInvalidArg;
    }
    HResult result = kOk;
    View* view = CreateMultimediaView(device, kind, *request, static_cast<uint32_t>(arguments[1]), result);
    *As<View*>(arguments[2]) = view;
    return result;
}

// An object of the library, held by a record of ours that the caller gets.
HResult CreateRecordedObject(DeviceBase& device, KwoDevice& kwo, uint32_t kind, std::span<const uintptr_t> arguments,
                             KwoObjectRecord*& out) {
    // A kind-3 object is asked for with the record of another library object and a word: the library is given
    // that object's own block with the word.
    const void* createArgs = As<const void>(arguments[0]);
    struct ObjectRequest {
        Word object;
        Word word;
    };
    ObjectRequest request{};
    if (kind == kRequestObjectKind) {
        const auto* given = As<const ObjectRequest>(arguments[0]);
        if (!given) {
            return kInvalidArg;
        }
        request = {.object = LibraryObjectOf(given->object), .word = given->word};
        createArgs = &request;
    }
    UniquePtr<KwoObjectRecord> record = New<KwoObjectRecord>(KwoObjectRecord{.device = &device, .kind = kind});
    if (!record) {
        return kOutOfMemory;
    }
    const HResult result = kwo.CreateLibraryObject(kind, createArgs, arguments[1], record->libraryObject);
    if (Failed(result)) {
        DrvHeapFree(record->libraryObject);
        return result;
    }
    out = record.release();
    return result;
}

HResult CreateObject(DeviceBase& device, KwoDevice* kwo, const InterfaceRow& row,
                     std::span<const uintptr_t> arguments) {
    auto** out = As<KwoObjectRecord*>(arguments[2]);
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    // Without the library an object of kind 3 fails to be made; the other kinds find their functions missing.
    if (!kwo) {
        return row.kind == kRequestObjectKind ? kFail : kNoInterface;
    }
    if (row.kind >= MultimediaView::kFirstKind && row.kind <= MultimediaView::kLastKind) {
        return CreateViewObject(device, row.kind, arguments);
    }
    return CreateRecordedObject(device, *kwo, row.kind, arguments, *out);
}

// What a call of the library's other functions answers when there is no library.
HResult AnswerWithoutLibrary(const InterfaceRow& row, std::span<const uintptr_t> arguments) {
    // The counts are refused before the library is looked at, with or without it.
    const bool counted = row.shape == Shape::ResourceRecords || row.shape == Shape::ViewRecords;
    if (counted && arguments[row.shape == Shape::ResourceRecords ? 1 : 3] > kMaxRecords) {
        return kFail;
    }
    if (row.shape == Shape::AnswerLast) {
        if (Word* out = As<Word>(arguments[row.arguments - 1])) {
            *out = 0;
        }
        return kOk;
    }
    return row.hresult ? kNoInterface : kOk;
}

}  // namespace

HResult DeviceBase::MultimediaInterface(uint32_t slot, std::span<const uintptr_t> arguments) {
    const InterfaceRow* row = FindRow(slot);
    if (!row || arguments.size() < row->arguments) {
        return kInvalidArg;
    }
    KwoDevice* kwo = GetKwoDevice();
    switch (row->shape) {
    case Shape::CreateObject: return CreateObject(*this, kwo, *row, arguments);
    case Shape::DestroyObject: {
        UniquePtr<KwoObjectRecord> record(As<KwoObjectRecord>(arguments[0]));
        if (record && kwo) {
            kwo->DestroyLibraryObject(*record);
        }
        return kOk;
    }
    default: return kwo ? kwo->Call(slot, arguments) : AnswerWithoutLibrary(*row, arguments);
    }
}

}  // namespace yub
