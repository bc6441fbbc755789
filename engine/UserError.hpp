#pragma once

#include "Messages.hpp"

#include <stdexcept>

namespace korvane {

// A failure the user can meet and act on; what() is the sentence shown in the status line.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvane
