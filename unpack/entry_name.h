#pragma once
// The parts of an entry name the unpack routine works with. Names use "\" as
// separator here: the routine has replaced every "/" before.

#include <cstdint>
#include <string_view>

// An entry's name as it is read: the stored bytes, or the UTF-8 name an
// Info-ZIP Unicode Path field of its extra field carries for exactly those
// bytes (its CRC-32 matches them); UTF-8 too where the entry's flags say so.
struct EntryName {
  std::string_view bytes;
  bool utf8;
};
EntryName ReadEntryName(std::string_view stored, std::string_view extra, std::uint32_t flags);

// The name without leading and trailing space characters (code 32 only).
std::string_view TrimSpaces(std::string_view name);

// The text after the last "\" (the whole name without one). A leading double
// quote is skipped, and then the part stops before the next double quote.
std::string_view FilePart(std::string_view name);

// The text up to and including the last "\" before the first "|"; empty without
// one. A leading double quote is skipped.
std::string_view FolderPart(std::string_view name);

// Everything after the first ":\", or the whole name without one.
std::string_view RemoveDrivePrefix(std::string_view name);

// How an output name is judged: as UTF-8 or in the ANSI code page (the
// superscript digits of a device name differ), and whether each component
// must stand as it is written (in a tree, made through paths Windows takes
// as they are, where a trailing dot or space is never dropped).
struct NameRules {
  bool utf8 = false;
  bool exact_components = false;
};

// Whether an output name, relative to the destination, stays inside it and
// names a plain file or folder: no "." or ".." component, no leading "\", no
// ":" (drive or alternate stream), no control character, none of <>"|?*, no
// component that Windows takes for a device (CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1-9, LPT1-9 and their superscript digits, with or without an
// extension), and, under exact components, none ending in a dot or a space.
bool IsSafeOutputName(std::string_view name, const NameRules& rules = {});
