// cfgcheck: reads a "config.xml" through the framework's reader, with the
// demo's reader of its "Application" section, and prints what it dispatched
// and every error box; exit status 1 after an error box or when no world is
// loaded (what the demo refuses).
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_output.h"

#include <cstdio>
#include <string>

#include "demo/wardelapplication.h"
#include "tools/cfgcheck/configcheck.h"

namespace {

int Main(int argc, char** argv)
{
    ToolCli::App app{
        "Reads a config.xml as the game framework and the demo do and prints its dispatch and error boxes"};
    std::string path;
    app.add_option("config", path, "the configuration file")->required();
    int parseStatus = 0;
    if (!ToolCli::Parse(app, argc, argv, &parseStatus)) {
        return parseStatus;
    }
    std::string transcript;
    CWardelApplication demo(path.c_str());
    const int status = ConfigCheck(path.c_str(), &transcript, demo.GetApplicationSection());
    std::fputs(transcript.c_str(), stdout);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return ToolCli::Run("cfgcheck", Main, argc, argv);
}
