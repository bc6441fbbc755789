// Loads the built VST3 bundle and drives it through the VST3 C interfaces, as a host does.
#include "ParameterGolden.hpp"
#include "TempDir.hpp"
#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The module's loader and its entry points, which differ by system (Windows calls InitDll without the handle).
#ifdef _WIN32
void* openModule(const char* path)
{
    // The ANSI call takes the narrow path as it is, and the handle becomes a plain void* so that
    // the fixture can keep it the same way on both systems.
    return reinterpret_cast<void*>(::LoadLibraryA(path));
}
void* moduleSymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}
int closeModule(void* library)
{
    // FreeLibrary returns nonzero on success and dlclose returns zero, so the result is turned
    // round here. TearDown can then expect 0 on both systems.
    return ::FreeLibrary(static_cast<HMODULE>(library)) ? 0 : 1;
}
std::string moduleError()
{
    // The error number belongs to the calling thread and a later system call may overwrite it, so
    // this has to run straight after the call that failed.
    return "error " + std::to_string(::GetLastError());
}
bool enterModule(void* library)
{
    // A module without the entry point counts as one that refused to start, so the caller gets
    // false rather than a call through a null pointer.
    const auto initDll = reinterpret_cast<bool (*)()>(moduleSymbol(library, "InitDll"));
    return initDll != nullptr && initDll();
}
// SetUp looks this name up and TearDown calls what it finds. Both systems' exit functions take
// nothing and return bool, so one function pointer type in the fixture serves for either.
constexpr const char* kModuleExit = "ExitDll";
#else
void* openModule(const char* path)
{
    // RTLD_NOW binds every function while loading, so a missing symbol fails here with a message
    // and not in the middle of a test. RTLD_LOCAL keeps the plugin's symbols from being used to
    // link libraries loaded later.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
void* moduleSymbol(void* library, const char* name)
{
    return dlsym(library, name);
}
int closeModule(void* library)
{
    return dlclose(library);
}
std::string moduleError()
{
    // dlerror gives the text of the last failure and then forgets it, and returns null when there
    // is none to report. Call this once, directly after a failed open, as SetUp does.
    return dlerror();
}
bool enterModule(void* library)
{
    // ModuleEntry wants the handle from dlopen, which is why enterModule takes the library as a
    // parameter on both systems.
    const auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
    return moduleEntry != nullptr && moduleEntry(library);
}
constexpr const char* kModuleExit = "ModuleExit";
#endif

// Must equal the number of rows that goldenParameters returns. The parameter test checks it
// against the table and, with the wrapper's parameters added, against the count the controller
// reports, so adding a parameter means changing it here too.
constexpr int32_t kOwnParameterCount = 24;
// Normalised values such as 7/11 or 1/3 have no exact binary form, so they are compared within a
// millionth. That is far less than one step of the lists tested here; the key's steps, for
// example, are 1/11 apart.
constexpr double kTolerance = 1e-6;

// Turns a UTF-16 field into UTF-8, stopping at the first zero or after `capacity` units, so a
// field filled to its end without a terminator is not read past. Each 16-bit unit is encoded by
// itself, which covers characters up to U+FFFF that need no surrogate pair.
std::string fromUtf16(const int16_t* text, size_t capacity)
{
    std::string out;
    for (size_t i = 0; i < capacity && text[i] != 0; ++i) {
        // Going through uint16_t stops sign extension: as an int16_t, a unit of 0x8000 or more is
        // negative and would widen to 0xFFFF8000 and up, spoiling the range tests and the shifts
        // below.
        const uint32_t c = static_cast<uint16_t>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits. For U+00F3, 0xF3 >> 6 is 3, giving 0xC3, and 0xF3 &
            // 0x3F is 0x33, giving 0xB3.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits. U+2013 splits into 2, 0 and 0x13 and comes out as
            // 0xE2 0x80 0x93.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Takes the array by reference so that its length is deduced and cannot be given wrongly. A bare
// pointer does not match this overload and needs the one with a capacity.
template <size_t N> std::string fromUtf16(const int16_t (&text)[N])
{
    return fromUtf16(text, N);
}

// The plugin sees our objects as a pointer to a function table; `object` leads back from that pointer to us.
template <typename Object> struct Handle {
    // Has to stay the first member: the plugin reads the function table from the address it is
    // given, and that is the address of this struct.
    const typename Object::Table* table;
    Object* object;
};

// Leads from the pointer that the plugin passes back to our object. Nothing checks the type, so
// each table may be filled only with functions made for the same Object whose Handle points to
// that table.
template <typename Object> Object& self(void* handle)
{
    return *static_cast<Handle<Object>*>(handle)->object;
}

// Our objects live on the test's stack; the count only shows whether the plugin gives back every reference it takes.
template <typename Object> v3_result V3_API queryInterface(void* handle, const v3_tuid iid, void** out)
{
    // Both ids are answered with the same pointer, since the table begins with the three base
    // functions and goes on with the interface's own. Success takes a reference that the caller
    // must give back; a refusal leaves a null pointer and the count as it was.
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, Object::iid())) {
        ++self<Object>(handle).references;
        *out = handle;
        return V3_OK;
    }
    *out = nullptr;
    return V3_NO_INTERFACE;
}

template <typename Object> uint32_t V3_API addReference(void* handle)
{
    return ++self<Object>(handle).references;
}

template <typename Object> uint32_t V3_API release(void* handle)
{
    // Counts down without freeing anything, so reaching zero has no effect on the object's life.
    // The count starts at 1 for the test itself, and a test that finds 1 again at the end knows
    // that the plugin's references are balanced.
    return --self<Object>(handle).references;
}

template <typename Object> constexpr v3_funknown unknownTable()
{
    // The initialiser goes by position, so the order must be that of v3_funknown: query, add a
    // reference, release.
    return {queryInterface<Object>, addReference<Object>, release<Object>};
}

// Base for objects whose address the plugin holds. Each contains a handle pointing back to itself,
// so a copy would carry a handle that leads to the original. Deleting the copy operations also
// leaves the class without implicit moves.
struct Pinned {
    Pinned() = default;
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
};

// The attributes of one message between the edit controller and its editor.
struct AttributeList : Pinned {
    // The base functions are laid out first and the list's functions follow, which is the order in
    // which the plugin looks them up through a pointer to the table.
    struct Table : v3_funknown {
        v3_attribute_list list;
    };
    static const uint8_t* iid() { return v3_attribute_list_iid; }
    static const Table kTable;

    uint32_t references = 1;
    // One map for each type, so the same id can hold an integer and a string side by side, and
    // asking for an id under a type it was not stored as fails.
    std::map<std::string, int64_t> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::vector<int16_t>> strings;
    std::map<std::string, std::vector<uint8_t>> binaries;
    Handle<AttributeList> handle{&kTable, this};

    template <typename Map, typename Value> static v3_result put(Map& map, const char* id, Value value)
    {
        // A second value under the same id replaces the first.
        map[id] = value;
        return V3_OK;
    }
    template <typename Map, typename Value> static v3_result take(const Map& map, const char* id, Value* value)
    {
        // An unknown id is reported as an invalid argument and leaves *value untouched, so the
        // caller can tell a missing attribute from one that holds zero.
        const auto found = map.find(id);
        if (found == map.end())
            return V3_INVALID_ARG;
        *value = found->second;
        return V3_OK;
    }
    static v3_result V3_API setInt(void* h, const char* id, int64_t v)
    {
        return put(self<AttributeList>(h).ints, id, v);
    }
    static v3_result V3_API getInt(void* h, const char* id, int64_t* v)
    {
        return take(self<AttributeList>(h).ints, id, v);
    }
    static v3_result V3_API setFloat(void* h, const char* id, double v)
    {
        return put(self<AttributeList>(h).floats, id, v);
    }
    static v3_result V3_API getFloat(void* h, const char* id, double* v)
    {
        return take(self<AttributeList>(h).floats, id, v);
    }
    static v3_result V3_API setString(void* h, const char* id, const int16_t* text)
    {
        std::vector<int16_t>& stored = self<AttributeList>(h).strings[id];
        // Emptied first so that setting an id again replaces the text instead of adding to it. The
        // terminator is stored as well, so a stored string has at least one unit; getString relies
        // on that when it writes to count - 1.
        stored.clear();
        for (size_t i = 0; text[i] != 0; ++i)
            stored.push_back(text[i]);
        stored.push_back(0);
        return V3_OK;
    }
    static v3_result V3_API getString(void* h, const char* id, int16_t* text, uint32_t bytes)
    {
        const auto& strings = self<AttributeList>(h).strings;
        const auto found = strings.find(id);
        if (found == strings.end() || bytes < sizeof(int16_t))
            return V3_INVALID_ARG;
        // The limit arrives in bytes and not in characters. With "abc" stored as four units and
        // room for 6 bytes, three units are copied and the last becomes the terminator, so the
        // caller gets "ab". Less than one unit of room was refused above, so count is at least 1.
        const size_t count = std::min<size_t>(found->second.size(), bytes / sizeof(int16_t));
        std::copy_n(found->second.begin(), count, text);
        text[count - 1] = 0;
        return V3_OK;
    }
    static v3_result V3_API setBinary(void* h, const char* id, const void* data, uint32_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The bytes are copied because the caller's buffer need not outlive the call.
        self<AttributeList>(h).binaries[id].assign(bytes, bytes + size);
        return V3_OK;
    }
    // Hands out a pointer into the map's own storage instead of a copy. It stays good until the
    // same id is set again or the list is destroyed, which for a message's attributes is when the
    // message is deleted.
    static v3_result V3_API getBinary(void* h, const char* id, const void** data, uint32_t* size)
    {
        const auto& binaries = self<AttributeList>(h).binaries;
        const auto found = binaries.find(id);
        if (found == binaries.end())
            return V3_INVALID_ARG;
        *data = found->second.data();
        *size = static_cast<uint32_t>(found->second.size());
        return V3_OK;
    }
};
const AttributeList::Table AttributeList::kTable = {
    unknownTable<AttributeList>(), {setInt, getInt, setFloat, getFloat, setString, getString, setBinary, getBinary}};

// Made by the host for the plugin, which releases it when sent.
struct Message : Pinned {
    struct Table : v3_funknown {
        v3_message message;
    };
    static const uint8_t* iid() { return v3_message_iid; }
    static const Table kTable;

    // This first reference belongs to whoever asked createInstance for the message, so a plugin
    // that releases it once after sending frees it.
    uint32_t references = 1;
    std::string id;
    AttributeList attributes;
    Handle<Message> handle{&kTable, this};

    static uint32_t V3_API releaseMessage(void* h)
    {
        Message& message = self<Message>(h);
        // Unlike the shared release, this one deletes the object at zero, so a Message must come
        // from `new`. The count is kept in a local variable because the member is gone once the
        // object is deleted.
        const uint32_t left = --message.references;
        if (left == 0)
            delete &message;
        return left;
    }
    // The returned text belongs to the message and lasts until setId changes it or the message is
    // released for the last time.
    static const char* V3_API getId(void* h) { return self<Message>(h).id.c_str(); }
    static void V3_API setId(void* h, const char* id) { self<Message>(h).id = id; }
    static v3_attribute_list** V3_API getAttributes(void* h)
    {
        // The list is a member of the message, so no reference is added for the caller and the
        // list lives exactly as long as the message does.
        return reinterpret_cast<v3_attribute_list**>(&self<Message>(h).attributes.handle);
    }
};
const Message::Table Message::kTable = {{queryInterface<Message>, addReference<Message>, Message::releaseMessage},
                                        {Message::getId, Message::setId, Message::getAttributes}};

// The host context handed to initialize. The wrapper only asks it for messages, which it needs for an editor.
struct HostApplication : Pinned {
    using Table = v3_host_application_cpp;
    static const uint8_t* iid() { return v3_host_application_iid; }
    static const Table kTable;

    uint32_t references = 1; // ours
    Handle<HostApplication> handle{&kTable, this};

    // The address of the handle is what the interface calls a pointer to a pointer to a table,
    // hence the cast. It adds no reference: a plugin that keeps the context must take its own, and
    // TearDown checks that it gave it back.
    v3_funknown** context() { return reinterpret_cast<v3_funknown**>(&handle); }

    static v3_result V3_API getName(void*, v3_str_128 name)
    {
        const char* text = "Korvane test host";
        size_t i = 0;
        // The copy has no bound of its own, so the text must stay below 128 characters with room
        // for the zero. The present one has 17.
        for (; text[i] != '\0'; ++i)
            name[i] = static_cast<int16_t>(text[i]);
        name[i] = 0;
        return V3_OK;
    }

    static v3_result V3_API createInstance(void*, v3_tuid classId, v3_tuid iid, void** out)
    {
        // Class and interface must both be the message; any other request gets a null pointer and
        // an error. The new object already counts one reference, which passes to the caller, so
        // none is added here.
        if (v3_tuid_match(classId, v3_message_iid) && v3_tuid_match(iid, v3_message_iid)) {
            *out = &(new Message)->handle;
            return V3_OK;
        }
        *out = nullptr;
        return V3_NO_INTERFACE;
    }
};
const HostApplication::Table HostApplication::kTable = {unknownTable<HostApplication>(), {getName, createInstance}};

// What a host saves in its project for the component.
struct BStreamTable : v3_funknown {
    v3_bstream stream;
};

struct MemoryStream : Pinned {
    using Table = BStreamTable;
    static const uint8_t* iid() { return v3_bstream_iid; }
    static const Table kTable;

    uint32_t references = 1;
    std::vector<char> bytes;
    // Reading and writing share this one position. After get_state it stands at the end of the
    // bytes, so a test has to set it back to 0 before each restore, or the plugin would read
    // nothing.
    int64_t position = 0;
    Handle<MemoryStream> handle{&kTable, this};

    v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(&handle); }

    static v3_result V3_API read(void* h, void* buffer, int32_t count, int32_t* done)
    {
        MemoryStream& s = self<MemoryStream>(h);
        const int64_t available = static_cast<int64_t>(s.bytes.size()) - s.position;
        // Gives what is left, and nothing when the position lies past the end, where `available`
        // is negative. With 10 bytes, position 8 and a request for 64, n is 2 and the next read
        // gives 0. Both return V3_OK, so a reader learns of the end from `done`.
        const int32_t n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, available)));
        if (n > 0)
            std::memcpy(buffer, s.bytes.data() + s.position, static_cast<size_t>(n));
        s.position += n;
        if (done != nullptr)
            *done = n;
        return V3_OK;
    }

    static v3_result V3_API write(void* h, void* buffer, int32_t count, int32_t* done)
    {
        MemoryStream& s = self<MemoryStream>(h);
        if (count < 0)
            return V3_INVALID_ARG;
        // Writing in the middle overwrites without shortening what follows, and writing beyond the
        // end grows the buffer. If a seek had gone past the end, resize fills the gap with zeros.
        const size_t end = static_cast<size_t>(s.position) + static_cast<size_t>(count);
        if (end > s.bytes.size())
            s.bytes.resize(end);
        std::memcpy(s.bytes.data() + s.position, buffer, static_cast<size_t>(count));
        s.position += count;
        if (done != nullptr)
            *done = count;
        return V3_OK;
    }

    static v3_result V3_API seek(void* h, int64_t offset, int32_t mode, int64_t* result)
    {
        MemoryStream& s = self<MemoryStream>(h);
        // A mode that is neither "set" nor "current" counts from the end. A target before the
        // start is refused and leaves the position alone; one past the end is accepted, and read
        // and write both cope with it.
        const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? s.position : int64_t(s.bytes.size());
        if (base + offset < 0)
            return V3_INVALID_ARG;
        s.position = base + offset;
        if (result != nullptr)
            *result = s.position;
        return V3_OK;
    }

    static v3_result V3_API tell(void* h, int64_t* position)
    {
        *position = self<MemoryStream>(h).position;
        return V3_OK;
    }
};
const MemoryStream::Table MemoryStream::kTable = {unknownTable<MemoryStream>(), {read, write, seek, tell}};

