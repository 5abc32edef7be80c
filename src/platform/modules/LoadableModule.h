#pragma once

#include <QString>

namespace tarnbolt::platform {

// The program's loadable modules: the parts that bring large libraries with
// them (text recognition, PDF, speech, image classification, the
// microphone) are built as modules of their own, libtarnbolt-<name>.so, and
// loaded on first use, so that start-up does not pay for loading libraries
// most sessions never use. A module once loaded stays loaded.
//
// Modules are looked up in TARNBOLT_MODULE_DIR when it is set, else as
// privateFilePath() finds them.
inline constexpr const char *kModuleDirEnv = "TARNBOLT_MODULE_DIR";

// The address of `symbol` in module `name`, loading the module on first use;
// null (with a line in the log, once per module) when the module or the
// symbol cannot be had. Any thread may call.
void *moduleSymbol(const char *name, const char *symbol);

// The same, as a pointer to a function of type `Function`.
template <typename Function>
Function *moduleFunction(const char *name, const char *symbol)
{
    return reinterpret_cast<Function *>(moduleSymbol(name, symbol));
}

// The file a module is loaded from.
QString modulePath(const char *name);

// A file the program keeps to itself (a module, the containment helper):
// beside the running program (the build tree's bin folder), else where an
// install puts it from the program's own folder (bin/../lib/tarnbolt), else
// in the build tree's bin folder when the running program was linked with
// tarnbolt_build_tree (tests and benchmarks, which run from folders of their
// own). No installed program holds a path of the build tree.
QString privateFilePath(const QString &fileName);

} // namespace tarnbolt::platform

// Linked only into programs that run from the build tree (the object library
// tarnbolt_build_tree): the build tree's bin folder. Elsewhere it is absent.
extern "C" const char *tarnbolt_build_bin_dir() __attribute__((weak));

namespace tarnbolt::platform {

// A file of the program's data that the build makes beside module `name`:
// there when it is (the build tree), else where an install puts it from the
// program's own folder (bin/../share/tarnbolt).
QString moduleDataPath(const char *name, const QString &file);

} // namespace tarnbolt::platform
