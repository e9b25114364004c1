#pragma once
// Reads a self-extractor back with the stub's own unpack routine.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/pack/payload/payload_rules.h"
#include "unpack/archive_file.h"

struct ReadBackEntry {
  std::string name;  // "/" between its folders
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool complete = false;  // the stub would hand it on
};

struct ReadBack {
  std::vector<ReadBackEntry> files;
  std::set<std::string> folders;  // every folder made below the working folder, "/" between its parts
  std::string setup_head;         // the first bytes of the setup program at the root, as written
};

// What the stub's unpack routine makes of the archive in `file` (within its
// signed bytes, as the stub reads it) in `mode` (UnpackFlat or
// UnpackWithFolders): one record per file it creates, its size and CRC-32
// counted from the bytes it would write, and the folders it makes, without
// writing.
ReadBack ReadBackArchive(ArchiveFile& file, int mode);

struct ReadBackComparison {
  std::vector<bool> intact;           // for each declared entry, in its order
  std::vector<std::string> failures;  // one text each; none when the two agree
};

// Compares what the stub makes of an archive with the entries it declares:
// every file exactly once, complete, with its size and CRC-32, and every
// folder entry made.
ReadBackComparison CompareReadBack(const std::vector<PayloadEntry>& declared, const ReadBack& read);
