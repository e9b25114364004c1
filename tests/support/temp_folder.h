#pragma once
// A fresh folder of the host's temporary folder for one test or fuzzing run,
// removed with everything in it at the end. Without one nothing can run
// safely (paths would fall back to the root), so failing to make it aborts.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

class TempFolder {
 public:
  explicit TempFolder(const char* purpose) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("mrv-") + purpose + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
      std::perror(pattern.c_str());
      std::abort();
    }
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
