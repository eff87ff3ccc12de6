/*
 * Reads and writes whole files in binary mode, so line ends stay as they are.
 */
#include "testing/textfile.h"

#include <fstream>
#include <iterator>

std::string TextFileRead(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TextFileWrite(const std::filesystem::path& path, const std::string& text)
{
    // A bare file name has no folder to make.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