// Parameter changes of one process call, in both directions.
struct ParameterQueue : Pinned {
    using Table = v3_param_value_queue_cpp;
    static const uint8_t* iid() { return v3_param_value_queue_iid; }
    static const Table kTable;

    uint32_t references = 1;
    v3_param_id id = 0;
    // Pairs of a frame offset within the block and a normalised value, in the order in which they
    // were added. Nothing sorts them, so a test has to add them by rising offset.
    std::vector<std::pair<int32_t, double>> points;
    Handle<ParameterQueue> handle{&kTable, this};

    static v3_param_id V3_API getId(void* h) { return self<ParameterQueue>(h).id; }
    static int32_t V3_API getPointCount(void* h) { return static_cast<int32_t>(self<ParameterQueue>(h).points.size()); }

    static v3_result V3_API getPoint(void* h, int32_t index, int32_t* offset, double* value)
    {
        const ParameterQueue& q = self<ParameterQueue>(h);
        if (index < 0 || index >= static_cast<int32_t>(q.points.size()))
            return V3_INVALID_ARG;
        *offset = q.points[static_cast<size_t>(index)].first;
        *value = q.points[static_cast<size_t>(index)].second;
        return V3_OK;
    }

    static v3_result V3_API addPoint(void* h, int32_t offset, double value, int32_t* index)
    {
        ParameterQueue& q = self<ParameterQueue>(h);
        // Several points at the same offset stay separate entries. The flush test uses that to
        // check that the later of two values wins.
        q.points.emplace_back(offset, value);
        *index = static_cast<int32_t>(q.points.size()) - 1;
        return V3_OK;
    }
};
const ParameterQueue::Table ParameterQueue::kTable = {unknownTable<ParameterQueue>(),
                                                      {getId, getPointCount, getPoint, addPoint}};

struct ParameterChanges : Pinned {
    using Table = v3_param_changes_cpp;
    static const uint8_t* iid() { return v3_param_changes_iid; }
    static const Table kTable;

    uint32_t references = 1;
    // Held by pointer because the plugin keeps addresses inside a queue while more queues are
    // added. Growing the vector moves the pointers but leaves the queues where they are.
    std::vector<std::unique_ptr<ParameterQueue>> queues;
    Handle<ParameterChanges> handle{&kTable, this};

    v3_param_changes** changes() { return reinterpret_cast<v3_param_changes**>(&handle); }

    // Returns the queue of a parameter and makes it when there is none yet, so a parameter never
    // has two queues in one block. The tests fill input changes through it, and the plugin reaches
    // it through addData.
    ParameterQueue& queueFor(v3_param_id id, int32_t* index = nullptr)
    {
        auto found = std::find_if(queues.begin(), queues.end(), [id](const auto& q) { return q->id == id; });
        if (found == queues.end()) {
            queues.push_back(std::make_unique<ParameterQueue>());
            queues.back()->id = id;
            // push_back may move the vector's storage, which leaves the earlier iterator useless,
            // so it is taken anew. The index below is worked out from it.
            found = queues.end() - 1;
        }
        if (index != nullptr)
            *index = static_cast<int32_t>(found - queues.begin());
        return **found;
    }

    static int32_t V3_API getCount(void* h) { return static_cast<int32_t>(self<ParameterChanges>(h).queues.size()); }

    static v3_param_value_queue** V3_API getData(void* h, int32_t index)
    {
        ParameterChanges& c = self<ParameterChanges>(h);
        if (index < 0 || index >= static_cast<int32_t>(c.queues.size()))
            return nullptr;
        return reinterpret_cast<v3_param_value_queue**>(&c.queues[static_cast<size_t>(index)]->handle);
    }

    static v3_param_value_queue** V3_API addData(void* h, v3_param_id* id, int32_t* index)
    {
        // Asking twice for the same parameter gives the same queue and index, and the plugin's
        // points then collect in one place.
        return reinterpret_cast<v3_param_value_queue**>(&self<ParameterChanges>(h).queueFor(*id, index).handle);
    }
};
const ParameterChanges::Table ParameterChanges::kTable = {unknownTable<ParameterChanges>(),
                                                          {getCount, getData, addData}};

// The notes a host hands the plugin with one block.
struct EventList : Pinned {
    using Table = v3_event_list_cpp;
    static const uint8_t* iid() { return v3_event_list_iid; }
    static const Table kTable;

    uint32_t references = 1;
    std::vector<v3_event> events;
    Handle<EventList> handle{&kTable, this};

    v3_event_list** list() { return reinterpret_cast<v3_event_list**>(&handle); }

    static uint32_t V3_API getCount(void* h) { return static_cast<uint32_t>(self<EventList>(h).events.size()); }

    static v3_result V3_API getEvent(void* h, int32_t index, v3_event* out)
    {
        const EventList& list = self<EventList>(h);
        if (index < 0 || index >= static_cast<int32_t>(list.events.size()))
            return V3_INVALID_ARG;
        *out = list.events[static_cast<size_t>(index)];
        return V3_OK;
    }

