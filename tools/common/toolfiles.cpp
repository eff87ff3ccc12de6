#include "tools/common/toolfiles.h"

#include "platform/win32/wholefile.h"

#include <filesystem>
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
    std::filesystem::create_directories(path, failure);
    if (failure && error)
        *error = path + ": cannot make the folder: " + failure.message();
    return !failure;
}

bool ToolWriteFile(const std::string& path, const void* data, size_t size, std::string* error)
{
    return WholeFileWrite(path.c_str(), data, size, error);
}
