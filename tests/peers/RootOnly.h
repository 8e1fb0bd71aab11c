#pragma once

#include <QtTest>

#include <unistd.h>

// Skips the running test case, saying what root is needed for, when the test does not run
// as root: "needs root: <what>" is the one form of such skips, which scripts/test counts.
// CI runs as root and so runs every case.
#define PLIMSA_SKIP_UNLESS_ROOT(what)                                                                      \
    do {                                                                                                   \
        if (::geteuid() != 0)                                                                              \
            QSKIP("needs root: " what);                                                                    \
    } while (false)