    static v3_result V3_API addEvent(void* h, v3_event* event)
    {
        // Stored as a copy, so the plugin may build the event in a local variable.
        self<EventList>(h).events.push_back(*event);
        return V3_OK;
    }
};
const EventList::Table EventList::kTable = {unknownTable<EventList>(), {getCount, getEvent, addEvent}};

// The host's side of the edit controller: what the plugin tells the host about its parameters and its project.
struct ComponentHandler : Pinned {
    // The plugin can ask for two interfaces here, and each needs a table of its own because the
    // functions after the first three differ. Both faces lead back to this one object and share
    // one reference count.
    struct Table : v3_funknown {
        v3_component_handler handler;
    };
    struct Table2 : v3_funknown {
        v3_component_handler2 handler2;
    };
    static const Table kTable;
    static const Table2 kTable2;

    uint32_t references = 1;
    int restarts = 0;
    int dirtyMarks = 0;
    std::vector<std::pair<v3_param_id, double>> edits;
    // Plays the part of Handle for an object with two tables, which is why the table pointer has
    // no type. It must stay the first member, as the plugin reads it from the face's address.
    struct Face {
        const void* table;
        ComponentHandler* object;
    };
    Face face{&kTable, this};
    Face face2{&kTable2, this};

    v3_component_handler** handler() { return reinterpret_cast<v3_component_handler**>(&face); }

    static ComponentHandler& of(void* h) { return *static_cast<Face*>(h)->object; }

    // The shared template knows one interface for each object, so this class answers for itself.
    // The base interface is always answered with `face`, whichever face was asked, so that the
    // plugin sees one identity for the object.
    static v3_result V3_API queryInterface(void* h, const v3_tuid iid, void** out)
    {
        ComponentHandler& self = of(h);
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_component_handler_iid))
            *out = &self.face;
        else if (v3_tuid_match(iid, v3_component_handler2_iid))
            *out = &self.face2;
        else {
            *out = nullptr;
            return V3_NO_INTERFACE;
        }
        ++self.references;
        return V3_OK;
    }
    static uint32_t V3_API addReference(void* h) { return ++of(h).references; }
    static uint32_t V3_API release(void* h) { return --of(h).references; }

    static v3_result V3_API beginEdit(void*, v3_param_id) { return V3_OK; }
    static v3_result V3_API performEdit(void* h, v3_param_id id, double value)
    {
        // Keeps the edits in the order in which they came, so the last entry for an id is the
        // value the host would be left with.
        of(h).edits.emplace_back(id, value);
        return V3_OK;
    }
    static v3_result V3_API endEdit(void*, v3_param_id) { return V3_OK; }
    static v3_result V3_API restartComponent(void* h, int32_t flags)
    {
        // The flags are bits, so others may be set along with this one. Restarts for other reasons
        // are accepted without being counted.
        if (flags & V3_RESTART_PARAM_VALUES_CHANGED)
            ++of(h).restarts;
        return V3_OK;
    }
    static v3_result V3_API setDirty(void* h, v3_bool state)
    {
        // Counts the calls that set the mark; a call that clears it is accepted and leaves the
        // number as it was.
        if (state)
            ++of(h).dirtyMarks;
        return V3_OK;
    }
    static v3_result V3_API requestOpenEditor(void*, const char*) { return V3_NOT_IMPLEMENTED; }
    static v3_result V3_API groupEdit(void*) { return V3_NOT_IMPLEMENTED; }
};
const ComponentHandler::Table ComponentHandler::kTable = {
    {ComponentHandler::queryInterface, ComponentHandler::addReference, ComponentHandler::release},
    {ComponentHandler::beginEdit, ComponentHandler::performEdit, ComponentHandler::endEdit,
     ComponentHandler::restartComponent}};
// Filled by position. groupEdit stands in both of the last slots because starting and finishing a
// group have the same signature and both are declined here.
const ComponentHandler::Table2 ComponentHandler::kTable2 = {
    {ComponentHandler::queryInterface, ComponentHandler::addReference, ComponentHandler::release},
    {ComponentHandler::setDirty, ComponentHandler::requestOpenEditor, ComponentHandler::groupEdit,
     ComponentHandler::groupEdit}};

// Brings a component to processing, as a host does before its first block, and back.
void startProcessing(v3_component** component, v3_audio_processor** processor, int32_t maxFrames, bool notesIn = false)
{
    // setup_processing has to come while the component is inactive, hence first, and starting to
    // process comes last. No later block may be longer than maxFrames. The rate of 48000 is what
    // the frame numbers in these tests rest on: one quarter note at 120 BPM is 24000 frames.
    v3_process_setup setup = {V3_REALTIME, V3_SAMPLE_32, maxFrames, 48000.0};
    EXPECT_EQ(v3_cpp_obj(processor)->setup_processing(processor, &setup), V3_OK);
    EXPECT_EQ(v3_cpp_obj(component)->activate_bus(component, V3_AUDIO, V3_OUTPUT, 0, 1), V3_OK);
    if (notesIn) {
        EXPECT_EQ(v3_cpp_obj(component)->activate_bus(component, V3_EVENT, V3_INPUT, 0, 1), V3_OK);
    }
    EXPECT_EQ(v3_cpp_obj(component)->set_active(component, 1), V3_OK);
    EXPECT_EQ(v3_cpp_obj(processor)->set_processing(processor, 1), V3_OK);
}

void stopProcessing(v3_component** component, v3_audio_processor** processor)
{
    // The reverse of starting: processing ends before the component is made inactive.
    EXPECT_EQ(v3_cpp_obj(processor)->set_processing(processor, 0), V3_OK);
    EXPECT_EQ(v3_cpp_obj(component)->set_active(component, 0), V3_OK);
}

// One block of `frames` into the two channels, with the parameter changes and the notes at its start.
void processOnce(v3_audio_processor** processor, int32_t frames, ParameterChanges& input, EventList* notes,
                 std::vector<float>& left, std::vector<float>& right)
{
    // The pointers, the bus and the output changes live on this stack frame, which is enough
    // because the plugin needs them during the call alone. Both vectors must hold at least
    // `frames` samples; that is up to the caller.
    float* channels[2] = {left.data(), right.data()};
    v3_audio_bus_buffers outputs{};
    outputs.num_channels = 2;
    outputs.channel_buffers_32 = channels;
    ParameterChanges output;
    // Zeroed so that whatever is not set below is absent: no input buses, no output events and no
    // transport. MidiSession fills its own structure because it needs the last two.
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = frames;
    data.num_output_buses = 1;
    data.outputs = &outputs;
    data.input_params = input.changes();
    data.output_params = output.changes();
    data.input_events = notes != nullptr ? notes->list() : nullptr;
    EXPECT_EQ(v3_cpp_obj(processor)->process(processor, &data), V3_OK);
}

// One plugin instance as a host holds it: the component and its edit controller, both initialized.
struct PluginInstance : Pinned {
    v3_component** component = nullptr;
    v3_edit_controller** controller = nullptr;
    // Set after each successful initialize, apart from the pointers, because create can stop
    // halfway. The destructor then terminates just what was initialized, yet releases whatever
    // pointer it was given.
    bool componentReady = false;
    bool controllerReady = false;

    // The ASSERT macros leave this function and not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE to stop there too.
    void create(v3_plugin_factory** factory, HostApplication& host)
    {
        v3_class_info info;
        ASSERT_EQ(v3_cpp_obj(factory)->get_class_info(factory, 0, &info), V3_OK);
        ASSERT_EQ(v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid,
                                                       reinterpret_cast<void**>(&component)),
                  V3_OK);
        ASSERT_NE(component, nullptr);
        ASSERT_EQ(v3_cpp_obj_initialize(component, host.context()), V3_OK);
        componentReady = true;

        // A single-component plugin hands out its controller itself; otherwise the factory makes it.
        if (v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller) != V3_OK) {
            v3_tuid controllerClass;
            ASSERT_EQ(v3_cpp_obj(component)->get_controller_class_id(component, controllerClass), V3_OK);
            ASSERT_EQ(v3_cpp_obj(factory)->create_instance(factory, controllerClass, v3_edit_controller_iid,
                                                           reinterpret_cast<void**>(&controller)),
                      V3_OK);
        }
        ASSERT_NE(controller, nullptr);
        ASSERT_EQ(v3_cpp_obj_initialize(controller, host.context()), V3_OK);
        controllerReady = true;
    }

    ~PluginInstance()
    {
        // Both halves are terminated before either is released, each while its pointer is still
        // held.
        if (controllerReady) {
            EXPECT_EQ(v3_cpp_obj_terminate(controller), V3_OK);
        }
        if (componentReady) {
            EXPECT_EQ(v3_cpp_obj_terminate(component), V3_OK);
        }
        // The controller goes first: a component whose controller is still referenced lives on until the factory goes.
        if (controller != nullptr)
            v3_cpp_obj_unref(controller);
        if (component != nullptr)
            v3_cpp_obj_unref(component);
    }

    // Takes a position in the host's list and not an id. The wrapper's parameters come first in
    // that list, so the plugin's own start at firstOwnParameter.
    v3_param_info parameterInfo(int32_t index) const
    {
        v3_param_info info;
        EXPECT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, index, &info), V3_OK) << index;
        return info;
    }

    // Asks the controller, so this is the value that a host would show, whether it came from an
    // edit, a processed block or a restored state.
    double normalised(v3_param_id id) const { return v3_cpp_obj(controller)->get_parameter_normalised(controller, id); }

    // One short block with the given changes at its start, between activation and deactivation. A block of
    // no frames is how hosts flush parameter edits while the transport is stopped.
    void processBlock(ParameterChanges& input, int32_t frames = 64)
    {
        // The query adds a reference, given back at the end. Since each call activates and
        // deactivates the component, nothing that must sound from one block to the next can be
        // tested through this; such tests keep a processor of their own.
        v3_audio_processor** processor = nullptr;
        ASSERT_EQ(v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor), V3_OK);
        constexpr int32_t kFrames = 64;
        startProcessing(component, processor, kFrames);
        std::vector<float> left(kFrames), right(kFrames);
        // `frames` may be less than kFrames, down to none, but not more: the buffers and the
        // announced maximum are both 64.
        processOnce(processor, frames, input, nullptr, left, right);
        stopProcessing(component, processor);
        v3_cpp_obj_unref(processor);
    }
};

