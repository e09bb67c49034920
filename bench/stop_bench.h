// What the service stop benchmarks' programs share: the semaphores their
// supervised programs count themselves on, and how many there are.
#pragma once

constexpr const char* StopRunningName = "Global\\qvbench-stop-running";
constexpr const char* StopLeftName = "Global\\qvbench-stop-left";
constexpr int StopPrograms = 127;
