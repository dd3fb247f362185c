#pragma once

#include "power/CloserRunner.h"

#include <functional>
#include <optional>

// The application closer under the test's control: it ends when the test says so, or, with
// `endAtStart` set, during start() as a closer that cannot be started does.
class FakeCloserRunner final : public CloserRunner
{
public:
    void start() override
    {
        ++starts;
        if (onStart)
            onStart();
        if (endAtStart)
            emit ended(*endAtStart, detail);
    }
    void end(End how) { emit ended(how, detail); }

    std::optional<End> endAtStart;
    QString detail;
    std::function<void()> onStart;
    int starts = 0;
};