class Vst3Module : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = openModule(KORVANE_VST3_MODULE);
        ASSERT_NE(library, nullptr) << moduleError();
        // Looked up and checked before the module is entered, so that `entered` can be true only
        // when there is an exit function for TearDown to call.
        moduleExit = reinterpret_cast<bool (*)()>(moduleSymbol(library, kModuleExit));
        auto getFactory = reinterpret_cast<const void* (*)()>(moduleSymbol(library, "GetPluginFactory"));
        ASSERT_NE(moduleExit, nullptr);
        ASSERT_NE(getFactory, nullptr);
        ASSERT_TRUE(enterModule(library));
        entered = true;
        // Asked for after the module has been entered. The factory comes with a reference that
        // TearDown gives back; the const is cast away because the interface calls need a plain
        // pointer.
        factory = static_cast<v3_plugin_factory**>(const_cast<void*>(getFactory()));
        ASSERT_NE(factory, nullptr);
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, so each step checks that its counterpart
        // took place. The order matters: the factory's code lies in the module, so it is released
        // before the exit call, and the library is closed last.
        if (factory != nullptr)
            v3_cpp_obj_unref(factory);
        if (entered) {
            EXPECT_TRUE(moduleExit());
        }
        if (library != nullptr) {
            EXPECT_EQ(closeModule(library), 0);
        }
        // One reference is the fixture's own. The check comes after everything of the plugin has
        // been let go, and it reads our memory alone, so the closed library does not matter.
        EXPECT_EQ(host.references, 1u) << "the plugin kept references to the host context";
    }

    // The first ids belong to the wrapper: the program parameter, then one hidden parameter for each MIDI
    // controller of each channel (the 128 controllers plus channel pressure and pitch bend), which hosts map
    // incoming controllers to. The wrapper's MIDI mapping names the last of those.
    v3_param_id firstOwnParameter(const PluginInstance& plugin)
    {
        v3_midi_mapping** mapping = nullptr;
        // On failure the function returns 0, which cannot be the right answer because the program
        // parameter has id 0. That is why tests assert that the result is above 0 before they
        // count from it.
        EXPECT_EQ(v3_cpp_obj_query_interface(plugin.controller, v3_midi_mapping_iid, &mapping), V3_OK);
        if (mapping == nullptr)
            return 0;
        constexpr int16_t kChannels = 16, kControllers = 130;
        v3_param_id first = 0, last = 0;
        EXPECT_EQ(v3_cpp_obj(mapping)->get_midi_controller_assignment(mapping, 0, 0, 0, &first), V3_OK);
        EXPECT_EQ(
            v3_cpp_obj(mapping)->get_midi_controller_assignment(mapping, 0, kChannels - 1, kControllers - 1, &last),
            V3_OK);
        v3_cpp_obj_unref(mapping);
        EXPECT_EQ(first, 1u) << "only the program parameter comes before the MIDI controllers";
        // 16 channels of 130 controllers make 2080 parameters. With the first at id 1 the last is
        // at 2080, so the plugin's own parameters start at 2081.
        EXPECT_EQ(last - first + 1, static_cast<v3_param_id>(kChannels * kControllers));
        return last + 1;
    }

    void* library = nullptr;
    bool entered = false;
    bool (*moduleExit)() = nullptr;
    v3_plugin_factory** factory = nullptr;
    HostApplication host;
};

TEST_F(Vst3Module, FactoryDescribesOneInstrumentClass)
{
    v3_factory_info factoryInfo;
    ASSERT_EQ(v3_cpp_obj(factory)->get_factory_info(factory, &factoryInfo), V3_OK);
    EXPECT_STREQ(factoryInfo.vendor, "Korvane");
    ASSERT_EQ(v3_cpp_obj(factory)->num_classes(factory), 1);

    v3_class_info info;
    ASSERT_EQ(v3_cpp_obj(factory)->get_class_info(factory, 0, &info), V3_OK);
    EXPECT_STREQ(info.name, "Korvane Assistant");
    EXPECT_STREQ(info.category, "Audio Module Class");
    // Saved projects find the plugin by this id: the framework's words with our unique id "Krva".
    const uint32_t words[4] = {0x44504620 /* "DPF " */, 0x636c6173 /* "clas" */, 0x4b727661 /* "Krva" */, 0};
    // Compares all sixteen bytes as they lie in memory, so the order of the words counts as much
    // as their values.
    EXPECT_EQ(std::memcmp(info.class_id, words, sizeof(words)), 0);

    v3_plugin_factory_2** factory2 = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(factory, v3_plugin_factory_2_iid, &factory2), V3_OK);
    v3_class_info_2 info2;
    EXPECT_EQ(v3_cpp_obj(factory2)->get_class_info_2(factory2, 0, &info2), V3_OK);
    // The plugin has filled our own structure by then, so the interface can be let go before the
    // fields are compared.
    v3_cpp_obj_unref(factory2);
    EXPECT_STREQ(info2.name, "Korvane Assistant");
    EXPECT_STREQ(info2.category, "Audio Module Class");
    EXPECT_STREQ(info2.sub_categories, "Instrument|Synth");
    EXPECT_STREQ(info2.vendor, "Korvane");
    // This text and the UTF-16 one further down have to follow the plugin's version number.
    EXPECT_STREQ(info2.version, "0.1.2");

    v3_plugin_factory_3** factory3 = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(factory, v3_plugin_factory_3_iid, &factory3), V3_OK);
    v3_class_info_3 info3;
    EXPECT_EQ(v3_cpp_obj(factory3)->get_class_info_utf16(factory3, 0, &info3), V3_OK);
    v3_cpp_obj_unref(factory3);
    EXPECT_EQ(fromUtf16(info3.name), "Korvane Assistant");
    EXPECT_EQ(fromUtf16(info3.vendor), "Korvane");
    EXPECT_EQ(fromUtf16(info3.version), "0.1.2");
}

TEST_F(Vst3Module, InstrumentBuses)
{
    PluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(plugin.create(factory, host));
    v3_component** c = plugin.component;
    // No audio input, one stereo output and an event input are what a host expects of an
    // instrument.
    EXPECT_EQ(v3_cpp_obj(c)->get_bus_count(c, V3_AUDIO, V3_INPUT), 0);
    ASSERT_EQ(v3_cpp_obj(c)->get_bus_count(c, V3_AUDIO, V3_OUTPUT), 1);
    EXPECT_EQ(v3_cpp_obj(c)->get_bus_count(c, V3_EVENT, V3_INPUT), 1);
    EXPECT_EQ(v3_cpp_obj(c)->get_bus_count(c, V3_EVENT, V3_OUTPUT), 1);
    v3_bus_info bus;
    ASSERT_EQ(v3_cpp_obj(c)->get_bus_info(c, V3_AUDIO, V3_OUTPUT, 0, &bus), V3_OK);
    EXPECT_EQ(bus.channel_count, 2);
    // The MIDI out to the user's instrument.
    ASSERT_EQ(v3_cpp_obj(c)->get_bus_info(c, V3_EVENT, V3_OUTPUT, 0, &bus), V3_OK);
    // The bus is listed on a fresh instance, where sending MIDI is still switched off, so a host
    // can connect it before the user turns it on.
    EXPECT_EQ(bus.media_type, V3_EVENT);
    EXPECT_EQ(bus.direction, V3_OUTPUT);
    EXPECT_GE(bus.channel_count, 1);
}

TEST_F(Vst3Module, ParametersAsTheHostListsThem)
{
    PluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(plugin.create(factory, host));
    const v3_param_id firstOwn = firstOwnParameter(plugin);
    ASSERT_GT(firstOwn, 0u);
    ASSERT_EQ(v3_cpp_obj(plugin.controller)->get_parameter_count(plugin.controller),
              static_cast<int32_t>(firstOwn) + kOwnParameterCount);

    for (int32_t i = 0; i < static_cast<int32_t>(firstOwn); ++i) {
        const v3_param_info info = plugin.parameterInfo(i);
        // An ASSERT and not an EXPECT, so that a wrapper that shows its parameters gives one
        // failure and not some two thousand.
        ASSERT_NE(info.flags & V3_PARAM_IS_HIDDEN, 0) << "wrapper parameter " << i << " shown to the user";
    }

    const std::vector<korvane::testing::GoldenParameter> rows = korvane::testing::goldenParameters();
    ASSERT_EQ(rows.size(), static_cast<size_t>(kOwnParameterCount));
    for (int32_t i = 0; i < kOwnParameterCount; ++i) {
        const korvane::testing::GoldenParameter& row = rows[i];
        SCOPED_TRACE(row.name);
        // The wrapper gives an integer parameter one step per whole number and a continuous one none.
        const int32_t steps = row.integer ? static_cast<int32_t>(row.maximum - row.minimum) : 0;
        // For these parameters the place in the list and the id are the same number. The line
        // after next checks that, and it is why one variable serves for both calls.
        const v3_param_id id = firstOwn + static_cast<v3_param_id>(i);
        const v3_param_info info = plugin.parameterInfo(static_cast<int32_t>(id));
        EXPECT_EQ(info.param_id, id);
        EXPECT_EQ(fromUtf16(info.title), row.name);
        EXPECT_EQ(fromUtf16(info.units), row.unit);
        EXPECT_EQ(info.step_count, steps);
        // Maps the default onto 0 to 1. In a range of 30 to 240, for example, 120 becomes 90 /
        // 210, about 0.429. A row whose minimum equals its maximum would divide by zero, so the
        // table must not have one.
        const double def = (static_cast<double>(row.defaultValue) - row.minimum) / (row.maximum - row.minimum);
        EXPECT_NEAR(info.default_normalised_value, def, kTolerance);
        // Inputs are automatable and nothing else ("Silenciar" is not the host's bypass); outputs are read-only.
        EXPECT_EQ(info.flags, row.output ? V3_PARAM_READ_ONLY : V3_PARAM_CAN_AUTOMATE);
        EXPECT_NEAR(plugin.normalised(id), def, kTolerance) << "a fresh instance holds the default";
    }
}

TEST_F(Vst3Module, ProgramParameterListsAndLoadsTheIntentions)
{
    PluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(plugin.create(factory, host));
    const v3_param_id firstOwn = firstOwnParameter(plugin);
    ASSERT_GT(firstOwn, 0u);

    const v3_param_info program = plugin.parameterInfo(0);
    EXPECT_NE(program.flags & V3_PARAM_PROGRAM_CHANGE, 0);
    EXPECT_NE(program.flags & V3_PARAM_IS_LIST, 0);
    // Three steps lie between four values, so program i is at i / 3: 0, 1/3, 2/3 and 1.
    ASSERT_EQ(program.step_count, 3);
    const char* names[] = {"Sencilla", "Ritmica", "Suave", "Tensa"};
    for (int i = 0; i < 4; ++i) {
        v3_str_128 name;
        ASSERT_EQ(v3_cpp_obj(plugin.controller)->get_parameter_string_for_value(plugin.controller, 0, i / 3.0, name),
                  V3_OK);
        EXPECT_EQ(fromUtf16(name), names[i]);
    }

    // A program is one of the four intentions: choosing it sets `style`.
    const v3_param_id style = firstOwn + 7;
    // 2/3 chooses program 2, "Suave". Both values are read back with no block in between, so the
    // choice must reach `style` at once and not only when audio next runs.
    EXPECT_EQ(v3_cpp_obj(plugin.controller)->set_parameter_normalised(plugin.controller, 0, 2 / 3.0), V3_OK);
    EXPECT_NEAR(plugin.normalised(0), 2 / 3.0, kTolerance);
    EXPECT_NEAR(plugin.normalised(style), 2 / 3.0, kTolerance);
}

