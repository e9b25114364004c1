// The check command: reads a finished self-extractor, signed or not, as the
// stub does, lists its entries with their verdicts, and fails on anything the
// stub would not unpack whole.

#include <cstdio>
#include <string_view>
#include <vector>

#include "base/stub_identity.h"

#include "tools/pack/platform/archive_file_stdio.h"
#include "tools/pack/commands.h"
#include "tools/pack/payload/payload_rules.h"
#include "tools/pack/payload/read_back.h"
#include "tools/pack/payload/stub_image.h"
#include "unpack/archive_file_memory.h"
#include "unpack/pe_image.h"
#include "unpack/settings_record.h"
#include "unpack/unpack.h"

namespace {

// One count gives "1 entry"; every other count, 0 included, gives "entries".
std::string Count(std::size_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

// The line that lists one entry, its name padded to 40 characters (of UTF-8).
std::string EntryLine(const PayloadEntry& entry, bool intact) {
  std::string name = Escaped(entry.name);
  // Padding counts characters, not bytes: every byte that is not a UTF-8 continuation byte
  // (10xxxxxx) starts one, so a two-byte "é" counts once. A name of 38 characters gets 2 spaces,
  // and a name of 40 or more is neither padded nor cut.
  std::size_t characters = 0;
  for (const char c : name) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters < 40) name.append(40 - characters, ' ');
  char numbers[64];
  // The size is right-aligned in 12 columns and the CRC is 8 zero-padded hex digits, so the
  // columns line up under the padded names.
  std::snprintf(numbers, sizeof(numbers), " %12llu  crc %08x  %s", static_cast<unsigned long long>(entry.size),
                static_cast<unsigned>(entry.crc), intact ? "ok" : "FAILED");
  return "  " + name + numbers;
}

// The name of the variable the setup finds the self-extractor's path in (ASCII).
std::string SelfPathVariable() {
  std::string name;
  // Each wide character is narrowed by a plain cast, which keeps it only while the name is ASCII.
  for (const wchar_t* c = kSelfPathVariable; *c; ++c) name += static_cast<char>(*c);
  return name;
}

// What the release chose, as the stub will carry it out.
void ListSettings(const Settings& settings, std::vector<std::string>& listing) {
  std::vector<std::string> lines;
  if (settings.keep_folders) lines.push_back("keeps the payload's folders: unpacks it as the tree it is");
  if (!settings.title.empty()) lines.push_back("title " + Quoted(settings.title));
  if (!settings.german_title.empty()) lines.push_back("title in German " + Quoted(settings.german_title));
  if (!settings.message.empty()) lines.push_back("wait message " + Quoted(settings.message));
  if (!settings.german_message.empty()) lines.push_back("wait message in German " + Quoted(settings.german_message));
  if (settings.pass_arguments) lines.push_back(std::string("passes its command line on to ") + kSetupProgram);
  if (settings.pass_exit_code)
    lines.push_back(std::string("ends with ") + kSetupProgram + "'s exit code (" + std::to_string(kSetupNotStarted) +
                    " where it could not be started)");
  if (settings.self_path)
    lines.push_back(std::string("tells ") + kSetupProgram + " its own path in %" + SelfPathVariable() + "%");
  // The listing gets either the single "none" line or a "settings:" header with its lines indented
  // beneath it.
  if (lines.empty()) {
    listing.push_back("settings: none: the self-extractor as built");
    return;
  }
  listing.push_back("settings:");
  for (const std::string& line : lines) listing.push_back("  " + line);
}

// Whether the file is signed, and where the stub reads the archive.
std::string SignatureLine(const Request& request, ArchiveFile& file, bool is_signed) {
  std::string line = Shown(request.checked) + ": " + std::to_string(file.Size()) + " bytes, ";
  if (!is_signed) return line + "not signed";
  // A signed file is read only up to its certificate table, so this count, not the file's size,
  // bounds the archive the stub sees.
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
  // SelfExtractorRefusal also sets is_signed. A refusal ends the check before anything is listed,
  // since nothing after it could be read as the stub reads it.
  if (const std::string refusal = SelfExtractorRefusal(file, is_signed); !refusal.empty()) {
    outcome.errors.push_back("check failed: " + Shown(request.checked) + ": " + refusal);
    return outcome;
  }
  outcome.listing.push_back(SignatureLine(request, file, is_signed));
  std::vector<unsigned char> record(kLongestSettingsRecord);
  Settings settings;
  // Only kDamaged fails here, and the check goes on regardless, listing whatever `settings` holds
  // and judging every entry, so one run reports every failure.
  if (ReadSettings(file, record.data(), settings) == SettingsFound::kDamaged)
    outcome.errors.push_back("check failed: its settings do not read back whole: the stub unpacks nothing");
  ListSettings(settings, outcome.listing);
  const PayloadVerdict verdict = CheckPayload(file);
  for (const PayloadFinding& w : verdict.warnings) outcome.warnings.push_back(Described(w));
  for (const PayloadFinding& r : verdict.refusals) outcome.errors.push_back("check failed: " + Described(r));
  // A mismatch either way fails: a tree unpacked flat loses files that share a name, and settings
  // that keep folders have no folders to keep.
  if (verdict.tree != settings.keep_folders)
    outcome.errors.push_back(std::string("check failed: ") +
                             (verdict.tree ? "its entries lie in folders, which the stub unpacks flat: files of one "
                                             "name overwrite each other"
                                           : "its settings keep folders the payload does not have"));
  const ReadBack read = ReadBackArchive(file, settings.keep_folders ? UnpackWithFolders : UnpackFlat);
  // comparison.intact is indexed in step with verdict.entries, one verdict per declared entry.
  const ReadBackComparison comparison = CompareReadBack(verdict.entries, read);
  for (std::size_t i = 0; i < verdict.entries.size(); ++i)
    outcome.listing.push_back(EntryLine(verdict.entries[i], comparison.intact[i]));
  for (const std::string& failure : comparison.failures) outcome.errors.push_back("check failed: " + failure);
  // The setup program's head is judged only once every entry read back intact and nothing was
  // refused, so read.setup_head comes from an archive that passed.
  if (comparison.failures.empty() && verdict.refusals.empty()) {
    MemoryArchiveFile head(read.setup_head.data(), read.setup_head.size());
    std::string warning;
    if (const std::string rule = SetupRefusal(head, warning); !rule.empty())
      outcome.errors.push_back("check failed: " + Described({kSetupProgram, rule}));
    if (!warning.empty()) outcome.warnings.push_back(Described({kSetupProgram, warning}));
  }
  // "FAILED" follows any error of any step, damaged settings and a refused setup included, not
  // only entries that failed to read back.
  outcome.listing.push_back(Count(verdict.entries.size()) + ": " +
                            (outcome.errors.empty() ? "all intact, as the stub unpacks them" : "FAILED"));
  return outcome;
}
