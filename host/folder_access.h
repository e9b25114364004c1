#pragma once
// The access list the working folder is made with, in the same call that
// makes it, so that there is no moment without it: protected from what the
// temporary folder hands down, and inherited by every file and folder made
// in it. Full control for the system and for Administrators; for the user the
// run belongs to, full control when it runs unelevated, and only reading and
// running when it runs elevated or as the system, so that nothing unelevated
// can write in a folder an elevated setup runs from (a setup that starts an
// unelevated helper from it can still read it). Where Windows keeps no
// elevation (before Vista) the user's full control stands. Written as the
// bytes of a self-relative security descriptor, as Windows lays it out, so
// that it is tested natively and read back by Windows' own parser.

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class Elevation {
  kUnknown,  // Windows keeps none (before Vista)
  kUnelevated,
  kElevated,
};

// What the access list is built for: the user's security identifier, as
// Windows lays one out (a revision, a count, the authority and the
// sub-authorities), and how the run is elevated.
struct RunningUser {
  std::string_view sid;
  Elevation elevation;
};

// A security descriptor fits in this many bytes, whatever the user's identifier.
inline constexpr std::size_t kFolderDescriptorSize = 256;

// Writes the working folder's security descriptor for `user` into `out`
// (kFolderDescriptorSize bytes); its length, or 0 when `user.sid` is no
// security identifier (nothing may then be made).
std::size_t WriteFolderDescriptor(const RunningUser& user, unsigned char* out);
