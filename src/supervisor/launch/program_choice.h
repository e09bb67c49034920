// Which program a command line runs, checked before the launch: an unquoted
// command line whose shorter and longer runs of words both name a program
// runs the shorter one, which whoever may create a file where it is looked
// for can plant; so does one whose longer run goes into an existing folder,
// the program meant in it missing. Such a command line is not run.
#pragma once

// 1 when the command line names one program only: it holds no unquoted
// blank, or it is run in quotes as one whole path (*quoted then set, by
// LaunchQuotes), or no two of its runs of words name a program and none
// longer than the program goes into a folder; 0, logged, when it is
// ambiguous.
int ChooseProgram(int slot, const char* commandLine, bool* quoted);
