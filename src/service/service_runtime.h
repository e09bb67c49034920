// The service's side of the Service Control Manager: the connection, the
// entry routine, the status it reports and the control handler. A thin layer
// over the supervisor's operations.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "supervisor/supervisor.h"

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

// What the service and the console run start before the first launch: the
// log's retry, the exit monitor, the exit watch, and the control queue with
// progress as the stop's reporter.
void StartSupervision(StopProgress progress);

// "-f" (console_run.cpp): the same supervision in the console, without the
// manager, until Ctrl+C or Ctrl+Break there runs the service's stop. 1 after
// that stop; 0 when it cannot run (said on standard error and logged).
int RunInConsole();
void ServiceCtrlHandler(uint32_t control);
