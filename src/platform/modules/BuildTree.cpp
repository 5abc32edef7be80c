// The build tree's bin folder, for the programs that run from the build tree
// (tests and benchmarks): they find the modules and the containment helper
// there (modules/LoadableModule.h, which declares it weak, so that the
// installed programs, linked without it, find it absent).

extern "C" const char *tarnbolt_build_bin_dir()
{
    return TARNBOLT_BUILD_BIN_DIR;
}
