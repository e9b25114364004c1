#pragma once
// Starting a program inside a job.

#include <windows.h>

// Starts as LaunchProgram does; a program started directly joins `job` (when
// not null) before it runs, so that every program it starts joins it too, and
// one the shell starts joins it as soon as the shell hands it over. A wait
// answers the thread's messages meanwhile.
int LaunchProgramIn(HANDLE job, const char* program, const char* parameters, const char* working_folder,
                    unsigned flags);
