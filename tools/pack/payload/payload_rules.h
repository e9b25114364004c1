#pragma once
// What the self-extractor needs of a payload archive, checked before it ships
// and again in what was written.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/stub_identity.h"
#include "unpack/archive_file.h"

struct PayloadFinding {
  std::string entry;  // empty for the archive as a whole
  std::string rule;
};

// The finding as a message: "entry 'NAME': RULE", or the rule alone for the
// archive as a whole.
std::string Described(const PayloadFinding& finding);
// The same as a refusal: "refused: " and the finding.
std::string Refused(const PayloadFinding& finding);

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

  void Refuse(std::string entry, std::string rule) { refusals.push_back({std::move(entry), std::move(rule)}); }
};

// Why the stub would not unpack an entry of this name into a file of the same
// name in its flat working folder on every Windows; empty when it would.
std::string NameRefusal(std::string_view name);

// The files that the names of one payload land on in the flat working folder.
// Windows folds the case of ASCII letters and drops trailing dots and spaces,
// so names that differ only there land on the same file.
class LandingFiles {
 public:
  // Takes the file `name` lands on: empty when no earlier name landed there,
  // else why `name` is refused.
  std::string Claim(std::string_view name);
  // Whether some name landed on the setup program.
  bool HasSetup() const { return first_names_.count(kSetupProgram) != 0; }

 private:
  std::map<std::string, std::string> first_names_;  // the file: the first name landing there
};

// Checks the ZIP archive in `file`, within the bytes a signature covers as the
// stub reads it, against everything the stub requires to unpack it faithfully.
PayloadVerdict CheckPayload(ArchiveFile& file);

// Whether the stub can stamp a file with the DOS date and time `dos`: it
// cannot past 2038-01-19, where its 32-bit time ends.
bool StubCanStamp(std::uint32_t dos);

// `name` with every byte outside printable ASCII (and the backslash) written
// as \xNN, so that a message never sends raw control characters to a terminal.
std::string Escaped(std::string_view name);
