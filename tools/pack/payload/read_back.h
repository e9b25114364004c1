#pragma once
// Reads a self-extractor back with the stub's own unpack routine.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/payload/payload_rules.h"
#include "unpack/archive_file.h"

struct ReadBackEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool complete = false;  // the stub would hand it on
};

// What the stub's unpack routine makes of the archive in `file` (within its
// signed bytes, as the stub reads it): one record per file it creates, its
// size and CRC-32 counted from the bytes it would write, without writing.
std::vector<ReadBackEntry> ReadBack(ArchiveFile& file);

struct ReadBackComparison {
  std::vector<bool> intact;           // for each declared entry, in its order
  std::vector<std::string> failures;  // one text each; none when the two agree
};

// Compares what the stub makes of an archive with the entries it declares:
// every entry exactly once, complete, with its size and CRC-32.
ReadBackComparison CompareReadBack(const std::vector<PayloadEntry>& declared,
                                   const std::vector<ReadBackEntry>& read);
