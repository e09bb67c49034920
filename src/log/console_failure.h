// What a failing administration command, or the console run, says at the
// console: one line on standard error for each failure, beside its log
// entry, so that whoever ran it sees why without opening the log. Standard
// output stays empty.
#pragma once

#include <cstdint>
#include <string>

// The system's text of an error, without its line end and closing full
// stop; "unknown error" when the system has none.
std::string ErrorText(uint32_t error);
// "quorvane: WHAT: TEXT (N)", the program named as its file is.
void SayFailure(const std::string& what, uint32_t error);
// "quorvane: WHAT", for a failure without an error number, or a warning.
void SayProblem(const std::string& what);
// The failure to open the Service Control Manager, which every command but
// "-s" shares.
void SayManagerFailure(uint32_t error);
