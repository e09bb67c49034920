// The status file as the administration side reads it ("-s", "-a").
#pragma once

#include "status/status_record.h"

#include <string>

// The record the service last published. False when there is none to read
// or it is not one this Quorvane wrote; say: why, on standard error, as "-s"
// says it.
bool ReadStatusFile(StatusRecord* record, bool say);
// The same, with why there is none given to the caller to say or not later:
// "-s" reads the file before it knows whether the service is installed.
bool ReadStatusFile(StatusRecord* record, std::string* why);
// Says why, as ReadStatusFile does.
void SayWhyNoStatus(const std::string& why);
