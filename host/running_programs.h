#pragma once
// Programs that run from a folder.

// Waits while any process other than this one runs whose executable image
// lies inside `folder` (at any depth): a setup program that hands over to a
// copy of itself, elevated or not, or to a helper it ships, still needs its
// files. Programs from anywhere else are never waited for.
void WaitForProgramsFrom(const char* folder);
