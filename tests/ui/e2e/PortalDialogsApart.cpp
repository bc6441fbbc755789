// Two file dialogs open at once through the desktop portal, as two instances of the editor in one host have them:
// each must get its own answer. The portal answers every request at once from its answers file, the first request
// with the first line; the second dialog is then looked at first.
//
//   portal_dialogs_apart   (needs DISPLAY and a session bus whose portal answers "file:///first.mid" and then
//                           "file:///second.mid")

// The framework's dialogs, built as its own UI code builds them.
#include "DistrhoUtils.hpp"
#define DISTRHO_FILE_BROWSER_DIALOG_HPP_INCLUDED
#define FILE_BROWSER_DIALOG_NAMESPACE DISTRHO_NAMESPACE
#define FILE_BROWSER_DIALOG_DISTRHO_NAMESPACE
START_NAMESPACE_DISTRHO
#include "extra/FileBrowserDialogImpl.hpp"
END_NAMESPACE_DISTRHO
#include "extra/FileBrowserDialogImpl.cpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using namespace DISTRHO;

namespace {

std::string answerOf(FileBrowserHandle handle)
{
    for (int i = 0; i < 500; ++i) {
        if (fileBrowserIdle(handle)) {
            const char* const path = fileBrowserGetPath(handle);
            return path != nullptr ? path : "<cancelled>";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<no answer>";
}

} // namespace

int main()
{
    FileBrowserOptions options;
    options.startDir = "/";
    options.title = "first";
    const FileBrowserHandle first = fileBrowserCreate(false, 0, 1.0, options);
    options.title = "second";
    const FileBrowserHandle second = fileBrowserCreate(false, 0, 1.0, options);
    if (first == nullptr || second == nullptr) {
        std::fprintf(stderr, "no portal dialog\n");
        return 1;
    }
    // Both requests answered before either dialog is looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string secondAnswer = answerOf(second);
    const std::string firstAnswer = answerOf(first);
    fileBrowserClose(second);
    fileBrowserClose(first);
    std::printf("first: %s\nsecond: %s\n", firstAnswer.c_str(), secondAnswer.c_str());
    return firstAnswer == "file:///first.mid" && secondAnswer == "file:///second.mid" ? 0 : 1;
}
