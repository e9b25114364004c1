// The check command: reads a finished self-extractor, signed or not, as the
// stub does, lists its entries with their verdicts, and fails on anything the
// stub would not unpack whole.

#include <cstdio>

#include "tools/pack/platform/archive_file_stdio.h"
#include "tools/pack/commands.h"
#include "tools/pack/payload/payload_rules.h"
#include "tools/pack/payload/read_back.h"
#include "tools/pack/payload/stub_image.h"
#include "unpack/pe_image.h"

namespace {

std::string Count(std::size_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

// The line that lists one entry.
std::string EntryLine(const PayloadEntry& entry, bool intact) {
  char line[160];
  std::snprintf(line, sizeof(line), "  %-40s %12llu  crc %08x  %s", Escaped(entry.name).c_str(),
                static_cast<unsigned long long>(entry.size), static_cast<unsigned>(entry.crc), intact ? "ok" : "FAILED");
  return line;
}

// Whether the file is signed, and where the stub reads the archive.
std::string SignatureLine(const Request& request, ArchiveFile& file, bool is_signed) {
  std::string line = Shown(request.checked) + ": " + std::to_string(file.Size()) + " bytes, ";
  if (!is_signed) return line + "not signed";
  return line + "signed: the archive is read from the first " + std::to_string(BytesBeforeCertificateTable(file)) +
         " bytes, before the certificate table";
}

}  // namespace

Outcome Check(const Request& request) {
  Outcome outcome;
  std::string error;
  StdioArchiveFile file(request.checked, error);
  if (!file) {
    outcome.errors.push_back("cannot read " + Shown(request.checked) + ": " + error);
    return outcome;
  }
  bool is_signed = false;
  if (const std::string refusal = SelfExtractorRefusal(file, is_signed); !refusal.empty()) {
    outcome.errors.push_back("check failed: " + Shown(request.checked) + ": " + refusal);
    return outcome;
  }
  outcome.listing.push_back(SignatureLine(request, file, is_signed));
  const PayloadVerdict verdict = CheckPayload(file);
  for (const PayloadFinding& w : verdict.warnings) outcome.warnings.push_back(Described(w));
  for (const PayloadFinding& r : verdict.refusals) outcome.errors.push_back(Refused(r));
  const ReadBackComparison comparison = CompareReadBack(verdict.entries, ReadBack(file));
  for (std::size_t i = 0; i < verdict.entries.size(); ++i)
    outcome.listing.push_back(EntryLine(verdict.entries[i], comparison.intact[i]));
  for (const std::string& failure : comparison.failures) outcome.errors.push_back("check failed: " + failure);
  outcome.listing.push_back(Count(verdict.entries.size()) + ": " +
                            (outcome.errors.empty() ? "all intact, as the stub unpacks them" : "FAILED"));
  return outcome;
}
