#pragma once
// Where the unpack routine puts what it unpacks.

#include <cstdint>
#include <string_view>

#include "unpack/date_value.h"

// A path the unpack routine names: the destination, and a name below it.
struct OutputPath {
  std::string_view base;  // the destination, in the ANSI code page, ending with "\"
  std::string_view name;  // below it, "\" between its folders; UTF-8 where `utf8` says so, else ANSI
  bool utf8 = false;
};

class UnpackOutput {
 public:
  // Creates every missing folder along the path up to its last "\"; the text
  // after it is not taken for a folder. With an empty name those are the
  // destination's own (made as far as they can be); with a name only those
  // below the destination, which stands by then. Below the destination a
  // folder that stands already must be a plain folder (never a link, followed
  // elsewhere): false when one is not, or one cannot be made.
  virtual bool MakeFolders(const OutputPath& path) = 0;
  // Creates the file at `path` and makes it the open output: where one stands
  // already, replaces it (`replace`) or fails.
  virtual bool Create(const OutputPath& path, bool replace) = 0;
  // Appends to the open output; false when the write failed or fell short.
  virtual bool Write(const void* data, std::uint32_t length) = 0;
  // Hands what waits in the write buffer to the file; false when that failed.
  virtual bool Flush() = 0;
  // Sets the open output's last-write time from the entry's date.
  virtual void Stamp(DateValue date) = 0;
  // Closes the open output; false when the system reports a failure.
  virtual bool Close() = 0;
  // Deletes a file that must not be handed on.
  virtual void Remove(const OutputPath& path) = 0;

 protected:
  ~UnpackOutput() = default;
};
