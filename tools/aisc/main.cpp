// aisc: compiles a text configuration into an ".AIS" file, and dumps an ".AIS"
// file back as text.
//
//   aisc compile <config.txt> <out.ais>
//       "RawData" values name binary files (relative to the current directory);
//       their bytes become the file's raw-data blocks.
//   aisc dump <in.ais> <out.txt>
//       writes the tree as text; each raw-data block goes to <out.txt>.<n>.bin,
//       whose name becomes the "RawData" value, so compiling the dump gives the
//       same ".AIS" file again (the text and the blocks are written together
//       or not at all). <out.txt> may be a device, a FIFO or a
//       stream (/dev/stdout) only when the file has no raw-data blocks.
// Exit status: 0 on success, 1 on a failure (reported on standard error), 2 on a
// command line that is not understood ("aisc --help" lists the commands).
// Warnings (what the format cannot keep, raw data out of order) go to standard error.
#include "ai/runtime/ais_reader.h"
#include "ai/runtime/ais_writer.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/text_config.h"
#include "tools/aisc/aisc_compile.h"
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_output.h"
#include "tools/common/toolfiles.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace Zelk;

// A raw-data file that cannot be read is reported here, with its reason; the
// compiler then names the line that asked for it.
bool RawFromFile(const CConfigNode* node, std::vector<uint8_t>* bytes, void*)
{
    std::string error;
    if (node->GetValue() && ToolReadFile(node->GetValue(), kMaxAisFileSize, bytes, &error))
        return true;
    std::fprintf(stderr, "aisc: %s\n", error.c_str());
    return false;
}

void Warn(const char* text)
{
    std::fprintf(stderr, "aisc: warning: %s\n", text);
}

int Compile(const char* input, const char* output)
{
    std::vector<uint8_t> text;
    std::string error;
    if (!ToolReadFile(input, kMaxConfigTextLength, &text, &error)) {
        std::fprintf(stderr, "aisc: %s\n", error.c_str());
        return 1;
    }
    CAiscResult result;
    const bool compiled =
        AiscCompile(reinterpret_cast<const char*>(text.data()), text.size(), &RawFromFile, nullptr, result);
    for (const std::string& w : result.warnings) {
        Warn(w.c_str());
    }
    if (!compiled) {
        if (result.line > 0) {
            std::fprintf(stderr, "aisc: %s:%d: %s\n", input, result.line, result.error.c_str());
        } else {
            std::fprintf(stderr, "aisc: %s: %s\n", input, result.error.c_str());
        }
        return 1;
    }
    if (!ToolWriteFile(output, result.file.data(), result.file.size(), &error)) {
        std::fprintf(stderr, "aisc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Why files named after `output` cannot be made beside it; null when they can.
// A device or a FIFO has no folder of its own to hold them, and a name in the
// folder of devices or of the process's streams (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1) names no place for files, whatever it leads to (a regular
// file when standard output is sent to one).
const char* NoPlaceForFilesBeside(const char* output)
{
    struct stat info;
    if (::stat(output, &info) == 0 && !S_ISREG(info.st_mode))
        return "not a regular file";
    const std::string name(output);
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real)
        return nullptr; // a folder that is not there fails the write, with the system's reason
    const std::string place(real);
    std::free(real);
    if (place == "/dev" || place == "/proc" || place.rfind("/proc/", 0) == 0)
        return "not a name in a folder of files";
    return nullptr;
}

int Dump(const char* input, const char* output)
{
    std::vector<uint8_t> file;
    std::string error;
    if (!ToolReadFile(input, kMaxAisFileSize, &file, &error)) {
        std::fprintf(stderr, "aisc: %s\n", error.c_str());
        return 1;
    }
    CMemoryAisInput source(file.data(), file.size());
    CAisReader reader;
    CConfigNode root;
    if (!reader.Load(&source, &root)) {
        std::fprintf(stderr, "aisc: %s: %s\n", input, reader.GetLastError());
        return 1;
    }
    std::vector<const CConfigNode*> raw;
    CollectRawDataNodes(root, &raw);
    if (const char* why = raw.empty() ? nullptr : NoPlaceForFilesBeside(output)) {
        std::fprintf(stderr,
                     "aisc: %s: %s: the raw-data blocks of %s (%zu) are written as files named after the "
                     "output\n",
                     output, why, input, raw.size());
        return 1;
    }
    // The raw-data blocks and the text are written together or not at all.
    std::vector<ToolFile> files;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto* node = const_cast<CConfigNode*>(raw[i]);
        if (!reader.OpenRawData(node)) {
            std::fprintf(stderr, "aisc: %s: raw-data block %zu is missing\n", input, i);
            return 1;
        }
        std::vector<uint8_t> bytes(reader.GetRawDataSize(node));
        uint32_t got =
            bytes.empty() ? 0 : reader.ReadRawData(node, bytes.data(), static_cast<uint32_t>(bytes.size()));
        reader.CloseRawData(node);
        if (got != bytes.size()) {
            std::fprintf(stderr, "aisc: %s: raw-data block %zu is truncated\n", input, i);
            return 1;
        }
        std::string name = std::string(output) + "." + std::to_string(i) + ".bin";
        node->SetValue(name.c_str());
        files.push_back({std::move(name), std::move(bytes)});
    }
    std::string text, why;
    if (!WriteConfigText(root, &text, &why)) {
        std::fprintf(stderr, "aisc: %s: %s\n", input, why.c_str());
        return 1;
    }
    files.push_back({output, std::vector<uint8_t>(text.begin(), text.end())});
    if (!ToolWriteFiles(files, &error)) {
        std::fprintf(stderr, "aisc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int Main(int argc, char** argv)
{
    ToolCli::App app(
        "Compiles a text configuration into an \".AIS\" file, and dumps an \".AIS\" file back as text.",
        "aisc");
    app.require_subcommand(1);
    std::string input;
    std::string output;
    ToolCli::App* compile = app.add_subcommand("compile", "text configuration -> \".AIS\" file");
    compile->add_option("config", input, "text configuration")->required();
    compile->add_option("out", output, "\".AIS\" file to write")->required();
    ToolCli::App* dump =
        app.add_subcommand("dump", "\".AIS\" file -> text (raw-data blocks as <out>.<n>.bin)");
    dump->add_option("in", input, "\".AIS\" file")->required();
    dump->add_option("out", output, "text file to write")->required();
    int status = 0;
    if (!ToolCli::Parse(app, argc, argv, &status))
        return status;
    return compile->parsed() ? Compile(input.c_str(), output.c_str()) : Dump(input.c_str(), output.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    return ToolCli::Run("aisc", Main, argc, argv);
}
