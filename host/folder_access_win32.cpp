// The working folder's access list for this process's user, from its token.

#include "host/folder_access_win32.h"

#include "base/handles_win32.h"

bool FolderAccess::Prepare() {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
  const KernelHandle token(opened);
  alignas(8) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenUser, user, sizeof(user), &size)) return false;
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  // Its length from its count of sub-authorities, the second byte.
  const std::string_view sid_bytes(static_cast<const char*>(sid), 8 + 4 * std::size_t{static_cast<unsigned char*>(sid)[1]});
  // Windows before Vista keeps no elevation, and refuses the question.
  TOKEN_ELEVATION elevated = {};
  const Elevation elevation =
      !GetTokenInformation(token.get(), TokenElevation, &elevated, sizeof(elevated), &size) ? Elevation::kUnknown
      : elevated.TokenIsElevated                                                              ? Elevation::kElevated
                                                                                              : Elevation::kUnelevated;
  return PrepareFor({sid_bytes, elevation});
}

bool FolderAccess::PrepareFor(const RunningUser& user) {
  attributes_.lpSecurityDescriptor = WriteFolderDescriptor(user, descriptor_) ? descriptor_ : nullptr;
  return attributes_.lpSecurityDescriptor != nullptr;
}
