// korvane: the plugin's engine on files, without a DAW.

#include "Commands.hpp"

#include "platform/Process.hpp"

int main(int argc, char** argv)
{
    return korvane::cli::runCommandLine(korvane::files::commandLineArguments(argc, argv));
}
