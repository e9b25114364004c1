// A self-extractor read back with the stub's own unpack routine, and compared.

#include "tools/pack/payload/read_back.h"

#include <algorithm>
#include <map>

#include "base/stub_identity.h"
#include "unpack/unpack.h"
#include "zlib.h"

namespace {

// The setup program's first bytes, enough for its headers.
constexpr std::size_t kSetupHead = 65536;

std::string WithSlashes(std::string_view name) {
  std::string text(name);
  // Backslashes become "/" so that these paths compare with the declared names.
  for (char& c : text) c = c == '\\' ? '/' : c;
  return text;
}

// An unpack output that keeps a record of each file and folder instead of
// writing it.
class CountingOutput final : public UnpackOutput {
 public:
  explicit CountingOutput(ReadBack& read) : read_(read) {}
  bool MakeFolders(const OutputPath& path) override {
    // Every folder along the name, up to its last separator.
    const std::string name = WithSlashes(path.name);
    // Every prefix before a slash is recorded: "a/b/c.txt" adds "a" and "a/b", and a name without
    // a slash adds none.
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
      read_.folders.insert(name.substr(0, slash));
    return true;
  }
  bool Create(const OutputPath& path, bool) override {
    // Each created file starts a new record with size 0, the CRC-32 of no bytes, and complete set
    // to true. Write and Remove act on the last record, so they rely on Create having come first.
    read_.files.push_back({WithSlashes(path.name), 0, static_cast<std::uint32_t>(crc32(0, nullptr, 0)), true});
    setup_ = path.name == kSetupProgram;
    // The head is cleared, so a later file of that name keeps only its own first bytes.
    if (setup_) read_.setup_head.clear();
    return true;
  }
  bool Write(const void* data, std::uint32_t length) override {
    ReadBackEntry& entry = read_.files.back();
    entry.size += length;
    entry.crc = static_cast<std::uint32_t>(crc32(entry.crc, static_cast<const Bytef*>(data), length));
    // Only the first kSetupHead bytes are kept. With 65,000 already held and 4,096 written, 536
    // are appended.
    if (setup_ && read_.setup_head.size() < kSetupHead)
      read_.setup_head.append(static_cast<const char*>(data),
                              std::min<std::size_t>(length, kSetupHead - read_.setup_head.size()));
    return true;
  }
  bool Flush() override { return true; }
  void Stamp(DateValue) override {}
  bool Close() override { return true; }
  // The routine's removal of a file marks that record incomplete. The record stays, so the
  // comparison can report it.
  void Remove(const OutputPath&) override { read_.files.back().complete = false; }

 private:
  ReadBack& read_;
  bool setup_ = false;
};

std::string Hex(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

ReadBack ReadBackArchive(ArchiveFile& file, int mode) {
  ReadBack read;
  CountingOutput output(read);
  // The root of no file system: every path the routine makes is "\" and a name.
  UnpackArchiveTo(output, file, "*.*", "", mode);
  return read;
}

ReadBackComparison CompareReadBack(const std::vector<PayloadEntry>& declared, const ReadBack& read) {
  ReadBackComparison result;
  std::vector<std::string>& failures = result.failures;
  std::map<std::string, const ReadBackEntry*> by_name;
  for (const ReadBackEntry& entry : read.files) {
    // Duplicates are reported, and the first record of each name is the one compared.
    if (!by_name.emplace(entry.name, &entry).second)
      failures.push_back("entry '" + Escaped(entry.name) + "' is written more than once");
  }
  for (const PayloadEntry& entry : declared) {
    // One flag is pushed per declared entry, so `intact` follows the declared order.
    result.intact.push_back(false);
    const std::string name = "entry '" + Escaped(entry.name) + "'";
    const std::string path = WithSlashes(entry.name);
    if (!path.empty() && path.back() == '/') {
      // A folder entry is checked against the folders made, with its trailing "/" removed.
      if (read.folders.count(path.substr(0, path.size() - 1))) result.intact.back() = true;
      else failures.push_back(name + " is a folder that is not made");
      continue;
    }
    const auto found = by_name.find(path);
    if (found == by_name.end()) {
      failures.push_back(name + " is not unpacked");
      continue;
    }
    const ReadBackEntry& got = *found->second;
    if (!got.complete) {
      failures.push_back(name + " does not read back intact (size or CRC-32)");
    } else if (got.size != entry.size) {
      failures.push_back(name + " reads back " + std::to_string(got.size) + " bytes, declared " + std::to_string(entry.size));
    } else if (got.crc != entry.crc) {
      failures.push_back(name + " reads back with CRC-32 " + Hex(got.crc) + ", declared " + Hex(entry.crc));
    } else {
      result.intact.back() = true;
    }
    // Each matched file is erased, so what remains below was unpacked but never declared. A second
    // declared entry of the same name then reads as not unpacked.
    by_name.erase(found);
  }
  for (const auto& [name, entry] : by_name) failures.push_back("entry '" + Escaped(name) + "' is not in the archive's list");
  return result;
}
