// libtolvane_bench_no_fsync: preloaded into one measured run only, to weigh what the save's
// fsync costs. It turns fsync and fdatasync into no-ops; nothing ships with it.

extern "C" int fsync(int) { return 0; }

extern "C" int fdatasync(int) { return 0; }
