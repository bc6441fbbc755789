#pragma once

#include <stdexcept>

namespace korvane {

// A failure the user can meet and act on; what() is the sentence shown in the status line.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shown when something other than a user-facing failure (running out of memory, say) ends a job or a
// command; it is handled like any other failure and never reaches the host.
constexpr const char* kUnexpectedFailure = "No se pudo completar la tarea.";

} // namespace korvane
