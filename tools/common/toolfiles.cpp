/*
 * Reads and writes whole files for the tools, passing their string paths on to the platform's
 * whole-file functions. The single-file reads and writes return the platform's result and reason
 * unchanged. The set writer has a sequence of its own: it opens, fills and flushes one output per
 * file, and starts finishing them only after the last has been written, so all the outputs are
 * open at once by then.
 */
#include "tools/common/toolfiles.h"

#include "platform/win32/wholefile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

bool ToolReadFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error)
{
    return WholeFileRead(path.c_str(), limit, bytes, error);
}

bool ToolReadText(const std::string& path, size_t limit, std::string* text, std::string* error)
{
    return WholeFileRead(path.c_str(), limit, text, error);
}

bool ToolMakeFolder(const std::string& path, std::string* error)
{
    std::error_code failure;
    // The return value is ignored because it is also false when the folder already exists; only
    // the error code tells a failure.
    std::filesystem::create_directories(path, failure);
    if (failure && error)
        *error = path + ": cannot make the folder: " + failure.message();
    return !failure;
}

bool ToolWriteFile(const std::string& path, const void* data, size_t size, std::string* error)
{
    return WholeFileWrite(path.c_str(), data, size, error);
}

bool ToolWriteFiles(const std::vector<ToolFile>& files, std::string* error)
{
    // Each OutputFile stays where it is while open: held by pointer.
    std::vector<std::unique_ptr<OutputFile>> outputs;
    // Covers the outputs opened so far, the one that just failed included, and returns false so
    // that a failing step can return its result directly.
    const auto abandon = [&outputs] {
        for (const std::unique_ptr<OutputFile>& output : outputs)
            OutputFileAbandon(output.get());
        return false;
    };
    for (const ToolFile& file : files) {
        outputs.push_back(std::make_unique<OutputFile>());
        OutputFile* output = outputs.back().get();
        if (!OutputFileOpen(file.path.c_str(), output, error))
            return abandon();
        if (!file.bytes.empty())
            std::fwrite(file.bytes.data(), 1, file.bytes.size(), output->file);
        // fwrite may leave bytes in the stream's buffer; flushing brings a write error out here,
        // before the first rename.
        std::fflush(output->file); // the cookie keeps the first failure
        if (output->firstError != 0) {
            if (error)
                *error = output->target + ": cannot write: " + std::strerror(output->firstError);
            return abandon();
        }
    }
    // Every byte is out: the renames (and a close that fails late) remain.
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (!OutputFileFinish(outputs[i].get(), error)) {
            for (size_t k = i + 1; k < outputs.size(); ++k)
                OutputFileAbandon(outputs[k].get());
            return false;
        }
    }
    return true;
}
