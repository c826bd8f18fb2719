// The install components that form streams name by class: one explicit registration for the whole
// library. A static object in each unit would register only the classes whose files the linker
// happens to keep, and which those are depends on the build type; this routine names every class,
// so whatever calls it links them all.
#pragma once

namespace ostra {

// Registers every install component class of the library with the class registry (for reading
// forms from text) and the standard path specifiers. A program calls it once before it reads
// install components from a form stream; further calls do nothing.
void RegisterInstallerClasses();

}  // namespace ostra
