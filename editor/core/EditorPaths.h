// The editor's path helpers: a file path split into its folder and its name, and a name with
// another extension. Paths are native ("/"-separated) or Windows-1252 text of the same form.
#pragma once
#include <string>

namespace ostra {

// The folder part of Path with its trailing "/" ("" when Path names no folder).
std::string FolderOf(const std::string& Path);
// The name after the last "/" (Path itself when it has none).
std::string NameOf(const std::string& Path);
// Name with its extension (from the last "." of its name part) replaced by Ext, which carries its
// own "." (".orq"); a name without an extension gets Ext appended.
std::string ChangeExt(const std::string& Name, const std::string& Ext);

}  // namespace ostra
