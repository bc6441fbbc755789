/*
 * Renders the source and result rolls into textures through framebuffer objects and composes the
 * editor frame from them. drawEditorFrame first lets update compare the model and window size with
 * what the images already show; on a difference, both rolls are redrawn, each in its own NanoVG
 * frame. image then hands drawPage a picture, or null, which makes it draw that roll note by note.
 * The shared validity flag covers both images, so one failed target withdraws the pair.
 */
#include "ui/RollImages.hpp"

#include "ui/PageDrawing.hpp"

#if defined(__linux__) || defined(__FreeBSD__)
// Left undefined elsewhere, the macro counts as 0 in the #if below and selects the stubs.
// GL_GLEXT_PROTOTYPES must precede the GL headers, or they declare no framebuffer functions.
#define KORVANE_ROLL_FRAMEBUFFERS 1
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#endif

namespace korvane {

using DGL_NAMESPACE::NanoImage;
using DGL_NAMESPACE::NanoVG;

// Deletes GL objects, so the context that created them must be current here.
RollImages::~RollImages()
{
    for (Target& target : targets)
        release(target);
}

const NanoImage* RollImages::image(bool isSource) const
{
    const Target& target = targets[isSource ? 0 : 1];
    return shown.valid && target.image != nullptr && target.image->isValid() ? target.image.get() : nullptr;
}

#if KORVANE_ROLL_FRAMEBUFFERS

// The image goes first because it wraps the texture without owning it. Zeroed names and sizes make
// a second call harmless and force prepareTarget to rebuild.
void RollImages::release(Target& target)
{
    target.image.reset();
    if (target.framebuffer != 0)
        glDeleteFramebuffers(1, &target.framebuffer);
    if (target.stencil != 0)
        glDeleteRenderbuffers(1, &target.stencil);
    if (target.texture != 0)
        glDeleteTextures(1, &target.texture);
    target.framebuffer = target.stencil = target.texture = 0;
    target.width = target.height = 0;
}

// Keeps a target whose size still fits; otherwise rebuilds it from nothing. It leaves framebuffer
// 0 bound, so the caller must save and restore its own binding.
bool RollImages::prepareTarget(NanoVG& context, Target& target, int width, int height)
{
    if (target.framebuffer != 0 && target.width == width && target.height == height)
        return true;
    release(target);
    glGenTextures(1, &target.texture);
    glBindTexture(GL_TEXTURE_2D, target.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The texture has no mipmaps, and GL's default minifying filter would treat it as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    // NanoVG fills concave shapes through the stencil.
    glGenRenderbuffers(1, &target.stencil);
    glBindRenderbuffer(GL_RENDERBUFFER, target.stencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &target.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, target.stencil);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The size is recorded only after this check, so an incomplete target never passes for a
    // reusable one.
    if (!complete) {
        release(target);
        return false;
    }
    target.width = width;
    target.height = height;
    // Rendered bottom-up with premultiplied alpha, as NanoVG draws into any framebuffer.
    target.image = std::make_unique<NanoImage>(
        context.createImageFromTextureHandle(target.texture, static_cast<uint>(width), static_cast<uint>(height),
                                             NanoVG::IMAGE_FLIP_Y | NanoVG::IMAGE_PREMULTIPLIED, false));
    return target.image->isValid();
}

bool RollImages::update(NanoVG& context, const EditorModel& model, unsigned width, unsigned height)
{
    if (width == 0 || height == 0 || showsSameRolls(shown, model, width, height))
        return false;
    GLint previousFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    // Saved before prepareTarget changes the binding; the page must land in the framebuffer that
    // was current on entry.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    bool drawn = true;
    for (const bool isSource : {true, false}) {
        const RollPixels pixels = rollPixels(isSource, static_cast<float>(width), static_cast<float>(height));
        Target& target = targets[isSource ? 0 : 1];
        if (!prepareTarget(context, target, pixels.width, pixels.height)) {
            drawn = false;
            break;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, pixels.width, pixels.height);
        // A reused target still holds the previous drawing and stencil values.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // The page's own transform, moved so that the image's first pixel is the roll's first window pixel.
        context.beginFrame(static_cast<uint>(pixels.width), static_cast<uint>(pixels.height));
        // Translating before scaling keeps the offset in window pixels: with pixels.x at 40 in a
        // 2160-pixel-wide window, the scale is 2 and window column 40 becomes image column 0.
        context.translate(static_cast<float>(-pixels.x), static_cast<float>(-pixels.y));
        context.scale(static_cast<float>(width) / kDesignWidth, static_cast<float>(height) / kDesignHeight);
        drawRollContent(context, model, isSource);
        context.endFrame();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Recorded only when both rolls succeeded; after a failure image returns null for both, even
    // if the first was drawn.
    if (drawn)
        shown = rollsShownBy(model, width, height);
    else
        shown.valid = false;
    return drawn;
}

#else

// The destructor still calls this, but no target ever gets GL objects or an image here, so image
// always returns null.
void RollImages::release(Target&) {}

bool RollImages::prepareTarget(NanoVG&, Target&, int, int)
{
    return false;
}

bool RollImages::update(NanoVG&, const EditorModel&, unsigned, unsigned)
{
    return false;
}

#endif

void drawEditorFrame(NanoVG& context, const EditorModel& model, RollImages* images, unsigned width, unsigned height)
{
    // The result can be ignored: false also means nothing had changed, and image decides what is
    // usable.
    if (images != nullptr)
        images->update(context, model, width, height);
    context.beginFrame(width, height);
    drawPage(context, model, static_cast<float>(width), static_cast<float>(height),
             images != nullptr ? images->image(true) : nullptr, images != nullptr ? images->image(false) : nullptr);
    context.endFrame();
}

} // namespace korvane
