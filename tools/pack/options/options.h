#pragma once
// The packing tool's command line, read as getopt reads it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

enum class Verbosity { kQuiet, kNormal, kVerbose };

struct Request {
  enum class Command { kPack, kCheck, kHelp, kVersion } command = Command::kPack;
  std::filesystem::path stub, payload, output, checked;
  std::optional<std::int64_t> mtime;  // seconds since 1970, UTC
  std::string mtime_note;             // why the date was clamped, where it was
  int level = 0;                      // see tools/pack/archive/compressor.h
  bool level_given = false;
  unsigned threads = 0;  // 0: one for each core
  Verbosity verbosity = Verbosity::kNormal;
  // The release's choices, recorded in the self-extractor (unpack/settings_record.h).
  std::string title, german_title, message, german_message;
  bool pass_arguments = false, pass_exit_code = false, self_path = false;
};

// Reads the arguments (UTF-8) into `request`; `source_date_epoch` is the
// environment's SOURCE_DATE_EPOCH, or null. False on a usage error, which
// `usage_error` words in one line (empty where getopt has said it already).
bool ReadCommandLine(int argc, char** argv, const char* source_date_epoch, Request& request, std::string& usage_error);

// A path given on the command line in UTF-8, the same path in UTF-8, and the
// path shown in a message: UTF-8, with control characters written as \xNN so
// that a message never sends them to a terminal.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8Of(const std::filesystem::path& path);
std::string Shown(const std::filesystem::path& path);

extern const char kHelp[];
