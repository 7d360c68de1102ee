#pragma once

// A file system without unnamed files, as a test makes one (Linux): a seccomp filter on this
// process and all it starts makes every open(2) or openat(2) with O_TMPFILE fail with
// EOPNOTSUPP, as on a file system that cannot make such files (vfat, some network file systems).
// Every other call is left alone.

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace tolvane::test {

// False, with errno set, when the filter cannot be installed.
inline bool refuseUnnamedFiles()
{
#if defined(__x86_64__)
    constexpr unsigned thisArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned thisArch = AUDIT_ARCH_AARCH64;
#else
    errno = ENOSYS;
    return false;
#endif
    // O_TMPFILE is O_DIRECTORY and a bit of its own: the filter tests that bit alone.
    constexpr unsigned tmpfileBit = O_TMPFILE & ~O_DIRECTORY;
    constexpr unsigned refused = SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA);
    // The flags' low 32 bits: seccomp_data's arguments are 64 bits, little-endian on both.
    constexpr unsigned argument1 = offsetof(seccomp_data, args) + 1 * sizeof(__u64);
    constexpr unsigned argument2 = offsetof(seccomp_data, args) + 2 * sizeof(__u64);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 3, 0),
#ifdef __NR_open
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 1),
        BPF_JUMP(BPF_JMP | BPF_JA, 3, 0, 0), // open: its flags are argument 1
#else
        BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),
        BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),
#endif
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument2), // openat: argument 2
        BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument1),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfileBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refused),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter { static_cast<unsigned short>(sizeof program / sizeof program[0]), program };
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

} // namespace tolvane::test
