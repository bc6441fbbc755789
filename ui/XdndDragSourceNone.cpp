#include "ui/XdndDragSource.hpp"

namespace korvane {

// Hosts on other window systems: the editor has no drag source there.
struct XdndDragSource::Connection {};

XdndDragSource::XdndDragSource() = default;
XdndDragSource::~XdndDragSource() = default;
bool XdndDragSource::available()
{
    return false;
}
void XdndDragSource::begin(uintptr_t, const std::string&, double, double) {}
void XdndDragSource::pointerMoved(double, double) {}
void XdndDragSource::released() {}
void XdndDragSource::cancel() {}
void XdndDragSource::pump() {}
bool XdndDragSource::active() const
{
    return false;
}

} // namespace korvane
