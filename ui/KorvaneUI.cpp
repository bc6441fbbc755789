#include "KorvaneUI.hpp"

#include "engine/UserError.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Process.hpp"
#include "protocol/EditorLink.hpp"
#include "ui/DragFile.hpp"
#include "ui/FileDialogs.hpp"
#include "ui/PageDrawing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

START_NAMESPACE_DISTRHO

using korvane::EditorEffect;

namespace {

// The user's music folder, as the desktop names it in $XDG_CONFIG_HOME/user-dirs.dirs, else home.
std::string userMusicFolder()
{
    const char* const home = std::getenv("HOME");
    const char* const configHome = std::getenv("XDG_CONFIG_HOME");
    if (home == nullptr)
        return {};
    const std::string config =
        configHome != nullptr && configHome[0] == '/' ? std::string(configHome) : std::string(home) + "/.config";
    std::vector<uint8_t> userDirs;
    if (korvane::files::readFile(config + "/user-dirs.dirs", 64 * 1024, userDirs) != korvane::files::ReadOutcome::read)
        userDirs.clear();
    return korvane::musicFolder(std::string_view(reinterpret_cast<const char*>(userDirs.data()), userDirs.size()), home,
                                [](const std::string& path) { return korvane::files::isDirectory(path); });
}

} // namespace

KorvaneUI::KorvaneUI() : UI(DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT, false)
{
    loadSharedResources();
    model.dialogFolder = userMusicFolder();
    const double scaleFactor = getScaleFactor();
    setGeometryConstraints(static_cast<uint>(korvane::kMinimumWindowWidth * scaleFactor),
                           static_cast<uint>(korvane::kMinimumWindowHeight * scaleFactor), true, false, false);
}

KorvaneUI::~KorvaneUI() {}

float KorvaneUI::pointerX(double x) const
{
    return korvane::designX(x, getWindow().getWidth());
}

float KorvaneUI::pointerY(double y) const
{
    return korvane::designY(y, getWindow().getHeight());
}

bool KorvaneUI::onMouse(const MouseEvent& event)
{
    const float x = pointerX(event.pos.getX());
    const float y = pointerY(event.pos.getY());
    using korvane::PointerReceiver;
    if (event.press) {
        if (korvane::routePress(model, event.button, dragSource.holdsPointer()) == PointerReceiver::drag)
            return true;
        return carryOut(korvane::pressPointer(model, event.button, x, y));
    }
    if (korvane::routeRelease(model, event.button) == PointerReceiver::drag) {
        dragSource.released(event.button);
        return true;
    }
    return carryOut(korvane::releasePointer(model, event.button));
}

bool KorvaneUI::onMotion(const MotionEvent& event)
{
    pointerWindowX = event.pos.getX();
    pointerWindowY = event.pos.getY();
    if (dragSource.holdsPointer()) {
        dragSource.pointerMoved(pointerWindowX, pointerWindowY);
        return true;
    }
    return carryOut(korvane::movePointer(model, pointerX(event.pos.getX()), pointerY(event.pos.getY())));
}

bool KorvaneUI::onScroll(const ScrollEvent& event)
{
    return carryOut(korvane::scrollPointer(model, pointerX(event.pos.getX()), pointerY(event.pos.getY()),
                                           static_cast<float>(event.delta.getY())));
}

// The framework's own frame, with the rolls' images brought up to date first.
void KorvaneUI::onDisplay()
{
    korvane::drawEditorFrame(*this, model, &rollImages, getWidth(), getHeight());
}

// Only reached through the framework's frame, which onDisplay replaces.
void KorvaneUI::onNanoDisplay() {}

void KorvaneUI::parameterChanged(uint32_t index, float value)
{
    if (korvane::takeParameter(model, index, value))
        repaint();
}

void KorvaneUI::programLoaded(uint32_t index)
{
    if (korvane::takeProgram(model, index))
        repaint();
}

void KorvaneUI::uiIdle()
{
    if (!deferredResponse.effects.empty())
        carryOut(std::exchange(deferredResponse, {}));
    dragSource.pump();
    if (!korvane::countIdleCall(model))
        return;
    const korvane::EditorLink* const link = korvane::editorLinkOf(getPluginInstancePointer());
    if (link == nullptr)
        return;
    if (korvane::takeSnapshot(model, link->snapshot(model.heldRevisions)))
        repaint();
}

