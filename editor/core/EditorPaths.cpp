// The editor's path helpers.
#include "editor/core/EditorPaths.h"

namespace ostra {

// The "/" is kept in the result: "docs/a.txt" gives "docs/", while a bare "a.txt" gives "".
std::string FolderOf(const std::string& Path) {
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

std::string NameOf(const std::string& Path) {
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string ChangeExt(const std::string& Name, const std::string& Ext) {
    const size_t dot = Name.find_last_of('.');
    const size_t slash = Name.find_last_of('/');
    // Only a dot after the last "/" counts as an extension: "v1.2/file" becomes "v1.2/file.orq",
    // and "a/b.txt" becomes "a/b.orq".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? Name.substr(0, dot) : Name) + Ext;
}

}  // namespace ostra
