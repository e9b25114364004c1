// The working folder's access list as a self-relative security descriptor.

#include "host/folder_access.h"

#include <cstring>

namespace {

// Security identifiers: revision 1, a count of sub-authorities, the 6-byte
// authority (big-endian), the sub-authorities (little-endian).
constexpr unsigned char kSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};                        // S-1-5-18
constexpr unsigned char kAdministrators[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};  // S-1-5-32-544
// Whoever owns a file or folder: an entry for it replaces the owner's
// implicit right to change the access list (Vista on).
constexpr unsigned char kOwnerRights[] = {1, 1, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0};  // S-1-3-4

constexpr std::uint32_t kFullControl = 0x001F01FF;  // FILE_ALL_ACCESS
constexpr std::uint32_t kReadAndRun = 0x001200A9;   // FILE_GENERIC_READ | FILE_GENERIC_EXECUTE

// The descriptor's header: revision, control (self-relative, an access list
// there and protected from inheritance), and where its parts stand.
constexpr std::size_t kHeaderSize = 20;
constexpr std::uint16_t kControl = 0x8000 /* self-relative */ | 0x1000 /* protected */ | 0x0004 /* present */;
// The access list's header, and each entry's: allowed, inherited by files
// (object) and folders (container) below.
constexpr std::size_t kAclHeaderSize = 8, kAceHeaderSize = 8;
constexpr unsigned char kAclRevision = 2, kAllowed = 0, kInherited = 0x01 | 0x02;

void Put(unsigned char* at, std::uint32_t value, unsigned size) {
  for (unsigned i = 0; i < size; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The length of the identifier `sid` says it has; 0 when it is none.
std::size_t SidLength(std::string_view sid) {
  if (sid.size() < 8 || static_cast<unsigned char>(sid[0]) != 1 || static_cast<unsigned char>(sid[1]) > 15) return 0;
  const std::size_t length = 8 + 4 * static_cast<std::size_t>(static_cast<unsigned char>(sid[1]));
  return length == sid.size() ? length : 0;
}

class AclWriter {
 public:
  explicit AclWriter(unsigned char* acl) : acl_(acl), end_(kAclHeaderSize) {}
  void Allow(std::string_view sid, std::uint32_t rights) {
    unsigned char* ace = acl_ + end_;
    const std::size_t size = kAceHeaderSize + sid.size();
    ace[0] = kAllowed;
    ace[1] = kInherited;
    Put(ace + 2, static_cast<std::uint32_t>(size), 2);
    Put(ace + 4, rights, 4);
    std::memcpy(ace + kAceHeaderSize, sid.data(), sid.size());
    end_ += size;
    ++count_;
  }
  std::size_t Finish() {
    acl_[0] = kAclRevision;
    acl_[1] = 0;
    Put(acl_ + 2, static_cast<std::uint32_t>(end_), 2);
    Put(acl_ + 4, count_, 2);
    Put(acl_ + 6, 0, 2);
    return end_;
  }

 private:
  unsigned char* acl_;
  std::size_t end_;
  unsigned count_ = 0;
};

std::string_view Of(const unsigned char* sid, std::size_t size) { return {reinterpret_cast<const char*>(sid), size}; }

}  // namespace

std::size_t WriteFolderDescriptor(const RunningUser& user, unsigned char* out) {
  if (SidLength(user.sid) == 0) return 0;
  std::memset(out, 0, kFolderDescriptorSize);
  out[0] = 1;  // revision
  Put(out + 2, kControl, 2);
  Put(out + 16, kHeaderSize, 4);  // the access list follows the header
  AclWriter acl(out + kHeaderSize);
  acl.Allow(Of(kSystem, sizeof(kSystem)), kFullControl);
  acl.Allow(Of(kAdministrators, sizeof(kAdministrators)), kFullControl);
  const bool as_system = user.sid == Of(kSystem, sizeof(kSystem));
  if (user.elevation == Elevation::kElevated || as_system) {
    // Nothing unelevated writes here; nor may an owner who is the user give
    // itself the right to.
    if (!as_system) acl.Allow(user.sid, kReadAndRun);
    acl.Allow(Of(kOwnerRights, sizeof(kOwnerRights)), kReadAndRun);
  } else {
    acl.Allow(user.sid, kFullControl);
  }
  return kHeaderSize + acl.Finish();
}
