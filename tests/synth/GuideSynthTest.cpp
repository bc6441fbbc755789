#include "plugin/GuideSynth.hpp"

#include <gtest/gtest.h>
