// The settings record as the packing tool writes it.

#include "unpack/crc32.h"
#include "unpack/settings_record.h"
#include "unpack/zip_format.h"

// Builds the fields in kSettingsFields order, each as a tag, a 2-byte length and its text, passing
// over empty texts and unset choices.
std::string SettingsRecord(const Settings& settings) {
  std::string fields;
  for (const SettingsField& field : kSettingsFields) {
    const std::string_view text = field.text ? settings.*(field.text) : std::string_view();
    if (field.text ? text.empty() : !(settings.*(field.choice))) continue;
    AppendLittleEndian(fields, field.tag, 2);
    // A choice's length is always 0, since its text view is empty.
    AppendLittleEndian(fields, static_cast<std::uint32_t>(text.size()), 2);
    fields += text;
  }
  if (fields.empty()) return {};
  std::string record(reinterpret_cast<const char*>(kSettingsMagic), kSettingsMagicSize);
  // Example: with only keep_folders set, the fields take 4 bytes and the stored length is 16 + 4 +
  // 4 + 4 = 28.
  AppendLittleEndian(record, static_cast<std::uint32_t>(kSettingsFieldsStart + fields.size() + kSettingsCrcSize), 4);
  record += fields;
  const unsigned long crc =
      MrvCrc32(0, reinterpret_cast<const unsigned char*>(record.data()), static_cast<unsigned>(record.size()));
  AppendLittleEndian(record, static_cast<std::uint32_t>(crc), 4);
  return record;
}
