// Opens the Windows bundle's editor in a window of its own, the way a host does, and keeps it open for a few
// seconds so that a screenshot can be taken:  EditorWindow MODULE SECONDS
// Run under Wine with a display; exits 0 once the editor was attached and shown.
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The host objects the plugin may ask for. They live for the whole run, so their references are not counted.
struct HostApplication {
    // The plugin sees each host object as a pointer to a pointer to a function table, so the table
    // must stay the first member.
    const v3_host_application_cpp* table;
};
// The table comes first for the same reason. The window behind it is what resizeView reaches when
// it casts self back to Frame.
struct Frame {
    const v3_plugin_frame_cpp* table;
    HWND window;
};

// Hands back the object itself without counting a reference, which matches the constant count of
// reference() below.
v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** out)
{
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid) ||
        v3_tuid_match(iid, v3_plugin_frame_iid)) {
        *out = self;
        return V3_OK;
    }
    *out = nullptr;
    return V3_NO_INTERFACE;
}
// Fills both the add and the release slot of the host tables. The objects are locals of main, so a
// release must not free them.
uint32_t V3_API reference(void*)
{
    return 1;
}
// Widens each ASCII character to 16 bits. The text has 21 characters, so the terminator lands at
// index 21, well inside the 128 units of the buffer.
v3_result V3_API hostName(void*, v3_str_128 name)
{
    const char* text = "Korvane editor window";
    int i = 0;
    for (; text[i] != '\0'; ++i)
        name[i] = static_cast<int16_t>(text[i]);
    name[i] = 0;
    return V3_OK;
}

// The messages the editor and its controller exchange, created by the host on request.
struct Message {
    // First member, because the plugin reads a Message pointer as a pointer to the table pointer.
    const v3_message_cpp* table;
    // A second interface inside the same allocation. Its address differs from the message's, so
    // owner is the way back from a list pointer to the maps.
    struct Attributes {
        const v3_attribute_list_cpp* table;
        Message* owner;
    } attributes;
    // Starts at 1: that reference belongs to whoever called createInstance.
    uint32_t references = 1;
    std::string id;
    std::map<std::string, int64_t> integers;
    std::map<std::string, double> reals;
    // Each stored text keeps its terminating zero, so an empty text is a vector of one element.
    std::map<std::string, std::vector<int16_t>> texts;
    std::map<std::string, std::vector<uint8_t>> blobs;
};

