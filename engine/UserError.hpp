#pragma once

#include <stdexcept>

namespace korvane {
struct UserError : std::runtime_error { using std::runtime_error::runtime_error; };
}
