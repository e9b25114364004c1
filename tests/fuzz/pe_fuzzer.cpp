// Runs the certificate-table reader, the settings record's reader and the
// packing tool's stub checks over arbitrary executable headers, and holds
// them to what they promise: the signed length never reaches past the file, a
// stub the tool accepts is read whole (it carries no certificate table and
// nothing after its image), and the record's texts read lie within it.

#include <cstdio>
#include <cstdlib>

#include "unpack/pe_image.h"
#include "tools/pack/payload/stub_image.h"
#include "unpack/archive_file.h"
#include "unpack/archive_file_memory.h"
#include "unpack/settings_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryArchiveFile file(data, size);
  const std::uint64_t signed_length = BytesBeforeCertificateTable(file);
  if (signed_length > size) {
    std::fprintf(stderr, "signed length %llu beyond the file's %zu bytes\n",
                 static_cast<unsigned long long>(signed_length), size);
    std::abort();
  }
  if (StubRefusal(file).empty() && signed_length != size) {
    std::fprintf(stderr, "an accepted stub is read only to %llu of %zu bytes\n",
                 static_cast<unsigned long long>(signed_length), size);
    std::abort();
  }
  static unsigned char record[kLongestSettingsRecord];
  Settings settings;
  if (ReadSettings(file, record, settings) == SettingsFound::kRead) {
    for (const std::string_view text : {settings.title, settings.german_title, settings.message, settings.german_message}) {
      const auto* start = reinterpret_cast<const unsigned char*>(text.data());
      if (!text.empty() && (start < record || start + text.size() > record + sizeof(record))) {
        std::fprintf(stderr, "a text of the record lies outside it\n");
        std::abort();
      }
    }
  }
  return 0;
}
