// Folder, name and extension of Windows-form file names.
#include "installer/library/WinFileNames.h"

#include <string_view>

#include "host/SysUtils.h"

namespace ostra {

namespace {

// The position after the folder part: one past the last "\" or ":"; 0 for a bare name.
size_t NameStart(const std::string& fileName) {
    size_t cut = fileName.find_last_of("\\:");
    return cut == std::string::npos ? 0 : cut + 1;
}

// The position of the extension's dot within the name part; npos when there is none.
size_t ExtensionStart(const std::string& fileName) {
    size_t dot = fileName.find_last_of('.');
    return dot == std::string::npos || dot < NameStart(fileName) ? std::string::npos : dot;
}

}  // namespace

std::string ExtractFilePath(const std::string& fileName) { return fileName.substr(0, NameStart(fileName)); }

std::string ExtractFileDir(const std::string& fileName) {
    size_t start = NameStart(fileName);
    // A trailing backslash is dropped unless it ends a root ("C:\" or "\").
    if (start > 0 && fileName[start - 1] == '\\' && start > 1 && fileName[start - 2] != ':' && fileName[start - 2] != '\\')
        --start;
    return fileName.substr(0, start);
}

std::string ExtractFileName(const std::string& fileName) { return fileName.substr(NameStart(fileName)); }

std::string ExtractFileExt(const std::string& fileName) {
    size_t dot = ExtensionStart(fileName);
    return dot == std::string::npos ? "" : fileName.substr(dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& extension) {
    size_t dot = ExtensionStart(fileName);
    return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + extension;
}

bool IsPlainFileName(const std::string& name) {
    if (name.find_first_not_of(". ") == std::string::npos) return false;
    for (unsigned char c : name)
        if (c < 0x20 || std::string_view("\\/:<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    return true;
}

bool IsWindowsDeviceName(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    base = UpperCase(base);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    // COM and LPT with a digit, or with a superscript one, two or three (Windows-1252 B9, B2, B3).
    const auto digit = static_cast<unsigned char>(base.size() == 4 ? base[3] : 0);
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           ((digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

}  // namespace ostra
