#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A path that the build wrote in UTF-8, as each system's file calls take
// it: on Windows the narrow calls would read it in the ANSI code page, and
// a source folder such as "Werkstätte" would not be found.
inline std::filesystem::path path_from_utf8(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
