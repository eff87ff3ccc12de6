// For the shell's text-file fuzz targets: a scratch folder under /tmp made
// once per process and registered as the default file system, into which each
// input is written under the name the shell reads. The folder and its files go
// when the process exits.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/core/filesystem.h"
#include "graphics/core/win32filesystem.h"

/// Writes the input as `name` in the scratch folder (made on the first call);
/// aborts when the folder or the file cannot be made.
inline void ScratchFileWrite(const char* name, const uint8_t* data, size_t size)
{
    // Made in place: the folder goes with the one object that owns it, never with a copy.
    struct Scratch
    {
        Scratch()
        {
            char pattern[] = "/tmp/fuzz_shell_XXXXXX";
            if (!mkdtemp(pattern))
                std::abort();
            root = std::string(pattern) + "/";
            FileSystem* fs =
                FileSystemManagerOpen(-1) ? Win32FileSystemCreate(20, root.c_str(), "unc") : nullptr;
            if (!fs || !FileSystemManagerRegister(fs))
                std::abort();
            FileSystemManagerSetDefault(fs);
        }
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        ~Scratch()
        {
            for (const std::string& written : names)
                std::remove((root + written).c_str());
            rmdir(root.c_str());
        }
        std::string root;
        std::vector<std::string> names;
    };
    static Scratch scratch;
    if (std::find(scratch.names.begin(), scratch.names.end(), name) == scratch.names.end())
        scratch.names.emplace_back(name);
    std::FILE* file = std::fopen((scratch.root + name).c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}
