#pragma once
// QSKIP for QtTest that fails instead in CI (CI=true), where every test must run.

#include <QtTest>

#define QD_QSKIP_OR_FAIL(why)                    \
    do {                                         \
        if (qgetenv("CI") == "true") QFAIL(why); \
        QSKIP(why);                              \
    } while (0)
