#pragma once
// What a stub must be before a payload is appended to it.

#include <string>

#include "unpack/archive_file.h"

// Why `stub` cannot take a payload; empty when it can. It must be a PE32 image
// for i386 and the GUI subsystem, end with its last section (a stub that
// already carries data after its image is a packed self-extractor), and carry
// no certificate table (a signature made before packing covers nothing of the
// payload, and signing tools refuse the result).
std::string StubRefusal(ArchiveFile& stub);
