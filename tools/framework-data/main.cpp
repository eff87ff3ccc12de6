// framework-data: writes the framework's sample pictures as BMP files into
// <data directory>/models/textures (pointer.bmp, target.bmp and the start
// screen's st*.bmp pages, the text page showing the lines of a text file).
//
//   framework-data --out <data directory> --text <help text>

#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_output.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/core/error.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/image.h"
#include "graphics/core/tests/fuzzengine.h"
#include "graphics/core/win32filesystem.h"
#include "graphics/toolkit2d/bmp.h"
#include "tools/framework-data/pictures.h"

namespace {

// Turns the table of sample pictures into BMP files under the data directory. The help text is
// read first, because its line count sets the height of the text page; then the folder is made and
// the engine started, with the data directory as the default file system that BmpWrite's relative
// paths go through. Each picture is made, printed on if it is the text page, written and destroyed
// in turn. The first failure ends the loop and gives exit status 1.
int Main(int argc, char** argv)
{
    ToolCli::App app{"Writes the framework's sample pictures (pointer, target, start screen) as BMP files."};
    std::string out;
    app.add_option("--out", out, "data directory; the pictures go to its models/textures/ folder")
        ->required();
    std::string textFile;
    app.add_option("--text", textFile, "the help text the start screen's text page shows")
        ->required()
        ->check(ToolCli::ExistingFile());
    int parseStatus = 0;
    if (!ToolCli::Parse(app, argc, argv, &parseStatus))
        return parseStatus;

    std::vector<std::string> lines;
    {
        std::ifstream text(textFile);
        // Blank lines are kept as empty strings and count towards the page's height, while a final
        // newline adds none: "a", a blank line and "b" give 3 lines.
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
    }
    std::error_code error;
    // With an error code the call reports failure instead of throwing, and folders that already
    // exist are no error.
    std::filesystem::create_directories(std::filesystem::path(out) / "models" / "textures", error);
    if (error) {
        std::fprintf(stderr, "framework-data: cannot make %s/models/textures: %s\n", out.c_str(),
                     error.message().c_str());
        return 1;
    }
    if (!FuzzEngineStart() || !FileSystemManagerOpen(0)) {
        std::fprintf(stderr, "framework-data: the engine did not start\n");
        return 1;
    }
    // The slash joins the root to the relative names: with "data" as the directory, pointer.bmp
    // ends up at data/models/textures/pointer.bmp.
    FileSystem* files = Win32FileSystemCreate(8, (out + "/").c_str(), "out");
    if (!files || !FileSystemManagerRegister(files)) {
        std::fprintf(stderr, "framework-data: no file system for %s\n", out.c_str());
        return 1;
    }
    FileSystemManagerSetDefault(files);
    int32_t count = 0;
    const SamplePicture* pictures = SamplePictures(&count);
    bool ok = true;
    // Stops at the first picture that fails; the files written before it stay.
    for (int32_t i = 0; i < count && ok; ++i) {
        const bool text = std::string(pictures[i].file) == kSamplePictureText;
        // A copy, because the table is const and the text page's height depends on the help text.
        SamplePicture picture = pictures[i];
        if (text)
            picture.height = SamplePictureTextHeight(lines.size());
        Image* image = SamplePictureMake(picture);
        if (image && text)
            SamplePicturePrint(image, lines);
        const std::string path =
            std::string("models/textures/") + pictures[i].file; // under the data directory
        ErrorRecord why;
        ErrorGet(&why); // nothing stale is taken for this file's reason
        ok = image && BmpWrite(image, path.c_str());
        // The image belongs to this loop and is freed whether or not the write succeeded; it is
        // null when making it failed.
        if (image)
            ImageDestroy(image);
        // A reason of 0 means no system error was recorded since the call above, so the message
        // then blames the making of the picture.
        const int reason = ErrorGet(&why)->systemReason;
        if (!ok)
            std::fprintf(stderr, "framework-data: cannot write %s/%s: %s\n", out.c_str(), path.c_str(),
                         reason != 0 ? std::strerror(reason) : "the picture could not be made");
    }
    // Reached after a failed picture as well, so the manager is closed before the exit status is
    // chosen.
    FileSystemManagerClose();
    if (!ok)
        return 1;
    // The loop ran to its end if ok still holds, so count is the number of files written.
    std::printf("framework-data: %d pictures written to %s/models/textures\n", int(count), out.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return ToolCli::Run("framework-data", Main, argc, argv);
}
