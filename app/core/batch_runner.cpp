#include "core/batch_runner.h"

#include "core/usable_cores.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace corvane {

unsigned BatchRunner::default_helpers() {
    const unsigned cores = usable_cores();
    return cores <= 1 ? 0 : std::min(cores - 1, 7u);
}

BatchRunner::BatchRunner(unsigned helpers) : helpers_(helpers) {
    for (unsigned k = 0; k < helpers_; ++k) threads_.emplace_back([this] { help(); });
}

BatchRunner::~BatchRunner() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The SideTasks' destructors wait for the helpers (a helper that never
    // got a thread runs its loop there, finds stop_ set and returns).
    threads_.clear();
}

void BatchRunner::work(Batch& b) {
    for (;;) {
        const int i = b.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= b.n) return;
        try {
            (*b.item)(i);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(b.failure_mutex);
            if (b.failed_index < 0 || i < b.failed_index) {
                b.failed_index = i;
                b.failure = std::current_exception();
            }
        }
    }
}

namespace {

// How long a thread watches for what it waits for before it sleeps.
constexpr auto WATCH = std::chrono::microseconds(200);

// Watches `done` until it holds or WATCH has passed; whether it held.
template <class Done>
bool watch(const Done& done) {
    const auto until = std::chrono::steady_clock::now() + WATCH;
    for (int k = 0;; ++k) {
        if (done()) return true;
        if ((k & 63) == 63 && std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
}

}  // namespace

void BatchRunner::help() {
    unsigned long seen = 0;
    for (;;) {
        watch([&] { return posted_.load(std::memory_order_acquire) != seen; });
        std::unique_lock<std::mutex> lock(mutex_);
        ++sleeping_;
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        --sleeping_;
        if (stop_) return;
        seen = generation_;
        Batch* b = batch_;
        if (!b) continue;  // woke after that batch was over
        active_.fetch_add(1, std::memory_order_relaxed);
        lock.unlock();
        work(*b);
        lock.lock();
        if (active_.fetch_sub(1, std::memory_order_acq_rel) == 1 && waiting_) idle_.notify_all();
    }
}

void BatchRunner::run(int n, const std::function<void(int)>& item) {
    if (n <= 0) return;
    Batch b;
    b.item = &item;
    b.n = n;
    const bool shared = n > 1 && helpers_ > 0;
    if (shared) {
        bool sleepers = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            batch_ = &b;
            ++generation_;
            posted_.store(generation_, std::memory_order_release);
            sleepers = sleeping_ > 0;
        }
        if (sleepers) wake_.notify_all();
    }
    work(b);
    if (shared) {
        // A helper that took the batch before it was withdrawn has raised
        // active_ and is waited for; one that comes later finds no batch.
        std::unique_lock<std::mutex> lock(mutex_);
        batch_ = nullptr;
        if (active_.load(std::memory_order_acquire) > 0) {
            lock.unlock();
            watch([&] { return active_.load(std::memory_order_acquire) == 0; });
            lock.lock();
            waiting_ = true;
            idle_.wait(lock, [&] { return active_.load(std::memory_order_acquire) == 0; });
            waiting_ = false;
        }
    }
    if (b.failure) std::rethrow_exception(b.failure);
}

}  // namespace corvane
