#pragma once
// The choices a release engineer makes when packing, recorded in the
// self-extractor between the stub's image and the payload archive, inside the
// bytes a signature covers: the one reader and the one writer of that record,
// which the stub, the packing tool, its check and the tests share.
//
// The record: the 16 bytes of kSettingsMagic; its whole length (4 bytes);
// fields, each a tag (2 bytes), a length (2 bytes) and that many bytes; the
// CRC-32 of everything before it (4 bytes). Numbers are little-endian. A
// self-extractor without choices carries no record: the archive follows the
// image at once, as from a stub that knows of none.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "unpack/archive_file.h"

struct Settings {
  // The payload's folders are recreated (without: every file flat into the
  // working folder).
  bool keep_folders = false;
  // The window's title and wait message for every language but German, and
  // for German; UTF-8, empty for the built-in ones.
  std::string_view title, german_title, message, german_message;
  // The self-extractor's arguments go on to the setup program.
  bool pass_arguments = false;
  // The self-extractor ends with the setup program's exit code.
  bool pass_exit_code = false;
  // The setup program finds the self-extractor's own path in the environment.
  bool self_path = false;
};

// The record's fields, by tag: each sets a text or a choice of Settings (a
// choice's field holds no bytes).
struct SettingsField {
  std::uint16_t tag;
  std::string_view Settings::*text;
  bool Settings::*choice;
};
inline constexpr SettingsField kSettingsFields[] = {
    {1, nullptr, &Settings::keep_folders},  {2, &Settings::title, nullptr},
    {3, &Settings::german_title, nullptr},  {4, &Settings::message, nullptr},
    {5, &Settings::german_message, nullptr}, {6, nullptr, &Settings::pass_arguments},
    {7, nullptr, &Settings::pass_exit_code}, {8, nullptr, &Settings::self_path},
};
inline constexpr std::size_t kSettingsLengthField = 16, kSettingsFieldsStart = 20, kSettingsCrcSize = 4,
                             kSettingsFieldHeader = 4;

inline constexpr std::size_t kSettingsMagicSize = 16;
// Held whole by every stub that reads the record, where the packing tool
// finds it.
extern const unsigned char kSettingsMagic[kSettingsMagicSize];

// The longest record, and the longest text in it, in bytes.
inline constexpr std::size_t kLongestSettingsRecord = 8192;
inline constexpr std::size_t kLongestSettingsText = 1024;

// Whether `text` is one the record may carry and the stub can show: UTF-8 as
// the standard has it, of 1 to kLongestSettingsText bytes.
bool IsSettingsText(std::string_view text);

enum class SettingsFound {
  kNone,     // no record: every choice is the default
  kRead,     // read whole
  kDamaged,  // a record that does not read back whole, or holds what this reader does not know
};

// Reads the record that may stand after the image of the self-extractor in
// `file`, within the bytes a signature covers, into `bytes`
// (kLongestSettingsRecord of them, which the texts of `settings` then point
// into). A file that holds no image holds no record.
SettingsFound ReadSettings(ArchiveFile& file, unsigned char* bytes, Settings& settings);

// The record of `settings`; empty when every choice is the default. Texts
// must be UTF-8 of at most kLongestSettingsText bytes. (Written by the
// packing tool alone: a translation unit of its own, which the stub never
// links.)
std::string SettingsRecord(const Settings& settings);
