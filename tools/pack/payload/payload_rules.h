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

// An entry as the archive's central directory declares it: its name in UTF-8
// where the entry says so (else its bytes), "/" between its folders, a folder
// entry's ending with "/".
struct PayloadEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

struct PayloadVerdict {
  std::vector<PayloadFinding> refusals;
  std::vector<PayloadFinding> warnings;
  std::vector<PayloadEntry> entries;
  // Its entries lie in folders (or are folders): the stub is to keep them.
  bool tree = false;
  // Some name is UTF-8 (outside ASCII): a stub of this release reads it.
  bool utf8_names = false;

  void Refuse(std::string entry, std::string rule) { refusals.push_back({std::move(entry), std::move(rule)}); }
};

// The longest name below the working folder the stub makes, and the longest
// component of it, in UTF-16 units: Windows' own limits, with the longest
// working folder before them.
inline constexpr std::size_t kLongestTreeName = 32000;
inline constexpr std::size_t kLongestComponent = 255;

// How a payload's names are judged: in the ANSI code page (ASCII only, or the
// user's language decides what they become) or UTF-8; and flat, every file
// straight into the working folder, or as a tree of folders.
struct NameForm {
  bool utf8 = false;
  bool tree = false;
};

// Why the stub would not write an entry of this name where it is meant to go,
// on every Windows; empty when it would. "/" and "\" both separate folders.
std::string NameRefusal(std::string_view name, const NameForm& form);

// The files and folders the names of one payload land on below the working
// folder: Windows folds the case of letters and drops trailing dots and
// spaces, so names that differ only there land on the same one, and a file
// and a folder of one name cannot both stand.
class LandingFiles {
 public:
  // Takes what `name` lands on (a folder where it ends with "/"), and the
  // folders on its way: empty when nothing else landed there, else why `name`
  // is refused.
  std::string Claim(std::string_view name);
  // Whether some name landed on the setup program at the root.
  bool HasSetup() const;

 private:
  struct Landing {
    std::string first_name;
    bool folder;
  };
  std::map<std::string, Landing> landings_;  // by the folded path
};

// Checks the ZIP archive in `file`, within the bytes a signature covers as the
// stub reads it, against everything the stub requires to unpack it faithfully.
PayloadVerdict CheckPayload(ArchiveFile& file);

// Why `image` (the setup program's first bytes, or all of it) is no program
// the stub can start on the Windows it runs on; empty when it is one. `warning`
// says what is to be known of one it can start only on some.
std::string SetupRefusal(ArchiveFile& image, std::string& warning);

// Whether the stub can stamp a file with the DOS date and time `dos`: it
// cannot past 2038-01-19, where its 32-bit time ends.
bool StubCanStamp(std::uint32_t dos);

// `name` as a message shows it: UTF-8 as it is, but for the backslash, bytes
// that are no UTF-8 and characters a terminal would take for control or that
// turn the text's direction, each written as \xNN (its bytes).
std::string Escaped(std::string_view name);
// The same between single quotes, as messages name what they speak of.
std::string Quoted(std::string_view name);
