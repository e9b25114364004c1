// The tool's command line, read with getopt.

#include "tools/pack/options/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "tools/pack/archive/compressor.h"
#include "tools/pack/options/dates.h"
#include "tools/pack/payload/payload_rules.h"
#include "unpack/settings_record.h"

// Turns the tool's arguments and the environment's SOURCE_DATE_EPOCH into a Request, or into a
// one-line usage error, and holds the help text and the path helpers the tool's messages use.
// ReadCommandLine first takes a leading `check` as the command, then lets getopt_long fill the
// request while a PackingOnly record notes which packing options were given. It then checks the
// operands against the command and settles the entries' date. Paths are carried as UTF-8 bytes in
// both directions, and Shown escapes control bytes before a path reaches a terminal.
const char kHelp[] =
    "Usage: mrvsfx-pack [OPTION]... PAYLOAD -o OUTPUT\n"
    "  or:  mrvsfx-pack check [OPTION]... FILE\n"
    "Write the self-extractor OUTPUT: the stub followed by the payload archive.\n"
    "PAYLOAD is a folder, whose files and sub-folders become the archive's\n"
    "entries, or a .zip; it must hold mrv.exe, the setup program, at its root.\n"
    "A payload with sub-folders is recreated as a tree. `check` reads FILE, a\n"
    "finished self-extractor, signed or not, as the stub does, lists its entries\n"
    "and their verdicts, and fails on anything the stub would not unpack whole.\n"
    "\n"
    "  -o, --output=OUTPUT  the self-extractor to write\n"
    "      --stub=FILE      the stub to use (default: mrvsfx.exe installed with this\n"
    "                       tool in ../share/mrvsfx/, or beside it in a build tree)\n"
    "  -0 ... -9            compress faster ... better with zlib (-0: store only;\n"
    "                       -6 is the default)\n"
    "      --best           compress best, with libdeflate's strongest level\n"
    "  -T, --threads=N      compress with N threads (default: one for each core);\n"
    "                       the output is the same bytes however many\n"
    "      --mtime=DATE     date every entry at DATE for a reproducible output:\n"
    "                       seconds since 1970 (1700000000 or @1700000000), or\n"
    "                       2023-11-14, 2023-11-14T22:13:20, with Z or an offset\n"
    "                       such as +01:00 (UTC where none is given), from 1980 to\n"
    "                       2107; SOURCE_DATE_EPOCH does the same\n"
    "      --title=TEXT     the window's title (default: Morvel SFX)\n"
    "      --message=TEXT   the window's wait message (default: Please wait: Files\n"
    "                       extract)\n"
    "      --german-title=TEXT, --german-message=TEXT\n"
    "                       the same for users whose language is German (default:\n"
    "                       --title and --message, else the built-in German ones)\n"
    "      --pass-arguments pass the self-extractor's command line on to mrv.exe\n"
    "      --pass-exit-code end with mrv.exe's exit code (1603 where it could not\n"
    "                       be started)\n"
    "      --self-path      tell mrv.exe the self-extractor's own full path in the\n"
    "                       environment variable MRVSFX_PATH\n"
    "  -q, --quiet          print errors only\n"
    "  -v, --verbose        name each entry with its method and sizes\n"
    "  -h, --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 a usage error.\n"
    "Order of a release: brand and build the stub, pack, sign the result, check it.\n";

namespace {

// Values start at 256, above any char, so getopt_long's return for a long-only option never equals
// a short option such as 'o' or '0'.
enum LongOnly {
  kStub = 256,
  kMtime,
  kBest,
  kVersion,
  kTitle,
  kGermanTitle,
  kMessage,
  kGermanMessage,
  kPassArguments,
  kPassExitCode,
  kSelfPath
};

// Options that only packing takes.
struct PackingOnly {
  // Only read through any(), so that `check` can refuse every packing option at once; -q and -v
  // are not recorded here because both commands take them.
  bool output = false, stub = false, mtime = false, level = false, threads = false, settings = false;
  bool any() const { return output || stub || mtime || level || threads || settings; }
};

}  // namespace

