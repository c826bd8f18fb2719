// FirstSteps: runs the examples of docs/FIRST-STEPS.md in Folder; Check reports each result.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

using TFirstStepsCheck = std::function<void(bool Condition, const std::string& What)>;

void RunFirstSteps(const std::filesystem::path& Folder, TFirstStepsCheck Check);
