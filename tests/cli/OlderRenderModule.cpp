// A render module as built before the build id: its one entry point takes a version number, and
// it shows no build. Its table of calls holds nothing, so that a program that used it would
// crash at its first call.

extern "C" __attribute__((visibility("default"))) const void *tolvane_render_module(unsigned)
{
    static const void *const calls[8] = {};
    return calls;
}
