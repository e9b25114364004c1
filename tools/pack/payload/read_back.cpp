// A self-extractor read back with the stub's own unpack routine, and compared.

#include "tools/pack/payload/read_back.h"

#include <map>

#include "unpack/unpack.h"
#include "zlib.h"

namespace {

// An unpack output that keeps a record of each file instead of writing it.
class CountingOutput final : public UnpackOutput {
 public:
  explicit CountingOutput(std::vector<ReadBackEntry>& entries) : entries_(entries) {}
  bool MakeFolders(const OutputPath&) override { return true; }
  bool Create(const OutputPath& path, bool) override {
    entries_.push_back({std::string(path.name), 0, static_cast<std::uint32_t>(crc32(0, nullptr, 0)), true});
    return true;
  }
  bool Write(const void* data, std::uint32_t length) override {
    ReadBackEntry& entry = entries_.back();
    entry.size += length;
    entry.crc = static_cast<std::uint32_t>(crc32(entry.crc, static_cast<const Bytef*>(data), length));
    return true;
  }
  bool Flush() override { return true; }
  void Stamp(DateValue) override {}
  bool Close() override { return true; }
  void Remove(const OutputPath&) override { entries_.back().complete = false; }

 private:
  std::vector<ReadBackEntry>& entries_;
};

std::string Hex(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::vector<ReadBackEntry> ReadBack(ArchiveFile& file) {
  std::vector<ReadBackEntry> entries;
  CountingOutput output(entries);
  // The root of no file system: every path the routine makes is "\" and a name.
  UnpackArchiveTo(output, file, "*.*", "", UnpackFlat);
  return entries;
}

ReadBackComparison CompareReadBack(const std::vector<PayloadEntry>& declared,
                                   const std::vector<ReadBackEntry>& read) {
  ReadBackComparison result;
  std::vector<std::string>& failures = result.failures;
  std::map<std::string, const ReadBackEntry*> by_name;
  for (const ReadBackEntry& entry : read) {
    if (!by_name.emplace(entry.name, &entry).second)
      failures.push_back("entry '" + Escaped(entry.name) + "' is written more than once");
  }
  for (const PayloadEntry& entry : declared) {
    result.intact.push_back(false);
    const std::string name = "entry '" + Escaped(entry.name) + "'";
    const auto found = by_name.find(entry.name);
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
    by_name.erase(found);
  }
  for (const auto& [name, entry] : by_name) failures.push_back("entry '" + Escaped(name) + "' is not in the archive's list");
  return result;
}