// Going through std::u8string makes the path take the bytes as UTF-8 rather than in the platform's
// narrow encoding.
std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay whole; hex holds backslash,
// x, two digits and the terminating null, e.g. a newline (0x0A) becomes \x0a.
std::string Shown(const std::filesystem::path& path) {
  std::string shown;
  for (const char c : Utf8Of(path)) {
    const unsigned byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof(hex), "\\x%02x", byte);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

bool ReadCommandLine(int argc, char** argv, const char* source_date_epoch, Request& request, std::string& usage_error) {
  auto refuse = [&](std::string text) {
    usage_error = std::move(text);
    return false;
  };
  // Resetting the request keeps nothing from an earlier call.
  request = Request();
  request.level = kDefaultLevel;
  // `check` counts only as the very first argument; shifting argv past it lets getopt read the
  // rest as if it were absent.
  if (argc > 1 && std::strcmp(argv[1], "check") == 0) {
    request.command = Request::Command::kCheck;
    --argc;
    ++argv;
  }
  // getopt's messages name the tool, wherever it was started from.
  argv[0] = const_cast<char*>("mrvsfx-pack");
  // getopt_long needs the all-null entry that ends the table.
  static const option kOptions[] = {
      {"output", required_argument, nullptr, 'o'}, {"stub", required_argument, nullptr, kStub},
      {"mtime", required_argument, nullptr, kMtime}, {"best", no_argument, nullptr, kBest},
      {"threads", required_argument, nullptr, 'T'}, {"quiet", no_argument, nullptr, 'q'},
      {"verbose", no_argument, nullptr, 'v'},        {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},   {"title", required_argument, nullptr, kTitle},
      {"german-title", required_argument, nullptr, kGermanTitle},
      {"message", required_argument, nullptr, kMessage},
      {"german-message", required_argument, nullptr, kGermanMessage},
      {"pass-arguments", no_argument, nullptr, kPassArguments},
      {"pass-exit-code", no_argument, nullptr, kPassExitCode},
      {"self-path", no_argument, nullptr, kSelfPath},  {nullptr, 0, nullptr, 0}};
  std::string output, stub, mtime_text;
  PackingOnly given;
  // Setting optind back to 1 makes a second call scan its arguments from the start.
  optind = 1;
  // Each digit is an option of its own, so in -69 both are read and the last, 9, wins; o and T
  // take an argument.
  for (int option; (option = getopt_long(argc, argv, "o:T:qvh0123456789", kOptions, nullptr)) != -1;) {
    switch (option) {
      case 'o': output = optarg; given.output = true; break;
      case kStub: stub = optarg; given.stub = true; break;
      case kMtime: mtime_text = optarg; given.mtime = true; break;
      case kBest: request.level = kBestLevel; given.level = true; break;
      case kTitle: case kGermanTitle: case kMessage: case kGermanMessage: {
        const char* name = option == kTitle ? "--title" : option == kGermanTitle ? "--german-title"
                         : option == kMessage ? "--message" : "--german-message";
        // Refused before it is stored, so a bad text never reaches the request; a repeated option
        // keeps its last value.
        if (!IsSettingsText(optarg))
          return refuse(std::string(name) + ": '" + Escaped(optarg) + "' is no text of UTF-8 from 1 to " +
                        std::to_string(kLongestSettingsText) + " bytes");
        (option == kTitle ? request.title : option == kGermanTitle ? request.german_title
         : option == kMessage ? request.message : request.german_message) = optarg;
        given.settings = true;
        break;
      }
      // The chained assignment sets both the choice and given.settings to true.
      case kPassArguments: request.pass_arguments = given.settings = true; break;
      case kPassExitCode: request.pass_exit_code = given.settings = true; break;
      case kSelfPath: request.self_path = given.settings = true; break;
      case 'T': {
        char* end = nullptr;
        const long threads = std::strtol(optarg, &end, 10);
        // Empty text, trailing characters (4x), or a value outside 1 to 256 are refused; strtol's
        // LONG_MAX on overflow falls above 256, and 08 reads as 8 in base 10.
        if (*optarg == '\0' || *end != '\0' || threads < 1 || threads > 256)
          return refuse("--threads: '" + Escaped(optarg) + "' is no count of threads from 1 to 256");
        request.threads = static_cast<unsigned>(threads);
        given.threads = true;
        break;
      }
      case 'q': request.verbosity = Verbosity::kQuiet; break;
      case 'v': request.verbosity = Verbosity::kVerbose; break;
      // Help and version return at once, skipping every operand and date check, even after
      // `check`.
      case 'h': request.command = Request::Command::kHelp; return true;
      case kVersion: request.command = Request::Command::kVersion; return true;
      default:
        if (option >= '0' && option <= '9') {
          request.level = option - '0';
          given.level = true;
          break;
        }
        // Any other value is getopt's '?' for an unknown option or a missing argument, which
        // getopt has already reported.
        return refuse("");  // getopt has said what was wrong
    }
  }
  // The operands are the arguments getopt left from optind on.
  const int operands = argc - optind;
  if (request.command == Request::Command::kCheck) {
    if (operands != 1) return refuse(operands == 0 ? "check: missing FILE" : "check: takes one FILE");
    // Only -q and -v go with `check`; given records every other option.
    if (given.any()) return refuse("check: takes no -o, --stub, --mtime, --threads, compression level or setting");
    request.checked = PathFromUtf8(argv[optind]);
    return true;
  }
  if (operands == 0) return refuse("missing PAYLOAD");
  // zip's order, the output first, without -o.
  if (operands == 2 && output.empty())
    return refuse("missing -o OUTPUT: the output comes after -o (mrvsfx-pack '" + Escaped(argv[optind + 1]) +
                  "' -o '" + Escaped(argv[optind]) + "' takes them in zip's order)");
  // With -o given, any second operand is refused.
  if (operands > 1) return refuse("one PAYLOAD only: unexpected '" + Escaped(argv[optind + 1]) + "'");
  if (output.empty()) return refuse("missing -o OUTPUT");
  // A date on the command line wins over the environment's, as in tar. One
  // outside what a DOS date holds is refused where it was asked for, and
  // clamped from the environment, as files' dates are.
  const char* date = given.mtime ? mtime_text.c_str() : source_date_epoch;
  if (date) {
    request.mtime = ParseInstant(date);
    const char* name = given.mtime ? "--mtime" : "SOURCE_DATE_EPOCH";
    // Text that names no instant is refused from either source; an instant outside the DOS range
    // is refused only from --mtime.
    if (!request.mtime || (given.mtime && !InDosRange(*request.mtime)))
      return refuse(std::string(name) + ": '" + Escaped(date) +
                    "' is no date from 1980-01-01 to 2107-12-31 in one of the forms: " + kDateForms);
    // From SOURCE_DATE_EPOCH an out-of-range instant is clamped instead: 0 is before 1980 and
    // becomes kFirstDosInstant, with mtime_note saying so.
    if (!InDosRange(*request.mtime)) {
      const bool before = *request.mtime < kFirstDosInstant;
      request.mtime = before ? kFirstDosInstant : kLastDosInstant;
      request.mtime_note = std::string(name) + " '" + Escaped(date) + "' is " + (before ? "before 1980" : "after 2107") +
                           ": entries are dated " + (before ? "1980-01-01 00:00:00" : "2107-12-31 23:59:58");
    }
  }
  // Recorded so that packing can refuse a level for a .zip payload, whose entries are copied as
  // they are.
  request.level_given = given.level;
  request.payload = PathFromUtf8(argv[optind]);
  request.output = PathFromUtf8(output);
  // With no --stub this is an empty path, which packing reads as a request for the default stub.
  request.stub = PathFromUtf8(stub);
  return true;
}
