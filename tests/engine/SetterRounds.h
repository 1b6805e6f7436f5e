#pragma once

#include <atomic>
#include <thread>

/**
 * Drives a setter thread against an audio loop in lock-step rounds, for tests of changes that
 * cross threads. In round r (1..rounds) a second thread runs set(r) while this thread runs audio()
 * until set(r) has returned, and settleBlocks times more; check(r) then reports whether the state
 * is right. Stops at the first round whose check fails and returns its number, or 0 when every
 * round passed.
 */
template <class Set, class Audio, class Check>
int firstFailedSetterRound(int rounds, int settleBlocks, Set set, Audio audio, Check check)
{
    std::atomic<int> go{0};
    std::atomic<int> setDone{0};
    std::thread setter(
        [&]
        {
            for (int r = 1; r <= rounds; ++r)
            {
                while (go.load() < r)
                {
                }
                if (go.load() > rounds)
                {
                    return;
                }
                set(r);
                setDone.store(r);
            }
        });
    int failed = 0;
    for (int r = 1; r <= rounds && failed == 0; ++r)
    {
        go.store(r);
        while (setDone.load() != r)
        {
            audio();
        }
        for (int i = 0; i < settleBlocks; ++i)
        {
            audio();
        }
        if (!check(r))
        {
            failed = r;
        }
    }
    go.store(rounds + 1);
    setter.join();
    return failed;
}
