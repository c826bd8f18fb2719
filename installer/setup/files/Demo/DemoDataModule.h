// What the demonstration programs share: the demonstration database's path, a scratch folder for
// the databases a demonstration makes, and a report of what failed.
#pragma once
#include <functional>
#include <string>

namespace demo {

// The first argument when there is one, else OrqDemo.orq in the demonstration folder.
std::string DemoDatabasePath(int argc, char** argv);
// A new empty folder for a demonstration's own database files.
std::string ScratchFolder();
// Prints a failed check and remembers it.
void Check(bool condition, const std::string& what);
// Runs a demonstration: its exit code, 1 when a check failed or it raised (the error is printed).
int RunDemo(const std::function<void()>& demonstration);

}  // namespace demo
