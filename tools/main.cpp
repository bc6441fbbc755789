// korvane: the plugin's engine on files, without a DAW.

#include "Commands.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    return korvane::cli::runCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
