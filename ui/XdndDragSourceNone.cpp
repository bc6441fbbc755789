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
void XdndDragSource::begin(uintptr_t, const std::string&, double, double, uint32_t) {}
void XdndDragSource::pointerMoved(double, double) {}
void XdndDragSource::released(uint32_t) {}
void XdndDragSource::cancel() {}
void XdndDragSource::pump() {}
bool XdndDragSource::active() const
{
    return false;
}
bool XdndDragSource::holdsPointer() const
{
    return false;
}

} // namespace korvane
