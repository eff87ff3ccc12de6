// physics-probe: the framework's physics world on a "config.xml", headless:
// worlds, queries and a dropped box.
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_output.h"

#include <cstdio>
#include <string>

#include "tools/physics-probe/physicsprobe.h"

namespace {

int Main(int argc, char** argv)
{
    ToolCli::App app{"Loads the worlds of a config.xml as the game framework does, runs a table of collision "
                     "queries and drops a box until it rests"};
    std::string path;
    app.add_option("config", path, "the configuration file")->required();
    int parseStatus = 0;
    // A false result means there is nothing to run, and parseStatus already holds the exit code to
    // hand back.
    if (!ToolCli::Parse(app, argc, argv, &parseStatus)) {
        return parseStatus;
    }
    std::string report;
    const int status = PhysicsProbe(path.c_str(), &report);
    // Printed before the status is looked at, so the reason for a 1 or 2 reaches the user too.
    // fputs takes the text as it is, and a percent sign in it does no harm.
    std::fputs(report.c_str(), stdout);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return ToolCli::Run("physics-probe", Main, argc, argv);
}
