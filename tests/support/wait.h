// Waiting for another thread to reach a state. The limit only keeps a broken test from hanging.
#pragma once
#include <chrono>
#include <thread>

template <typename Pred> bool WaitFor(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
