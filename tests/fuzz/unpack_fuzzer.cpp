// Runs the unpack routine over arbitrary archive bytes into a scratch folder,
// in both modes, and checks that nothing lands outside the destination.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"
#include "unpack/archive_file_memory.h"
#include "unpack/output_posix.h"
#include "unpack/unpack.h"

namespace fs = std::filesystem;

namespace {

// Refuses, loudly, any path the routine hands over that leads out of the destination.
class GuardedOutput final : public UnpackOutput {
 public:
  // The destination arrives with a trailing slash, so a sibling such as out2 does not pass the
  // prefix test in Checked.
  explicit GuardedOutput(std::string destination) : destination_(std::move(destination)) {}
  // Each call that names a path goes through Checked before the real output sees it. Write, Flush,
  // Stamp and Close act on the file already opened under a checked name.
  bool MakeFolders(const OutputPath& path) override { return inner_.MakeFolders(Checked(path)); }
  bool Create(const OutputPath& path, bool replace) override { return inner_.Create(Checked(path), replace); }
  bool Write(const void* data, std::uint32_t length) override { return inner_.Write(data, length); }
  bool Flush() override { return inner_.Flush(); }
  void Stamp(DateValue date) override { inner_.Stamp(date); }
  bool Close() override { return inner_.Close(); }
  void Remove(const OutputPath& path) override { inner_.Remove(Checked(path)); }

 private:
  // Joins base and name and normalises . and .. lexically, without the disk. It aborts unless the
  // result starts with the destination, and returns the path unchanged.
  const OutputPath& Checked(const OutputPath& path) {
    const std::string whole = PosixOutput::ToPosix(path.base) + PosixOutput::ToPosix(path.name);
    const std::string text = fs::path(whole).lexically_normal().string();
    if (text.compare(0, destination_.size(), destination_) != 0) {
      std::fprintf(stderr, "path outside the destination: %s\n", whole.c_str());
      std::abort();
    }
    return path;
  }
  PosixOutput inner_;
  std::string destination_;
};

// One temporary folder serves the whole run, and the destination is its out sub-folder.
struct Scratch {
  TempFolder folder{"fuzz"};
  std::string root = folder.path().string(), destination = root + "/out";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the scratch folder is made once and reused for every input.
  static Scratch scratch;
  MemoryArchiveFile archive(data, size);
  for (int mode : {UnpackFlat, UnpackWithFolders}) {
    GuardedOutput output(scratch.destination + "/");
    UnpackArchiveTo(output, archive, "*.*", scratch.destination.c_str(), mode);
    // Anything in the root other than out was written beside the destination. Removing out
    // afterwards lets each mode and each input start from an empty folder.
    for (const auto& item : fs::directory_iterator(scratch.root)) {
      const std::string name = item.path().filename().string();
      if (name != "out") {
        std::fprintf(stderr, "written beside the destination: %s\n", name.c_str());
        std::abort();
      }
    }
    fs::remove_all(scratch.destination);
  }
  return 0;
}
