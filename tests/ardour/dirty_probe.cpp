// Preloaded into ardour7-lua, whose Lua cannot ask whether the session is modified: every request to mark it
// modified is logged with the function that made it, so a headless run can tell a plugin's own notification
// (Plugin::state_changed) from the parameter edits that its script makes.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace ARDOUR {
class Session {
public:
    void set_dirty();
};
} // namespace ARDOUR

void ARDOUR::Session::set_dirty()
{
    using Real = void (*)(ARDOUR::Session*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN6ARDOUR7Session9set_dirtyEv"));
    Dl_info info{};
    const char* caller = "?";
    if (dladdr(__builtin_return_address(0), &info) != 0 && info.dli_sname != nullptr)
        caller = info.dli_sname;
    if (const char* path = std::getenv("KORVANE_DIRTY_LOG")) {
        if (FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%s\n", caller);
            std::fclose(log);
        }
    }
    if (real != nullptr)
        real(this);
}
