#pragma once
// How many processors this process may run on: the size of its CPU affinity
// set where the system tells it (taskset, a container's cpuset), else the
// machine's count; at least 1. std::thread::hardware_concurrency counts the
// machine's processors whatever the process is confined to, so threads
// started by it alone oversubscribe a confined process.

namespace corvane {

unsigned usable_cores();

}  // namespace corvane