// Valid only for a pointer to the Message itself. The list functions receive the address of its
// attributes and must go through listOwner.
Message& messageOf(void* self)
{
    return *static_cast<Message*>(self);
}
Message& listOwner(void* self)
{
    return *static_cast<Message::Attributes*>(self)->owner;
}
uint32_t V3_API messageReference(void* self)
{
    return ++messageOf(self).references;
}
// Deletes the message, with its attribute list and all stored values, when the last reference
// goes. The count is copied first because the message cannot be read after the delete.
uint32_t V3_API messageRelease(void* self)
{
    Message& message = messageOf(self);
    const uint32_t left = --message.references;
    if (left == 0)
        delete &message;
    return left;
}
v3_result V3_API messageQuery(void* self, const v3_tuid iid, void** out)
{
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_message_iid)) {
        // The caller receives a reference of its own and has to release it.
        messageReference(self);
        *out = self;
        return V3_OK;
    }
    *out = nullptr;
    return V3_NO_INTERFACE;
}
// The list has no count of its own. A reference to it counts on the message, so holding the list
// keeps the whole message alive.
uint32_t V3_API listReference(void* self)
{
    return messageReference(&listOwner(self));
}
uint32_t V3_API listRelease(void* self)
{
    return messageRelease(&listOwner(self));
}
v3_result V3_API listQuery(void* self, const v3_tuid iid, void** out)
{
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_attribute_list_iid)) {
        listReference(self);
        *out = self;
        return V3_OK;
    }
    *out = nullptr;
    return V3_NO_INTERFACE;
}
// Shared by the integer and real getters. An unknown id leaves *out untouched and gives
// V3_INVALID_ARG.
template <typename Map, typename Value> v3_result find(const Map& map, const char* id, Value* out)
{
    const auto found = map.find(id);
    if (found == map.end())
        return V3_INVALID_ARG;
    *out = found->second;
    return V3_OK;
}
// The entries are matched to the attribute list interface by position: a setter and then a getter
// for integers, reals, texts and binary data. Moving one would make the plugin call the wrong
// function.
const v3_attribute_list_cpp kListTable = {
    {listQuery, listReference, listRelease},
    {[](void* self, const char* id, int64_t value) -> v3_result {
         listOwner(self).integers[id] = value;
         return V3_OK;
     },
     [](void* self, const char* id, int64_t* value) -> v3_result { return find(listOwner(self).integers, id, value); },
     [](void* self, const char* id, double value) -> v3_result {
         listOwner(self).reals[id] = value;
         return V3_OK;
     },
     [](void* self, const char* id, double* value) -> v3_result { return find(listOwner(self).reals, id, value); },
     [](void* self, const char* id, const int16_t* text) -> v3_result {
         std::vector<int16_t>& stored = listOwner(self).texts[id];
         // Setting an id again replaces its text instead of appending to it.
         stored.clear();
         for (; *text != 0; ++text)
             stored.push_back(*text);
         stored.push_back(0);
         return V3_OK;
     },
     [](void* self, const char* id, int16_t* text, uint32_t size) -> v3_result {
         const auto found = listOwner(self).texts.find(id);
         if (found == listOwner(self).texts.end() || size == 0)
             return V3_INVALID_ARG;
         const size_t count = std::min<size_t>(found->second.size(), size);
         std::memcpy(text, found->second.data(), count * sizeof(int16_t));
         text[count - 1] = 0;
         return V3_OK;
     },
     [](void* self, const char* id, const void* data, uint32_t size) -> v3_result {
         const auto* bytes = static_cast<const uint8_t*>(data);
         // The bytes are copied, so the sender's buffer may go away as soon as this returns.
         listOwner(self).blobs[id].assign(bytes, bytes + size);
         return V3_OK;
     },
     [](void* self, const char* id, const void** data, uint32_t* size) -> v3_result {
         // The getter lends a pointer into the stored vector. It holds until the same id is set
         // again or the message is deleted.
         const auto found = listOwner(self).blobs.find(id);
         if (found == listOwner(self).blobs.end())
             return V3_INVALID_ARG;
         *data = found->second.data();
         *size = static_cast<uint32_t>(found->second.size());
         return V3_OK;
     }}};
const v3_message_cpp kMessageTable = {{messageQuery, messageReference, messageRelease},
                                      {[](void* self) -> const char* { return messageOf(self).id.c_str(); },
                                       [](void* self, const char* id) { messageOf(self).id = id; },
                                       [](void* self) -> v3_attribute_list** {
                                           // The list is lent without a new reference, so a caller
                                           // that does not add one may use it only while the
                                           // message lives.
                                           return reinterpret_cast<v3_attribute_list**>(&messageOf(self).attributes);
                                       }}};

// Messages are the only objects this host creates. The requested interface id is ignored, and any
// other class gives a null *out.
v3_result V3_API createInstance(void*, v3_tuid classId, v3_tuid, void** out)
{
    if (v3_tuid_match(classId, v3_message_iid)) {
        auto* message = new Message();
        message->table = &kMessageTable;
        // The owner must be set before the plugin sees the list, since each list function starts
        // by following it.
        message->attributes = {&kListTable, message};
        *out = message;
        return V3_OK;
    }
    *out = nullptr;
    return V3_NO_INTERFACE;
}
// The plugin asks for a size of its drawing area. AdjustWindowRect adds the borders and the
// caption, so a request for 800x600 gives a larger window whose client area is 800x600. SWP_NOMOVE
// makes the 0, 0 position irrelevant.
v3_result V3_API resizeView(void* self, v3_plugin_view** view, v3_view_rect* rect)
{
    RECT outer = {0, 0, rect->right - rect->left, rect->bottom - rect->top};
    ::AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    ::SetWindowPos(static_cast<Frame*>(self)->window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER);
    // The view is told its size only after the window has it, and its answer becomes the result of
    // the request.
    return v3_cpp_obj(view)->on_size(view, rect);
}

const v3_host_application_cpp kHostTable = {{queryInterface, reference, reference}, {hostName, createInstance}};
const v3_plugin_frame_cpp kFrameTable = {{queryInterface, reference, reference}, {resizeView}};

int fail(const char* what)
{
    std::fprintf(stderr, "EditorWindow: %s\n", what);
    return 1;
}

} // namespace

