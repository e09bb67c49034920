// The status file as the administration side reads it ("-s", "-a").
#pragma once

#include "status/status_record.h"

// The record the service last published. False when there is none to read
// or it is not one this Quorvane wrote; say: why, on standard error, as "-s"
// says it.
bool ReadStatusFile(StatusRecord* record, bool say);
