// The settings record as the stub and the packing tool's check read it.

#include "unpack/settings_record.h"

#include <cstring>

#include "base/utf8.h"
#include "unpack/crc32.h"
#include "unpack/pe_image.h"
#include "unpack/zip_format.h"

// Compared in full against the record's first 16 bytes; the writer copies these same bytes as the
// record's start.
const unsigned char kSettingsMagic[kSettingsMagicSize] = {'M', 'r', 'v', 'S', 'f', 'x', ' ', 's',
                                                          'e', 't', 't', 'i', 'n', 'g', 's', 1};

bool IsSettingsText(std::string_view text) {
  return !text.empty() && text.size() <= kLongestSettingsText && IsStrictUtf8(text);
}

namespace {

// Searches the eight tags in turn and returns null for a tag this reader does not know.
const SettingsField* FieldOf(std::uint32_t tag) {
  for (const SettingsField& field : kSettingsFields) {
    if (field.tag == tag) return &field;
  }
  return nullptr;
}

}  // namespace

SettingsFound ReadSettings(ArchiveFile& file, unsigned char* bytes, Settings& settings) {
  settings = Settings();
  PeHeaders headers;
  std::uint64_t at = 0;
  // The record is looked for only at the end of the image's last section. Its first 20 bytes hold
  // the magic and the length.
  if (!ReadPeHeaders(file, headers) || !ReadImageEnd(file, headers, at) ||
      file.ReadAt(at, bytes, kSettingsFieldsStart) != kSettingsFieldsStart ||
      std::memcmp(bytes, kSettingsMagic, kSettingsMagicSize) != 0)
    return SettingsFound::kNone;
  const std::uint32_t length = GetLittleEndian(bytes + kSettingsLengthField, 4);
  // The length counts the whole record, the CRC included: at least 24 bytes and at most
  // kLongestSettingsRecord, the size of `bytes`. The record must also end within the signed bytes.
  // Example: one choice alone makes 20 + 4 + 4 = 28 bytes.
  if (length < kSettingsFieldsStart + kSettingsCrcSize || length > kLongestSettingsRecord ||
      at + length > BytesBeforeCertificateTable(file) ||
      file.ReadAt(at + kSettingsFieldsStart, bytes + kSettingsFieldsStart, length - kSettingsFieldsStart) !=
          length - kSettingsFieldsStart)
    return SettingsFound::kDamaged;
  const std::size_t fields_end = length - kSettingsCrcSize;
  // The CRC in the record's last 4 bytes covers the magic, the length and every field.
  if (MrvCrc32(0, bytes, static_cast<unsigned>(fields_end)) != GetLittleEndian(bytes + fields_end, 4))
    return SettingsFound::kDamaged;
  for (std::size_t at_field = kSettingsFieldsStart; at_field < fields_end;) {
    // A field header that would run into the CRC's place counts as damage.
    if (fields_end - at_field < kSettingsFieldHeader) return SettingsFound::kDamaged;
    const std::uint32_t tag = GetLittleEndian(bytes + at_field, 2), size = GetLittleEndian(bytes + at_field + 2, 2);
    const std::size_t value = at_field + kSettingsFieldHeader;
    const SettingsField* field = FieldOf(tag);
    // A choice this stub would not carry out leaves the release's choices unknown.
    if (!field || size > fields_end - value) return SettingsFound::kDamaged;
    if (field->text) {
      // The text points into `bytes`, so it is valid only while that buffer is.
      std::string_view& text = settings.*(field->text);
      text = {reinterpret_cast<const char*>(bytes + value), size};
      if (!IsSettingsText(text)) return SettingsFound::kDamaged;
    } else {
      // A choice carries no bytes: its presence alone sets it.
      if (size != 0) return SettingsFound::kDamaged;
      settings.*(field->choice) = true;
    }
    // A tag that appears twice is read twice: a later text replaces the earlier one, and a choice
    // simply stays set.
    at_field = value + size;
  }
  return SettingsFound::kRead;
}