// A validator that chose a program after saving found the old choice still current after the restore: the
// program list parameter must come back with the state, and a program the plugin lacks must not be taken.
TEST_F(Vst3Module, StateRestoreBringsBackTheCurrentProgram)
{
    PluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(plugin.create(factory, host));
    const v3_param_id style = firstOwnParameter(plugin) + 7;
    ComponentHandler handler;
    ASSERT_EQ(v3_cpp_obj(plugin.controller)->set_component_handler(plugin.controller, handler.handler()), V3_OK);
    auto choose = [&](int program) {
        EXPECT_EQ(v3_cpp_obj(plugin.controller)->set_parameter_normalised(plugin.controller, 0, program / 3.0), V3_OK);
    };
    // A host gives the same bytes first to the component and then to the controller. Each reads
    // from the current position, so the stream is set back before both. The ASSERTs leave only
    // this lambda, hence the wrapping where it is called.
    auto restore = [&](MemoryStream& stream) {
        stream.position = 0;
        ASSERT_EQ(v3_cpp_obj(plugin.component)->set_state(plugin.component, stream.stream()), V3_OK);
        stream.position = 0;
        ASSERT_EQ(v3_cpp_obj(plugin.controller)->set_component_state(plugin.controller, stream.stream()), V3_OK);
    };

    // The pairs move the program up, down and to both ends of the list. In the last one the saved
    // and the chosen program are the same, and the host must still be told to read the parameters
    // again.
    struct Case {
        int saved;
        int chosenAfter;
    } cases[] = {{2, 3}, {0, 1}, {3, 0}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "saved " << c.saved << ", chosen after " << c.chosenAfter);
        choose(c.saved);
        MemoryStream saved;
        ASSERT_EQ(v3_cpp_obj(plugin.component)->get_state(plugin.component, saved.stream()), V3_OK);
        choose(c.chosenAfter);
        // The count runs on through all the cases, so each compares with its own start.
        const int restartsBefore = handler.restarts;
        ASSERT_NO_FATAL_FAILURE(restore(saved));
        EXPECT_NEAR(plugin.normalised(0), c.saved / 3.0, kTolerance);
        EXPECT_NEAR(plugin.normalised(style), c.saved / 3.0, kTolerance);
        // The host learns that it must read the parameters again.
        EXPECT_GT(handler.restarts, restartsBefore);
    }

    // A stranger's project naming a fifth program keeps the current one, inside the list.
    choose(1);
    const std::string chunk = std::string("__dpf_program__") + '\0' + "9" + '\0' + '\xfe';
    MemoryStream crafted;
    // Assigned from a std::string put together piece by piece: a single literal with zero bytes
    // inside would have been cut at the first of them. The program number 9 lies outside the list
    // of 0 to 3.
    crafted.bytes.assign(chunk.begin(), chunk.end());
    ASSERT_NO_FATAL_FAILURE(restore(crafted));
    EXPECT_NEAR(plugin.normalised(0), 1 / 3.0, kTolerance);
    EXPECT_NEAR(plugin.normalised(style), 1 / 3.0, kTolerance);

    // The handler is declared after the plugin, so it is destroyed first. It has to be taken away
    // here, or the plugin would still hold its address while being torn down. This also makes the
    // reference count below meaningful.
    EXPECT_EQ(v3_cpp_obj(plugin.controller)->set_component_handler(plugin.controller, nullptr), V3_OK);
    EXPECT_EQ(handler.references, 1u) << "the plugin kept references to the component handler";
}

// The wrapper once took the first own parameter for one of its MIDI controller parameters: it read 0 to the
// host and refused its edits, so the key was lost whenever a project was reopened.
TEST_F(Vst3Module, HostEditsOfTheFirstParameterSurviveSaveAndRestore)
{
    MemoryStream saved;
    // Both values are normalised by hand: key 7 of 0 to 11 is 7/11, about 0.636, and tempo 120 in
    // a range of 30 to 240 is 90/210, about 0.429.
    struct Edit {
        uint32_t index;
        double normalised;
    } edits[] = {{0, 7 / 11.0}, {10, (120 - 30) / 210.0}}; // key 7, tempo 120
    v3_param_id firstOwn = 0;
    {
        // Lives in its own block so that it is gone before the second instance is made. What the
        // second one holds afterwards can then have come only from the stream.
        PluginInstance plugin;
        ASSERT_NO_FATAL_FAILURE(plugin.create(factory, host));
        firstOwn = firstOwnParameter(plugin);
        ASSERT_GT(firstOwn, 0u);

        // The host tells the controller, then hands the same change to the processor at the next block.
        ParameterChanges changes;
        for (const Edit& edit : edits) {
            EXPECT_EQ(v3_cpp_obj(plugin.controller)
                          ->set_parameter_normalised(plugin.controller, firstOwn + edit.index, edit.normalised),
                      V3_OK)
                << "parameter " << edit.index;
            changes.queueFor(firstOwn + edit.index).points.emplace_back(0, edit.normalised);
        }
        ASSERT_NO_FATAL_FAILURE(plugin.processBlock(changes));
        // Checked after the block as well, because the processor might have handed its old values
        // back to the controller.
        for (const Edit& edit : edits)
            EXPECT_NEAR(plugin.normalised(firstOwn + edit.index), edit.normalised, kTolerance)
                << "parameter " << edit.index;

        ASSERT_EQ(v3_cpp_obj(plugin.component)->get_state(plugin.component, saved.stream()), V3_OK);
        ASSERT_FALSE(saved.bytes.empty());
    }

    PluginInstance restored;
    ASSERT_NO_FATAL_FAILURE(restored.create(factory, host));
    // If the ids had moved between instances, the comparisons below would look at other
    // parameters.
    ASSERT_EQ(firstOwnParameter(restored), firstOwn);
    saved.position = 0;
    ASSERT_EQ(v3_cpp_obj(restored.component)->set_state(restored.component, saved.stream()), V3_OK);
    saved.position = 0;
    ASSERT_EQ(v3_cpp_obj(restored.controller)->set_component_state(restored.controller, saved.stream()), V3_OK);
    for (const Edit& edit : edits)
        EXPECT_NEAR(restored.normalised(firstOwn + edit.index), edit.normalised, kTolerance)
            << "parameter " << edit.index;
    // Parameters nobody touched keep their defaults.
    EXPECT_NEAR(restored.normalised(firstOwn + 1), 1 / 3.0, kTolerance);
}

TEST_F(Vst3Module, EditsFlushedWithoutAudioReachThePlugin)
{
    PluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(plugin.create(factory, host));
    const v3_param_id firstOwn = firstOwnParameter(plugin);
    ParameterChanges changes;
    // Two points for the scale: the last one counts.
    changes.queueFor(firstOwn + 1).points.emplace_back(0, 1 / 3.0);
    changes.queueFor(firstOwn + 1).points.emplace_back(0, 2 / 3.0);
    changes.queueFor(firstOwn + 0).points.emplace_back(0, 4 / 11.0);
    ASSERT_NO_FATAL_FAILURE(plugin.processBlock(changes, 0));
    // The controller was never told of these edits directly, so what it reports must have come
    // through the processor, although the block had no frames.
    EXPECT_NEAR(plugin.normalised(firstOwn + 0), 4 / 11.0, kTolerance);
    EXPECT_NEAR(plugin.normalised(firstOwn + 1), 2 / 3.0, kTolerance);
}

// A project or preset comes from a stranger: whatever its "export" holds, restoring it never writes a file.
TEST_F(Vst3Module, RestoredStatesNeverWriteFiles)
{
    const korvane::test::TempDir scratch;
    const std::filesystem::path& folder = scratch.directory();
    const std::string victim = (folder / "victim.txt").string();
    const std::string absent = (folder / "new.mid").string();
    const std::string victimBytes = "the user's own file\n";
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a plugin gets to run.
    std::ofstream(victim, std::ios::binary) << victimBytes;

    using States = std::vector<std::pair<std::string, std::string>>;
    // After the header, each line is a note that starts with its beat, its length in beats, its
    // pitch and its velocity: "0 1 60 90" is pitch 60 on beat 0, one beat long.
    const std::string notes = "120 4 4 2\n0 1 60 90 0 0 0\n1 1 64 90 0 1 0\n";
    struct Case {
        const char* order;
        States states;
    };
    // The states are applied in the order given, so the export is tried before and after the
    // notes, with the other states filled and empty, twice in one chunk, and aimed at an existing
    // file as well as at one that is absent.
    const Case cases[] = {
        {"vst3 (by key)",
         {{"action", "start"},
          {"export", "0|" + victim},
          {"generate", "1"},
          {"locks", "0 "},
          {"notes", notes},
          {"source", ""}}},
        {"lv2 (by index)",
         {{"source", ""},
          {"notes", notes},
          {"locks", ""},
          {"generate", ""},
          {"export", "1|" + absent},
          {"action", ""}}},
        {"export first", {{"export", "0|" + absent}, {"generate", "1"}, {"notes", notes}, {"export", "2|" + victim}}},
        {"export last", {{"notes", notes}, {"generate", ""}, {"export", "0|" + victim}, {"export", "0|" + absent}}},
    };
    for (const Case& c : cases) {
        // The framework's chunk: strings ended by a zero byte, the program, the states in the order given,
        // then the end mark.
        std::string chunk = std::string("__dpf_program__") + '\0' + "0" + '\0' + "__dpf_state_begin__" + '\0';
        // The value's zero byte is written even when the value is empty. Without it the next key
        // would be read as this value and every later pair would slip by one.
        for (const auto& [key, value] : c.states)
            chunk += key + '\0' + value + '\0';
        chunk += std::string("__dpf_state_end__") + '\0' + '\xfe';

        PluginInstance plugin;
        ASSERT_NO_FATAL_FAILURE(plugin.create(factory, host));
        MemoryStream stream;
        stream.bytes.assign(chunk.begin(), chunk.end());
        ASSERT_EQ(v3_cpp_obj(plugin.component)->set_state(plugin.component, stream.stream()), V3_OK) << c.order;
        stream.position = 0;
        ASSERT_EQ(v3_cpp_obj(plugin.controller)->set_component_state(plugin.controller, stream.stream()), V3_OK);
        // Writing could happen later and on another thread, so the plugin gets 25 blocks with 20
        // ms between them, half a second in all, before the folder is looked at.
        for (int block = 0; block < 25; ++block) {
            ParameterChanges none;
            ASSERT_NO_FATAL_FAILURE(plugin.processBlock(none));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(victim, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), victimBytes) << c.order;
        EXPECT_FALSE(std::filesystem::exists(absent)) << c.order;
        // The victim must be the one entry left in the folder, so a file under an unexpected name,
        // such as a temporary one, is noticed too.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << c.order << ": a stray file";
    }
}

