// The service's side of the Service Control Manager: the connection, the
// entry routine, the status it reports and the control handler. A thin layer
// over the supervisor's operations.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Restart control codes: 128 + slot, and 255 for every slot.
constexpr uint32_t FirstRestartControl = 128;
constexpr uint32_t RestartAllControl = 255;

// Starts the exit monitor and connects to the Service Control Manager; returns
// when the service has stopped. 1 after a stop, 0 when the connection failed.
int RunAsService();
// The error with which RunAsService failed to connect, 0 when it did not:
// 1063 when the executable was not started by the manager.
uint32_t ConnectionError();

void ServiceMain(uint32_t argc, char** argv);
void ServiceCtrlHandler(uint32_t control);

// The status as last set; for tests, when no control is being handled.
os::ServiceStatus CurrentServiceStatus();
