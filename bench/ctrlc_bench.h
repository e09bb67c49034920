// What the Ctrl+C stop benchmark's programs share: the semaphores its
// supervised programs count themselves on, and how many there are.
#pragma once

constexpr const char* CtrlcRunningName = "Global\\qvbench-ctrlc-running";
constexpr const char* CtrlcLeftName = "Global\\qvbench-ctrlc-left";
constexpr int CtrlcPrograms = 127;