TEST_F(Vst3Module, NotesFromTheHostGiveSound)
{
    PluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(plugin.create(factory, host));
    v3_audio_processor** processor = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(plugin.component, v3_audio_processor_iid, &processor), V3_OK);
    constexpr int32_t kFrames = 256;
    // Stays active over all the blocks below, because the note has to be held from one to the
    // next.
    startProcessing(plugin.component, processor, kFrames, true);

    // The peak of one block, with the given notes at its start.
    auto block = [&](EventList& notes) {
        // Filled with ones and not zeros, so that a plugin that leaves the buffers alone fails the
        // silence check instead of passing it.
        std::vector<float> left(kFrames, 1.0f), right(kFrames, 1.0f);
        ParameterChanges input;
        processOnce(processor, kFrames, input, &notes, left, right);
        float peak = 0.0f;
        for (float sample : left) {
            // Needed apart from the peak: comparing with NaN is false, so std::max would keep the
            // old peak and the bad sample would go unseen.
            EXPECT_TRUE(std::isfinite(sample));
            peak = std::max(peak, std::fabs(sample));
        }
        return peak;
    };
    EventList none;
    EXPECT_EQ(block(none), 0.0f) << "silence before any note";
    EventList noteOn;
    v3_event event{};
    event.type = V3_EVENT_NOTE_ON;
    event.note_on.pitch = 60;
    event.note_on.velocity = 0.8f;
    // An id of -1 says that the host gives none, so the note goes by its channel and pitch. The
    // zeroed fields put it on channel 0 at the first frame.
    event.note_on.note_id = -1;
    noteOn.events.push_back(event);
    float peak = block(noteOn);
    // Eight more blocks make 2304 frames with the first, or 48 ms, so a sound with a slow start
    // has time to pass the threshold.
    for (int i = 0; i < 8; ++i)
        peak = std::max(peak, block(none));
    EXPECT_GT(peak, 0.001f) << "a held note sounds";

    stopProcessing(plugin.component, processor);
    v3_cpp_obj_unref(processor);
}

// ---- MIDI out and following the host's transport ----

// An idea of two notes at 120 BPM: 60 on beat 0, then 64 on channel 2 on beat 1, each one beat long.
const char* const kTwoNoteIdea = "120 4 4 2\n0 1 60 90 0 0 0\n1 1 64 70 1 1 0\n";

struct OutNote {
    uint64_t frame; // from the first block
    bool on;
    int32_t channel;
    int32_t pitch;
    float velocity;
};

v3_process_context transportAt(double quarters, bool musical, int32_t numerator = 4, int32_t denominator = 4)
{
    v3_process_context context{};
    // Playing and tempo are always marked valid, position and signature only when `musical` is
    // set. The fields below are filled in either way, so a plugin that used them without looking
    // at the flags would be found out.
    context.state = V3_PROCESS_CTX_PLAYING | V3_PROCESS_CTX_TEMPO_VALID;
    if (musical)
        context.state |= V3_PROCESS_CTX_PROJECT_TIME_VALID | V3_PROCESS_CTX_TIME_SIG_VALID;
    context.sample_rate = 48000.0;
    context.bpm = 120.0;
    context.time_sig_numerator = numerator;
    context.time_sig_denom = denominator;
    context.project_time_quarters = quarters;
    // At 48000 frames a second and 120 BPM a quarter note is 24000 frames, so quarter 2.5 is frame
    // 60000.
    context.project_time_in_samples = static_cast<int64_t>(quarters * 24000.0);
    return context;
}

// One plugin instance processing with notes in and out, its idea restored through the "notes" state, the
// MIDI it sends kept with frames counted from its first block.
struct MidiSession {
    PluginInstance plugin;
    v3_audio_processor** processor = nullptr;
    v3_param_id firstOwn = 0;
    int32_t maxFrames = 0;
    uint64_t now = 0;
    std::vector<OutNote> sent;
    ParameterChanges pending; // applied at the next block's start
    // The host's transport: none given, rolling from songStart quarters at frame rollOrigin, or stopped.
    enum class Transport { none, rolling, stopped } transport = Transport::none;
    bool musical = true;
    int32_t numerator = 4, denominator = 4; // the host's time signature
    double songStart = 0.0;
    uint64_t rollOrigin = 0;

    // Ties a place in the song to the frame reached so far. After roll(5.5), a block that starts
    // 12000 frames later is at quarter 6. Calling it again while rolling acts as a host jumping to
    // another place.
    void roll(double quarters)
    {
        transport = Transport::rolling;
        songStart = quarters;
        rollOrigin = now;
    }

    // `first` comes from another instance, made just to ask for it; the ids are the same in every
    // instance. The idea goes in through the component's state and the parameters follow through
    // set, so the controller is not restored here.
    void start(v3_plugin_factory** factory, HostApplication& host, v3_param_id first, int32_t frames)
    {
        ASSERT_NO_FATAL_FAILURE(plugin.create(factory, host));
        firstOwn = first;
        // Hosts give one-frame blocks within a larger maximum.
        maxFrames = std::max(frames, 64);
        std::string chunk = std::string("__dpf_program__") + '\0' + "0" + '\0' + "__dpf_state_begin__" + '\0';
        chunk += std::string("notes") + '\0' + kTwoNoteIdea + '\0';
        chunk += std::string("__dpf_state_end__") + '\0' + '\xfe';
        MemoryStream stream;
        stream.bytes.assign(chunk.begin(), chunk.end());
        ASSERT_EQ(v3_cpp_obj(plugin.component)->set_state(plugin.component, stream.stream()), V3_OK);
        ASSERT_EQ(v3_cpp_obj_query_interface(plugin.component, v3_audio_processor_iid, &processor), V3_OK);
        startProcessing(plugin.component, processor, maxFrames, true);
        EXPECT_EQ(v3_cpp_obj(plugin.component)->activate_bus(plugin.component, V3_EVENT, V3_OUTPUT, 0, 1), V3_OK);
    }

    // Runs before the members are destroyed, so the processor is stopped and released while the
    // component still exists. When start failed early there is no processor and nothing to stop.
    ~MidiSession()
    {
        if (processor != nullptr) {
            stopProcessing(plugin.component, processor);
            v3_cpp_obj_unref(processor);
        }
    }

    // index: the parameter's index in the plugin's own table.
    void set(uint32_t index, double value, double minimum = 0.0, double maximum = 1.0)
    {
        // Takes the value in the parameter's own units and normalises it: 120 between 30 and 240
        // is queued as 90/210. It has no effect until the next block, and later calls for the same
        // parameter add points behind the earlier ones.
        pending.queueFor(firstOwn + index).points.emplace_back(0, (value - minimum) / (maximum - minimum));
    }

    void block(int32_t frames, EventList* in = nullptr)
    {
        v3_process_context context =
            transportAt(songStart + static_cast<double>(now - rollOrigin) / 24000.0, musical, numerator, denominator);
        // Stopping takes away the playing flag alone; tempo and position are still given, so the
        // plugin has to go by the flag.
        if (transport == Transport::stopped)
            context.state &= ~static_cast<uint32_t>(V3_PROCESS_CTX_PLAYING);
        std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        float* channels[2] = {left.data(), right.data()};
        v3_audio_bus_buffers outputs{};
        outputs.num_channels = 2;
        outputs.channel_buffers_32 = channels;
        ParameterChanges reported;
        EventList out;
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.nframes = frames;
        data.num_output_buses = 1;
        data.outputs = &outputs;
        data.input_params = pending.changes();
        data.output_params = reported.changes();
        data.input_events = in != nullptr ? in->list() : nullptr;
        data.output_events = out.list();
        data.ctx = transport == Transport::none ? nullptr : &context;
        EXPECT_EQ(v3_cpp_obj(processor)->process(processor, &data), V3_OK);
        // The queues are needed until process returns. Clearing them afterwards keeps the same
        // edits from being applied again in the next block.
        pending.queues.clear();
        for (const v3_event& event : out.events) {
            EXPECT_GE(event.sample_offset, 0);
            EXPECT_LT(event.sample_offset, frames);
            // The offset counts from the start of the block and `now` from the start of the
            // session. Offset 17 in the second block of 256 is frame 273, which lets tests compare
            // frames across blocks of different sizes.
            const uint64_t frame = now + static_cast<uint64_t>(event.sample_offset);
            if (event.type == V3_EVENT_NOTE_ON)
                sent.push_back({frame, true, event.note_on.channel, event.note_on.pitch, event.note_on.velocity});
            else if (event.type == V3_EVENT_NOTE_OFF)
                sent.push_back({frame, false, event.note_off.channel, event.note_off.pitch, 0.0f});
        }
        now += static_cast<uint64_t>(frames);
    }

    // Blocks until the first note goes out (the worker builds the proposals meanwhile); false on timeout.
    bool untilFirstNote(int32_t frames)
    {
        // Wall-clock time and not frames, because the proposals are built by a thread that does
        // not wait for audio. A large number of blocks can go by before it is ready.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sent.empty()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            block(frames);
            // Gives the worker time between blocks: 1 ms normally, but 50 microseconds for
            // one-frame blocks. There is no pause once a note has come.
            if (sent.empty())
                std::this_thread::sleep_for(std::chrono::microseconds(frames >= 64 ? 1000 : 50));
        }
        return true;
    }

    // Note-ons minus note-offs per (channel, pitch); only the unbalanced ones.
    std::map<std::pair<int32_t, int32_t>, int> open() const
    {
        std::map<std::pair<int32_t, int32_t>, int> balance;
        for (const OutNote& note : sent)
            balance[{note.channel, note.pitch}] += note.on ? 1 : -1;
        // erase returns the entry after the removed one, so the loop has no step of its own. A
        // negative balance stays in the map as well, so a note-off without its note-on is also
        // reported.
        for (auto it = balance.begin(); it != balance.end();)
            it = it->second == 0 ? balance.erase(it) : std::next(it);
        return balance;
    }
};

