// The status file as the administration side reads it ("-s", "-a").
#pragma once

#include "status/status_record.h"

#include <string>

// The record the service last published. False when there is none to read
// or it is not one this Quorvane wrote, with why in *why (when given) for the
// caller to say or not: "-s" reads the file before it knows whether the
// service is installed.
bool ReadStatusFile(StatusRecord* record, std::string* why);
// Says why, on standard error, as "-s" says it.
void SayWhyNoStatus(const std::string& why);
