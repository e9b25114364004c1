#pragma once
// The packing tool's two commands. Each gathers what it finds into an
// Outcome, which one place prints (tools/pack/mrvsfx_pack.cpp).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/pack/options/options.h"

struct Outcome {
  std::vector<std::string> errors;    // why it failed; none when it went through
  std::vector<std::string> warnings;
  std::vector<std::string> details;   // shown with --verbose
  std::vector<std::string> listing;   // the lines of standard output
  std::string summary;                // what was done, when it went through
};

// Told the count of the payload's bytes read so far, and their total.
using PackProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Writes the self-extractor `request` asks for.
Outcome Pack(const Request& request, const PackProgress& progress);

// Reads the finished self-extractor `request` names as the stub does.
Outcome Check(const Request& request);