// Places in the plugin's own parameter table, counted from firstOwn. They must follow that table's
// order, as must the plain numbers used elsewhere for the style (7) and the recording switch (16).
constexpr uint32_t kPlay = 14, kBypass = 17, kVariation = 13, kTempo = 10, kMidiOut = 22, kFollow = 23;

// The frame, from the phrase's first, at which the phrase player reaches a beat at 120 BPM: it steps sample by
// sample and plays an event on the first sample at or past it.
uint64_t playerFrame(double beat)
{
    // 1/24000 of a beat for each sample.
    const double step = 120.0 / (60.0 * 48000.0);
    double position = 0.0;
    uint64_t frame = 0;
    // Adds up sample by sample instead of computing beat * 24000, because the rounding errors of
    // the sums can move the result by a frame and the test compares frames exactly.
    while (position < beat) {
        position += step;
        ++frame;
    }
    return frame;
}

TEST_F(Vst3Module, MidiOutCarriesThePhraseAtTheGuidesFrames)
{
    // The three sizes put events in different places. With 4096 frames the first note-off, around
    // frame 24000, falls about 3520 frames into the sixth block, while with one frame every event
    // has a block to itself.
    for (const int32_t frames : {1, 64, 4096}) {
        SCOPED_TRACE(frames);
        PluginInstance probe;
        ASSERT_NO_FATAL_FAILURE(probe.create(factory, host));
        const v3_param_id firstOwn = firstOwnParameter(probe);
        MidiSession session;
        ASSERT_NO_FATAL_FAILURE(session.start(factory, host, firstOwn, frames));
        session.set(kMidiOut, 1);
        session.set(kPlay, 1);
        session.set(kTempo, 120, 30, 240);
        ASSERT_TRUE(session.untilFirstNote(frames));
        // A new set starts the phrase at the first frame of the block that has it.
        const uint64_t origin = session.sent.front().frame;
        // The second note ends two beats in, near frame 48000, so 50000 frames take in all four
        // events.
        while (session.now < origin + 50000)
            session.block(frames);
        ASSERT_GE(session.sent.size(), 4u);
        // Where one note ends and the next begins on the same frame, the note-off must come first.
        // The state's velocities 90 and 70 go out as fractions of 127.
        const struct {
            uint64_t frame;
            bool on;
            int32_t channel;
            int32_t pitch;
            float velocity;
        } expected[] = {{0, true, 0, 60, 90 / 127.0f},
                        {playerFrame(1.0), false, 0, 60, 0},
                        {playerFrame(1.0), true, 1, 64, 70 / 127.0f},
                        {playerFrame(2.0), false, 1, 64, 0}};
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(session.sent[i].frame - origin, expected[i].frame);
            EXPECT_EQ(session.sent[i].on, expected[i].on);
            EXPECT_EQ(session.sent[i].channel, expected[i].channel);
            EXPECT_EQ(session.sent[i].pitch, expected[i].pitch);
            // Much finer than one MIDI velocity step, which is about 0.0079, so a velocity that is
            // off by one fails.
            EXPECT_NEAR(session.sent[i].velocity, expected[i].velocity, 1e-4);
        }
    }
}

TEST_F(Vst3Module, MidiInPassesThroughOnlyWhileMidiOutIsOn)
{
    PluginInstance probe;
    ASSERT_NO_FATAL_FAILURE(probe.create(factory, host));
    MidiSession session;
    ASSERT_NO_FATAL_FAILURE(session.start(factory, host, firstOwnParameter(probe), 256));
    auto notes = [](EventList& list, int32_t pitch) {
        v3_event on{};
        on.type = V3_EVENT_NOTE_ON;
        on.sample_offset = 17;
        on.note_on.channel = 3;
        on.note_on.pitch = static_cast<int16_t>(pitch);
        on.note_on.velocity = 0.5f;
        on.note_on.note_id = -1;
        v3_event off{};
        off.type = V3_EVENT_NOTE_OFF;
        off.sample_offset = 200;
        off.note_off.channel = 3;
        off.note_off.pitch = static_cast<int16_t>(pitch);
        off.note_off.note_id = -1;
        // Replaces the whole list with a note that starts and ends within one block, at frames 17
        // and 200, so nothing is left sounding for the next.
        list.events = {on, off};
    };
    EventList before;
    notes(before, 50);
    session.block(256, &before);
    EXPECT_TRUE(session.sent.empty()) << "MIDI out is off by default";
    // The switch goes in with the same block as the notes, so it has to be in force before they
    // are handled.
    session.set(kMidiOut, 1);
    EventList during;
    notes(during, 52);
    session.block(256, &during);
    ASSERT_EQ(session.sent.size(), 2u);
    EXPECT_EQ(session.sent[0].frame, 256u + 17u);
    EXPECT_TRUE(session.sent[0].on);
    EXPECT_EQ(session.sent[0].channel, 3);
    EXPECT_EQ(session.sent[0].pitch, 52);
    // 0.5 is not a MIDI velocity: times 127 it is 63.5. Either neighbour, 63/127 or 64/127, lies
    // within the tolerance.
    EXPECT_NEAR(session.sent[0].velocity, 0.5f, 1.0f / 127.0f);
    EXPECT_EQ(session.sent[1].frame, 256u + 200u);
    EXPECT_FALSE(session.sent[1].on);
}

