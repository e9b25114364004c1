#pragma once
// What a stub must be before a payload is appended to it, and what a finished
// self-extractor must be.

#include <cstdint>
#include <string>

#include "unpack/archive_file.h"

// A PE image as the packing tool looks at it.
struct StubImage {
  std::string refusal;          // why it is no 32-bit Windows GUI image; empty when it is one
  std::uint64_t image_end = 0;  // where its last section's data ends
  std::uint32_t certificate_table = 0, certificate_table_size = 0;  // 0: unsigned
};
StubImage ReadStubImage(ArchiveFile& file);

// Why `stub` cannot take a payload; empty when it can. It must be a PE32 image
// for i386 and the GUI subsystem, end with its last section (a stub that
// already carries data after its image is a packed self-extractor), and carry
// no certificate table (a signature made before packing covers nothing of the
// payload, and signing tools refuse the result).
std::string StubRefusal(ArchiveFile& stub);

// Whether `stub` reads its release's choices and names in UTF-8: it holds
// the settings record's magic, which only such a stub holds.
bool ReadsSettings(ArchiveFile& stub);

// Why `file` is no finished self-extractor as far as its image and signature
// go; empty when it is one: a stub image with data after it and, where it is
// signed, a certificate table after the image that runs exactly to the end of
// the file (a file cut or grown after signing fails). Whether the data is an
// archive the stub finds is the payload rules' part. `is_signed` tells
// whether a certificate table is named.
std::string SelfExtractorRefusal(ArchiveFile& file, bool& is_signed);
