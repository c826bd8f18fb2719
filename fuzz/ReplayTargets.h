// The fuzz targets linked into the replay program, by name: each target's LLVMFuzzerTestOneInput,
// renamed for the replay build so that all of them live in one program (fuzz/CMakeLists.txt
// generates the table).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

using OstraFuzzEntry = int (*)(const uint8_t* Data, size_t Size);

const std::map<std::string, OstraFuzzEntry>& OstraFuzzReplayTargets();