// Follows a host's order: load, factory, component, controller, view, frame, attach. Each step
// needs the result of the one before, and the first failure ends the run with exit code 1 and a
// message on stderr.
int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: EditorWindow MODULE SECONDS");
    const HMODULE module = ::LoadLibraryA(argv[1]);
    if (module == nullptr)
        return fail("the module does not load");
    // Through void*: the entry points' types are not FARPROC's.
    const auto initDll = reinterpret_cast<bool (*)()>(reinterpret_cast<void*>(::GetProcAddress(module, "InitDll")));
    const auto getFactory = reinterpret_cast<v3_plugin_factory** (*)()>(
        reinterpret_cast<void*>(::GetProcAddress(module, "GetPluginFactory")));
    // InitDll runs only when both entry points exist, and before the factory is asked for.
    if (initDll == nullptr || getFactory == nullptr || !initDll())
        return fail("the module has no entry");
    v3_plugin_factory** factory = getFactory();
    v3_class_info info;
    // Only the class at index 0 is opened.
    if (factory == nullptr || v3_cpp_obj(factory)->get_class_info(factory, 0, &info) != V3_OK)
        return fail("no class");

    // Must outlive the component and the controller, which both receive it as their context.
    HostApplication host{&kHostTable};
    auto context = reinterpret_cast<v3_funknown**>(&host);
    v3_component** component = nullptr;
    if (v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid,
                                             reinterpret_cast<void**>(&component)) != V3_OK ||
        v3_cpp_obj_initialize(component, context) != V3_OK)
        return fail("no component");
    v3_edit_controller** controller = nullptr;
    // A component may be its own controller, so it is asked first. Otherwise it names the
    // controller's class and the factory creates that.
    if (v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller) != V3_OK) {
        v3_tuid controllerClass;
        if (v3_cpp_obj(component)->get_controller_class_id(component, controllerClass) != V3_OK ||
            v3_cpp_obj(factory)->create_instance(factory, controllerClass, v3_edit_controller_iid,
                                                 reinterpret_cast<void**>(&controller)) != V3_OK)
            return fail("no controller");
    }
    if (v3_cpp_obj_initialize(controller, context) != V3_OK)
        return fail("the controller does not initialize");
    v3_plugin_view** view = v3_cpp_obj(controller)->create_view(controller, "editor");
    if (view == nullptr)
        return fail("no editor view");
    if (v3_cpp_obj(view)->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_HWND) != V3_OK)
        return fail("the view takes no HWND");

    // Zeroed because the result of get_size is not checked: the rectangle stays defined even if
    // nothing is written.
    v3_view_rect size{};
    v3_cpp_obj(view)->get_size(view, &size);
    RECT outer = {0, 0, size.right - size.left, size.bottom - size.top};
    ::AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    // STATIC is a system class, so no class registration or window procedure is needed.
    // WS_CLIPCHILDREN keeps the window from painting over the editor, and without WS_VISIBLE it
    // stays hidden until ShowWindow.
    const HWND window =
        ::CreateWindowExA(0, "STATIC", "Korvane Assistant", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                          outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return fail("no window");
    Frame frame{&kFrameTable, window};
    // The framework asserts on a view without a frame.
    v3_cpp_obj(view)->set_frame(view, reinterpret_cast<v3_plugin_frame**>(&frame));
    if (v3_cpp_obj(view)->attached(view, window, V3_VIEW_PLATFORM_TYPE_HWND) != V3_OK)
        return fail("the view does not attach");
    ::ShowWindow(window, SW_SHOW);
    std::printf("editor %dx%d shown\n", int(size.right - size.left), int(size.bottom - size.top));
    // Output to a pipe is buffered; without the flush a waiting script would see the line only
    // after the window has closed.
    std::fflush(stdout);

    // An argument of 3 gives 3000 ms. Text that is not a number gives 0, and the window closes
    // without waiting.
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(std::atoi(argv[2]) * 1000);
    while (::GetTickCount() < end) {
        MSG message;
        // The editor's windows belong to this thread, so they paint and run their timers only
        // while messages are dispatched here. The queue is emptied, then the thread sleeps 10 ms
        // to avoid spinning.
        while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
        ::Sleep(10);
    }
    // The view must leave the window before the window is destroyed, and is released before its
    // controller is terminated.
    v3_cpp_obj(view)->removed(view);
    v3_cpp_obj_unref(view);
    ::DestroyWindow(window);
    v3_cpp_obj_terminate(controller);
    v3_cpp_obj_terminate(component);
    return 0;
}
