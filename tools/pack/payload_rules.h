#pragma once
// What the self-extractor needs of a payload archive, checked before it ships
// and again in what was written.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "unpack/archive_file.h"

struct PayloadFinding {
  std::string entry;  // empty for the archive as a whole
  std::string rule;
};

// An entry as the archive's central directory declares it.
struct PayloadEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

struct PayloadVerdict {
  std::vector<PayloadFinding> refusals;
  std::vector<PayloadFinding> warnings;
  std::vector<PayloadEntry> entries;
};

// Why the stub would not unpack an entry of this name into a file of the same
// name in its flat working folder on every Windows; empty when it would.
std::string NameRefusal(std::string_view name);

// Names with the same key land on the same file: Windows folds the case of
// ASCII letters and drops trailing dots and spaces.
std::string LandingKey(std::string_view name);

// Checks the ZIP archive in `file`, within the bytes a signature covers as the
// stub reads it, against everything the stub requires to unpack it faithfully.
PayloadVerdict CheckPayload(ArchiveFile& file);

// `name` with every byte outside printable ASCII (and the backslash) written
// as \xNN, so that a message never sends raw control characters to a terminal.
std::string Escaped(std::string_view name);