// Whatever stops the phrase, every note-on that went out has its note-off.
TEST_F(Vst3Module, MidiOutLeavesNoNoteHanging)
{
    using Session = MidiSession;
    // One way of ending a sounding note. `following` says whether the host's transport starts the
    // phrase or the plugin's own play switch does, and `change` is run once while the note sounds.
    struct Case {
        const char* name;
        bool following;
        std::function<void(Session&)> change;
        bool newNotesMayFollow; // the phrase may start again afterwards
    };
    const Case cases[] = {
        {"ESCUCHAR off", false, [](Session& s) { s.set(kPlay, 0); }, false},
        {"a tab change", false, [](Session& s) { s.set(kVariation, 2, 0, 3); }, true},
        {"MIDI out off", false, [](Session& s) { s.set(kMidiOut, 0); }, false},
        {"bypass", false, [](Session& s) { s.set(kBypass, 1); }, false},
        {"deactivation", false,
         [](Session& s) {
             // Stopped and started again with no block in between. The note-off cannot go out
             // while the component is inactive, so it has to come with a block after the restart.
             stopProcessing(s.plugin.component, s.processor);
             startProcessing(s.plugin.component, s.processor, s.maxFrames, true);
         },
         false},
        {"following off", true, [](Session& s) { s.set(kFollow, 0); }, false},
        {"transport stops", true, [](Session& s) { s.transport = Session::Transport::stopped; }, false},
        {"the host jumps back", true, [](Session& s) { s.roll(0.75); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginInstance probe;
        ASSERT_NO_FATAL_FAILURE(probe.create(factory, host));
        Session session;
        ASSERT_NO_FATAL_FAILURE(session.start(factory, host, firstOwnParameter(probe), 256));
        session.set(kMidiOut, 1);
        session.set(kTempo, 120, 30, 240);
        session.set(c.following ? kFollow : kPlay, 1);
        if (c.following)
            session.roll(0.0);
        ASSERT_TRUE(session.untilFirstNote(256));
        // Less than a beat on: the first note is still sounding.
        for (int i = 0; i < 40; ++i)
            session.block(256);
        // Taken after 40 blocks, or 10240 frames, of a note that lasts 24000. An empty result
        // would make the checks below pass without testing anything, hence the assertion.
        const std::map<std::pair<int32_t, int32_t>, int> sounding = session.open();
        ASSERT_FALSE(sounding.empty()) << "nothing sounding before the change";
        // Events from this index on are those sent after the change.
        const size_t changedAt = session.sent.size();
        c.change(session);
        // Four blocks bring the total to 44, or 11264 frames, still far from the note's own end. A
        // note-off seen here was caused by the change.
        for (int i = 0; i < 4; ++i)
            session.block(256);
        // Each note sounding before the change gets its note-off first.
        for (const auto& [key, count] : sounding) {
            const auto first =
                std::find_if(session.sent.begin() + static_cast<std::ptrdiff_t>(changedAt), session.sent.end(),
                             [&](const OutNote& n) { return n.channel == key.first && n.pitch == key.second; });
            // Stops the test before the iterator is used. The first later event of that channel
            // and pitch must then be the note-off, since a new note-on before it would leave the
            // old note hanging.
            ASSERT_NE(first, session.sent.end()) << key.second << " never ended";
            EXPECT_FALSE(first->on) << key.second;
        }
        // Where the phrase may go on, a new note can rightly be open by now, so the full balance
        // is checked just for the cases that end in silence.
        if (!c.newNotesMayFollow) {
            EXPECT_TRUE(session.open().empty());
        }
    }
}

TEST_F(Vst3Module, FollowingTheHostPlaysOnItsBarsAndOnlyWithAPosition)
{
    // The idea: 60 on beats 0 to 1, 64 on beats 1 to 2. Songs roll from a given quarter note; each pass takes the
    // phrase rounded up to whole bars of the song's signature.
    const struct Case {
        const char* name;
        bool musical;
        int32_t numerator, denominator;
        double rollFrom;    // quarter notes
        int32_t pitches[3]; // the first three notes sent: on, off, on
        double at[3];       // quarter notes after the roll's start
    } cases[] = {
        // One 4/4 bar a pass: from bar 2, beat 2.5 the phrase's notes come from the next bar line.
        {"4/4", true, 4, 4, 5.5, {60, 60, 64}, {2.5, 3.5, 3.5}},
        // A 6/8 bar is three quarter notes: from 3.5 the phrase is at 0.5 and 64 starts half a quarter later.
        {"6/8", true, 6, 8, 3.5, {64, 64, 60}, {0.5, 1.5, 2.5}},
        // A 7/8 bar is three and a half: from 3 the phrase is past its notes until the bar line at 3.5.
        {"7/8", true, 7, 8, 3.0, {60, 60, 64}, {0.5, 1.5, 1.5}},
        {"without a position", false, 4, 4, 5.5, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginInstance probe;
        ASSERT_NO_FATAL_FAILURE(probe.create(factory, host));
        MidiSession session;
        ASSERT_NO_FATAL_FAILURE(session.start(factory, host, firstOwnParameter(probe), 512));
        session.set(kMidiOut, 1);
        session.set(kFollow, 1);
        session.musical = c.musical;
        session.numerator = c.numerator;
        session.denominator = c.denominator;
        // The worker builds the proposals meanwhile, with the transport stopped and ESCUCHAR off: silence.
        session.transport = MidiSession::Transport::stopped;
        // 150 blocks with at least 2 ms between them leave the worker 300 ms or more. The
        // proposals should be ready before the roll, since a phrase that was still missing then
        // would not play its first notes on time.
        for (int i = 0; i < 150; ++i) {
            session.block(512);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(session.sent.empty());
        session.roll(c.rollFrom);
        // Six quarter notes go by. The latest of the expected notes comes 3.5 quarters after the
        // roll's start, so there is room to spare.
        while (session.now < session.rollOrigin + 6 * 24000)
            session.block(512);
        if (!c.musical) {
            EXPECT_TRUE(session.sent.empty()) << "without a position the transport does not start the phrase";
            continue;
        }
        ASSERT_GE(session.sent.size(), 3u);
        const double rollStart = static_cast<double>(session.rollOrigin);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // The three events go on, off, on, so the middle one is the note-off.
            EXPECT_EQ(session.sent[i].on, i != 1);
            EXPECT_EQ(session.sent[i].pitch, c.pitches[i]);
            // Quarter notes after the start become frames: 2.5 of them are 60000. One frame of
            // difference is allowed for rounding in the song position.
            EXPECT_NEAR(static_cast<double>(session.sent[i].frame) - rollStart, c.at[i] * 24000.0, 1.0);
        }
    }
}

#ifndef _WIN32
// The window that a host gives the editor, with the run loop through which the editor gets its idle calls on
// the host's UI thread (here the test's own thread).
struct PlugFrame : Pinned {
    struct FrameTable : v3_funknown {
        v3_plugin_frame frame;
    };
    struct LoopTable : v3_funknown {
        v3_run_loop loop;
    };
    static const FrameTable kFrame;
    static const LoopTable kLoop;

    uint32_t references = 1;
    // The plugin's own pointers, kept without taking a reference, so each must be unregistered
    // before its handler goes away.
    std::vector<v3_timer_handler**> timers;
    // As in ComponentHandler, two interfaces need two tables, and both faces lead to this one
    // object and its single count. The table pointer must come first.
    struct Face {
        const void* table;
        PlugFrame* object;
    };
    Face face{&kFrame, this};
    Face loopFace{&kLoop, this};

    v3_plugin_frame** frame() { return reinterpret_cast<v3_plugin_frame**>(&face); }
    static PlugFrame& of(void* h) { return *static_cast<Face*>(h)->object; }

    // One turn of the host's run loop.
    void idle()
    {
        // Goes through a copy because a timer's callback may register or unregister timers, which
        // would change the vector during the loop.
        for (v3_timer_handler** timer : std::vector<v3_timer_handler**>(timers))
            v3_cpp_obj(timer)->on_timer(timer);
    }

    static v3_result V3_API queryInterface(void* h, const v3_tuid iid, void** out)
    {
        // The plugin is handed the frame and gets the run loop by asking for it here, which is how
        // it finds its timers.
        PlugFrame& self = of(h);
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_frame_iid))
            *out = &self.face;
        else if (v3_tuid_match(iid, v3_run_loop_iid))
            *out = &self.loopFace;
        else {
            *out = nullptr;
            return V3_NO_INTERFACE;
        }
        ++self.references;
        return V3_OK;
    }
    static uint32_t V3_API addReference(void* h) { return ++of(h).references; }
    static uint32_t V3_API release(void* h) { return --of(h).references; }
    static v3_result V3_API resizeView(void*, v3_plugin_view**, v3_view_rect*) { return V3_OK; }
    // Accepted and then not used: nothing here watches the file descriptors, so the editor does
    // its work from the timers alone.
    static v3_result V3_API registerEventHandler(void*, v3_event_handler**, int) { return V3_OK; }
    static v3_result V3_API unregisterEventHandler(void*, v3_event_handler**) { return V3_OK; }
    // The interval is ignored. Each registered timer is called once for every turn of idle.
    static v3_result V3_API registerTimer(void* h, v3_timer_handler** timer, uint64_t)
    {
        of(h).timers.push_back(timer);
        return V3_OK;
    }
    static v3_result V3_API unregisterTimer(void* h, v3_timer_handler** timer)
    {
        std::vector<v3_timer_handler**>& timers = of(h).timers;
        timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
        return V3_OK;
    }
};
const PlugFrame::FrameTable PlugFrame::kFrame = {
    {PlugFrame::queryInterface, PlugFrame::addReference, PlugFrame::release}, {PlugFrame::resizeView}};
const PlugFrame::LoopTable PlugFrame::kLoop = {{PlugFrame::queryInterface, PlugFrame::addReference, PlugFrame::release},
                                               {PlugFrame::registerEventHandler, PlugFrame::unregisterEventHandler,
                                                PlugFrame::registerTimer, PlugFrame::unregisterTimer}};

// A recording replaces the idea, which is what the host saves, without any call of the host's: with the editor
// open the plugin must tell the host through setDirty, and hand over the key, scale and tempo that the new
// idea set as edits, since hosts save their own copy of each parameter and read output changes for display
// only. Needs a display; run by the vst3_editor test under Xvfb.
TEST_F(Vst3Module, EditorTellsTheHostOfARecordedIdea)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 650, 0, 0, 0);
    XMapWindow(display, parent);
    // Waits until the server has handled the requests, so that the window exists before its number
    // is given to the plugin.
    XSync(display, False);

    PluginInstance plugin;
    ASSERT_NO_FATAL_FAILURE(plugin.create(factory, host));
    const v3_param_id firstOwn = firstOwnParameter(plugin);
    ComponentHandler handler;
    ASSERT_EQ(v3_cpp_obj(plugin.controller)->set_component_handler(plugin.controller, handler.handler()), V3_OK);

    v3_plugin_view** view = v3_cpp_obj(plugin.controller)->create_view(plugin.controller, "editor");
    ASSERT_NE(view, nullptr);
    PlugFrame frame;
    // Set before the view is attached, since on this platform the editor depends on the frame for
    // the run loop that drives it.
    ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, frame.frame()), V3_OK);
    // The window's number itself is passed in the pointer, not the address of a variable.
    ASSERT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(parent), "X11EmbedWindowID"), V3_OK);

    v3_audio_processor** processor = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(plugin.component, v3_audio_processor_iid, &processor), V3_OK);
    constexpr int32_t kFrames = 512;
    startProcessing(plugin.component, processor, kFrames, true);
    std::vector<float> left(kFrames), right(kFrames);
    // One block and one turn of the run loop, as a host's audio and UI threads take turns.
    auto block = [&](ParameterChanges& input, EventList* notes) {
        processOnce(processor, kFrames, input, notes, left, right);
        frame.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto noteEvent = [](bool on, int16_t pitch) {
        v3_event event{};
        event.type = on ? V3_EVENT_NOTE_ON : V3_EVENT_NOTE_OFF;
        if (on) {
            event.note_on.pitch = pitch;
            event.note_on.velocity = 0.8f;
            event.note_on.note_id = -1;
        } else {
            event.note_off.pitch = pitch;
            event.note_off.note_id = -1;
        }
        return event;
    };
    const v3_param_id record = firstOwn + 16;
    // Some blocks and idle turns before anything is recorded, at least 100 ms, so that the editor
    // and the worker have started up.
    for (int i = 0; i < 20; ++i) {
        ParameterChanges none;
        block(none, nullptr);
    }

    ParameterChanges recordOn;
    recordOn.queueFor(record).points.emplace_back(0, 1.0);
    block(recordOn, nullptr);
    // E, G and B, one after the other. Each is held for 21 blocks of 512 frames, or 224 ms, so the
    // recording gets three separate notes of real length.
    for (int16_t pitch : {64, 67, 71}) {
        EventList on, off;
        on.events.push_back(noteEvent(true, pitch));
        off.events.push_back(noteEvent(false, pitch));
        ParameterChanges none;
        block(none, &on);
        for (int i = 0; i < 20; ++i)
            block(none, nullptr);
        block(none, &off);
    }
    // Must still be zero here, or the mark awaited below could be one from before the recording
    // ended.
    EXPECT_EQ(handler.dirtyMarks, 0) << "the project changed before the recording ended";
    // Drops the edits sent so far, so those found later belong to the end of the recording.
    handler.edits.clear();

    ParameterChanges recordOff;
    recordOff.queueFor(record).points.emplace_back(0, 0.0);
    block(recordOff, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto edited = [&](v3_param_id id) {
        return std::any_of(handler.edits.begin(), handler.edits.end(), [id](const auto& e) { return e.first == id; });
    };
    // Waits for both signs, as the mark and the edit may come in different turns. After ten
    // seconds it gives up, and the checks below say which of them is missing.
    while ((handler.dirtyMarks == 0 || !edited(firstOwn + 0)) && std::chrono::steady_clock::now() < deadline) {
        ParameterChanges none;
        block(none, nullptr);
    }
    EXPECT_GT(handler.dirtyMarks, 0) << "the host was not told that the project changed";
    // The host's copy follows what the recording set (the key of E, G and B is not the default C), and every
    // edit carries the value that the plugin holds now.
    EXPECT_TRUE(edited(firstOwn + 0)) << "no host edit of the key";
    // Key, scale and tempo. The key must have been edited; the other two are looked at only if an
    // edit came, since the recording may leave them as they were.
    for (uint32_t index : {0u, 1u, 10u}) {
        const v3_param_id id = firstOwn + index;
        // Searches from the back, because when a parameter was edited more than once the host is
        // left with the last value.
        const auto last =
            std::find_if(handler.edits.rbegin(), handler.edits.rend(), [id](const auto& e) { return e.first == id; });
        if (last != handler.edits.rend()) {
            EXPECT_NEAR(last->second, plugin.normalised(id), kTolerance) << "parameter " << index;
        }
    }

    stopProcessing(plugin.component, processor);
    v3_cpp_obj_unref(processor);
    // The view is taken off the window and released while the frame, the handler and the window
    // still exist. The window is destroyed and the display closed after that.
    EXPECT_EQ(v3_cpp_obj(view)->removed(view), V3_OK);
    v3_cpp_obj_unref(view);
    EXPECT_EQ(v3_cpp_obj(plugin.controller)->set_component_handler(plugin.controller, nullptr), V3_OK);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
#endif

} // namespace
