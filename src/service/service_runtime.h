// The service's side of the Service Control Manager: the connection, the
// entry routine, the status it reports and the control handler. A thin layer
// over the supervisor's operations.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Starts the exit monitor and connects to the Service Control Manager; returns
// when the service has stopped. 1 after a stop, 0 when the connection failed.
int RunAsService();
// The error with which RunAsService failed to connect, 0 when it did not:
// 1063 when the executable was not started by the manager.
uint32_t ConnectionError();

// In place of RunAsService when the service must not run: connects, reports
// SERVICE_STOPPED with error as its exit code, and returns once stopped.
void RefuseServiceStart(uint32_t error);

void ServiceMain(uint32_t argc, char** argv);
void ServiceCtrlHandler(uint32_t control);
