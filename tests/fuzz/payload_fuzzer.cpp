// Runs the packing tool's payload rules, the stub's read-back and their
// comparison (what `mrvsfx-pack check` does) over arbitrary files, and holds
// an accepted payload to the rules: every entry the stub writes is declared,
// named as the rules allow, and read back whole.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "tools/pack/payload/payload_rules.h"
#include "tools/pack/payload/read_back.h"
#include "unpack/archive_file_memory.h"
#include "unpack/unpack.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "%s: '%s'\n", what, Escaped(name).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryArchiveFile file(data, size);
  const PayloadVerdict verdict = CheckPayload(file);
  const ReadBack read = ReadBackArchive(file, verdict.tree ? UnpackWithFolders : UnpackFlat);
  const ReadBackComparison comparison = CompareReadBack(verdict.entries, read);
  if (comparison.intact.size() != verdict.entries.size()) Fail("a verdict missing for some entry", "");
  if (!verdict.refusals.empty() || !comparison.failures.empty()) return 0;

  std::set<std::string> declared;
  for (const PayloadEntry& entry : verdict.entries) {
    const bool utf8 = std::any_of(entry.name.begin(), entry.name.end(), [](char c) { return (c & 0x80) != 0; });
    if (!NameRefusal(entry.name, {utf8, verdict.tree}).empty()) Fail("accepted a name the rules refuse", entry.name);
    if (!declared.insert(entry.name).second) Fail("accepted a name twice", entry.name);
  }
  for (const ReadBackEntry& entry : read.files) {
    if (!entry.complete) Fail("accepted an entry that does not read back whole", entry.name);
    if (!declared.count(entry.name)) Fail("accepted an entry the list does not declare", entry.name);
  }
  return 0;
}
