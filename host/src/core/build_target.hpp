#pragma once
// The machine this program is built for, as the update feed names targets ("linux-x86_64")
// and as the ELF header of an executable for it says (e_machine).
#include <elf.h>

#if defined(__x86_64__)
#define CORVANE_BUILD_ARCH "x86_64"
#define CORVANE_BUILD_ELF_MACHINE EM_X86_64
#elif defined(__aarch64__)
#define CORVANE_BUILD_ARCH "aarch64"
#define CORVANE_BUILD_ELF_MACHINE EM_AARCH64
#elif defined(__i386__)
#define CORVANE_BUILD_ARCH "i686"
#define CORVANE_BUILD_ELF_MACHINE EM_386
#elif defined(__arm__)
#define CORVANE_BUILD_ARCH "armv7"
#define CORVANE_BUILD_ELF_MACHINE EM_ARM
#elif defined(__riscv) && __riscv_xlen == 64
#define CORVANE_BUILD_ARCH "riscv64"
#define CORVANE_BUILD_ELF_MACHINE EM_RISCV
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define CORVANE_BUILD_ARCH "ppc64le"
#define CORVANE_BUILD_ELF_MACHINE EM_PPC64
#elif defined(__s390x__)
#define CORVANE_BUILD_ARCH "s390x"
#define CORVANE_BUILD_ELF_MACHINE EM_S390
#else
#error "unknown machine: add it to core/build_target.hpp"
#endif

#if defined(__linux__)
#define CORVANE_BUILD_OS "linux"
#elif defined(_WIN32)
#define CORVANE_BUILD_OS "windows"
#else
#error "unknown operating system: add it to core/build_target.hpp"
#endif

// The update target of this build: operating system and machine.
#define CORVANE_UPDATE_TARGET CORVANE_BUILD_OS "-" CORVANE_BUILD_ARCH
