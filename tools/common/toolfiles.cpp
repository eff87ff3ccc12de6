#include "tools/common/toolfiles.h"

#include "platform/win32/wholefile.h"

bool ToolReadFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error)
{
    return WholeFileRead(path.c_str(), limit, bytes, error);
}

bool ToolReadText(const std::string& path, size_t limit, std::string* text, std::string* error)
{
    return WholeFileRead(path.c_str(), limit, text, error);
}

bool ToolWriteFile(const std::string& path, const void* data, size_t size, std::string* error)
{
    return WholeFileWrite(path.c_str(), data, size, error);
}