void KorvaneUI::uiFileBrowserSelected(const char* filename)
{
    korvane::EditorResponse response = korvane::fileBrowserSelected(model, filename);
    // The framework closes the finished dialog only after this call returns: opening the next one now would
    // have it close that one too.
    if (std::any_of(response.effects.begin(), response.effects.end(),
                    [](const EditorEffect& effect) { return effect.kind == EditorEffect::Kind::openDialog; }))
        deferredResponse = std::move(response);
    else
        carryOut(response);
}

bool KorvaneUI::carryOut(const korvane::EditorResponse& response)
{
    for (const EditorEffect& effect : response.effects) {
        switch (effect.kind) {
        case EditorEffect::Kind::beginEdit:
            editParameter(effect.index, true);
            break;
        case EditorEffect::Kind::setParameter:
            setParameterValue(effect.index, effect.value);
            if (korvane::EditorLink* const link = korvane::editorLinkOf(getPluginInstancePointer()))
                link->setParameterFromEditor(effect.index, effect.value);
            break;
        case EditorEffect::Kind::endEdit:
            editParameter(effect.index, false);
            break;
        case EditorEffect::Kind::command:
            // Straight to the live instance: the host's setState is a restore and never acts on commands.
            if (korvane::EditorLink* const link = korvane::editorLinkOf(getPluginInstancePointer()))
                korvane::sendCommand(*link, effect.command);
            break;
        case EditorEffect::Kind::dragFile:
            startDrag(effect);
            break;
        case EditorEffect::Kind::openDialog: {
            const bool importing = effect.dialog == korvane::DialogKind::import;
            FileBrowserOptions options;
            options.saving = !importing;
            options.title = importing ? korvane::kImportDialogTitle : korvane::kExportDialogTitle;
            // MIDI files only, until the user ticks the framework dialog's "List All Files".
            options.fileEnding = ".mid";
            options.buttons.listAllFiles = FileBrowserOptions::kButtonVisibleUnchecked;
            options.buttons.showHidden = FileBrowserOptions::kButtonVisibleUnchecked;
            options.buttons.showPlaces = FileBrowserOptions::kButtonVisibleChecked;
            if (!effect.dialogName.empty())
                options.defaultName = effect.dialogName.c_str();
            // The framework's own dialog refuses to open at all in a folder whose path is 1023 bytes or more:
            // then it opens at home, or else where the framework starts it.
            const char* const home = std::getenv("HOME");
            for (const char* folder : {effect.dialogFolder.c_str(), home, static_cast<const char*>(nullptr)}) {
                if (folder != nullptr && folder[0] == '\0')
                    continue;
                options.startDir = folder;
                if (openFileBrowser(options))
                    break;
            }
            break;
        }
        }
    }
    if (response.repaint)
        repaint();
    return response.handled;
}

void KorvaneUI::startDrag(const EditorEffect& effect)
{
    // Where there is nothing to drag onto, nothing is written either.
    if (!dragSource.available())
        return;
    const std::string cache = korvane::dragCacheBase(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    // The process and a clock reading name this drag apart from any other instance's.
    const auto clock = std::chrono::steady_clock::now().time_since_epoch();
    const std::string tag = std::to_string(korvane::files::processId()) + "-" +
                            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(clock).count());
    const korvane::EditorLink* const link = korvane::editorLinkOf(getPluginInstancePointer());
    if (link == nullptr)
        return;
    try {
        // Exactly what GUARDAR .MID would write now, refused as it would be.
        const std::vector<uint8_t> bytes = link->exportBytes(effect.tab, effect.exportSelection);
        const std::string path = korvane::storeDragFile(cache, tag, effect.fileName, bytes);
        dragSource.begin(getWindow().getNativeWindowHandle(), korvane::fileUri(path), pointerWindowX, pointerWindowY,
                         effect.button);
    } catch (const korvane::UserError& error) {
        model.statusText = error.what();
        repaint();
    }
}

UI* createUI()
{
    return new KorvaneUI();
}

END_NAMESPACE_DISTRHO
