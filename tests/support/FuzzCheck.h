#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What a fuzz target asserts of every input: a crash that names the check that failed, so that
// an artifact tells at once which rule it broke.
inline void fuzzRequire(bool condition, const char *file = __builtin_FILE(),
                        int line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed at %s:%d\n", file, line);
    std::abort();
}

// Choices taken from the input itself (piece sizes, steps between them), so that every run of
// an input is the same.
inline uint32_t fuzzSeed(QByteArrayView input)
{
    uint32_t seed = 2166136261u;
    for (const char b : input.first(std::min<qsizetype>(input.size(), 64)))
        seed = (seed ^ uint8_t(b)) * 16777619u;
    return seed;
}

struct FuzzSteps
{
    explicit FuzzSteps(uint32_t seed) : state(seed | 1u) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t state;
};
