#pragma once
// Whole text files for tests that make fixtures on disk and read back what a
// program wrote.

#include <filesystem>
#include <string>

/// The bytes of `path`; empty when it cannot be read.
std::string TextFileRead(const std::filesystem::path& path);

/// Writes `text` to `path`, making its folder first.
void TextFileWrite(const std::filesystem::path& path, const std::string& text);
