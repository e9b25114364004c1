#pragma once
// Starting a program inside a job, with wide texts, for its exit code.

#include <windows.h>

// A flag beside LaunchWait and LaunchHide: where neither way starts the
// program, the shell shows no box of its own either (a run nobody watches).
inline constexpr unsigned LaunchQuiet = 4;

// Starts as LaunchProgram does; a program started directly joins `job` (when
// not null) before it runs, so that every program it starts joins it too, and
// one the shell starts joins it as soon as the shell hands it over. A wait
// answers the thread's messages meanwhile; after it, `exit_code` (when not
// null) receives the program's exit code, and stays as it was where there is
// none to read (the shell started no process of its own).
int LaunchProgramIn(HANDLE job, const wchar_t* program, const wchar_t* parameters, const wchar_t* working_folder,
                    unsigned flags, DWORD* exit_code = nullptr);
