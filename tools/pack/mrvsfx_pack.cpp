// mrvsfx-pack: writes a self-extractor, the stub followed by a payload ZIP,
// refusing any payload the stub would not unpack faithfully, and checks
// finished (possibly signed) self-extractors as the stub reads them. This is
// the one place that prints: messages to standard error, each with the tool's
// name; check's listing to standard output; progress on a terminal.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/pack/commands.h"
#include "tools/pack/options/options.h"
#include "tools/pack/platform/platform.h"

namespace {

constexpr char kTryHelp[] = "Try 'mrvsfx-pack --help' for more information.\n";

void ToErrors(const std::string& text) { WriteText(stderr, "mrvsfx-pack: " + text + "\n"); }

// Bytes done of the total on one updating line of a terminal, at most ten
// times a second; nothing where standard error is no terminal.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown && ErrorsGoToATerminal()) {}
  ~ProgressLine() { Clear(); }
  void Show(std::uint64_t done, std::uint64_t total) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double mb = 1024.0 * 1024.0;
    std::fprintf(stderr, "\rmrvsfx-pack: %.1f of %.1f MiB (%d%%)", static_cast<double>(done) / mb,
                 static_cast<double>(total) / mb, total ? static_cast<int>(done * 100 / total) : 100);
    std::fflush(stderr);
    drawn_ = true;
  }
  void Clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%60s\r", "");
    drawn_ = false;
  }

 private:
  bool shown_, drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

int Print(const Outcome& outcome, Verbosity verbosity) {
  const bool quiet = verbosity == Verbosity::kQuiet;
  if (!quiet) {
    for (const std::string& line : outcome.listing) WriteText(stdout, line + "\n");
    std::fflush(stdout);
    for (const std::string& warning : outcome.warnings) ToErrors("warning: " + warning);
  }
  if (verbosity == Verbosity::kVerbose) {
    for (const std::string& detail : outcome.details) ToErrors(detail);
  }
  for (const std::string& error : outcome.errors) ToErrors(error);
  if (!quiet && outcome.errors.empty() && !outcome.summary.empty()) ToErrors(outcome.summary);
  return outcome.errors.empty() ? 0 : 1;
}

}  // namespace

int ToolMain(int argc, char** argv) {
  Request request;
  std::string usage_error;
  if (!ReadCommandLine(argc, argv, std::getenv("SOURCE_DATE_EPOCH"), request, usage_error)) {
    if (!usage_error.empty()) ToErrors(usage_error);
    WriteText(stderr, kTryHelp);
    return 2;
  }
  switch (request.command) {
    case Request::Command::kHelp:
      WriteText(stdout, kHelp);
      return 0;
    case Request::Command::kVersion:
      WriteText(stdout, std::string("mrvsfx-pack ") + MRV_VERSION + "\n");
      return 0;
    case Request::Command::kCheck:
      return Print(Check(request), request.verbosity);
    case Request::Command::kPack:
      break;
  }
  ProgressLine progress(request.verbosity != Verbosity::kQuiet);
  const Outcome outcome = Pack(request, [&](std::uint64_t done, std::uint64_t total) { progress.Show(done, total); });
  progress.Clear();
  return Print(outcome, request.verbosity);
}
