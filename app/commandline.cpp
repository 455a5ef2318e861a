#include "app/commandline.h"

#include <getopt.h>

#include <string_view>

#include "textformats/numbers.h"

namespace tabulon {

namespace {

// Long-only options get values above any character.
enum LongOnly : int { kOptColumns = 256, kOptBytes, kOptStdout };

// A leading ":" makes a missing argument ':' rather than '?'.
constexpr char kShortOptions[] = ":hVkw:";

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"keep-going", no_argument, nullptr, 'k'},
    {"width", required_argument, nullptr, 'w'},
    {"columns", no_argument, nullptr, kOptColumns},
    {"bytes", no_argument, nullptr, kOptBytes},
    {"stdout", no_argument, nullptr, kOptStdout},
    {nullptr, 0, nullptr, 0},
};

CommandLine usageError(std::string error) {
  CommandLine bad;
  bad.request = CommandLine::Request::usageError;
  bad.error = std::move(error);
  return bad;
}

// The option a getopt_long error is about, as the user wrote it: optopt is
// the short option (or a long option's value), 0 for an unknown long option;
// the argument just passed tells whether a long option was meant.
std::string offendingOption(const std::vector<char*>& argv) {
  const auto argc = static_cast<int>(argv.size()) - 1;
  auto argAt = [&](int i) {
    return i >= 0 && i < argc ? std::string_view(argv[static_cast<size_t>(i)]) : std::string_view();
  };
  if (optopt != 0) {
    for (int i : {optind - 1, optind}) {
      std::string_view arg = argAt(i);
      if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-' &&
          arg.find(static_cast<char>(optopt)) != std::string_view::npos) {
        return std::string("-") + static_cast<char>(optopt);
      }
    }
  }
  std::string_view arg = argAt(optind - 1);
  if (arg.substr(0, 2) == "--") return std::string(arg.substr(0, arg.find('=')));
  return std::string("-") + static_cast<char>(optopt);
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  // getopt_long reorders the pointers (options first), never the strings.
  std::vector<std::string> storage = args;
  if (storage.empty()) storage.emplace_back("tabulon");
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  CommandLine result;
  opterr = 0;  // the messages are ours, the same on every platform
  optind = 0;  // 0, not 1: a fresh scan, also when called before
  for (;;) {
    const int c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        result.request = CommandLine::Request::help;
        break;
      case 'V':
        if (result.request != CommandLine::Request::help) {
          result.request = CommandLine::Request::version;
        }
        break;
      case 'k':
        result.keepGoing = true;
        break;
      case 'w': {
        int32_t width = 0;
        if (!tryParseInt32(optarg, width) || width < 0) {
          return usageError(std::string("the cell width must be a whole number from 0 to "
                                        "2147483647, not: ") + optarg);
        }
        result.cellWidth = width;
        break;
      }
      case kOptColumns:
        result.cellWidthUnit = WidthUnit::columns;
        break;
      case kOptBytes:
        result.cellWidthUnit = WidthUnit::bytes;
        break;
      case kOptStdout:
        result.toStdout = true;
        break;
      case ':':
        return usageError("option needs a value: " + offendingOption(argv));
      default:
        return usageError("unknown option: " + offendingOption(argv));
    }
  }
  for (int i = optind; i < argc; ++i) result.paths.push_back(argv[static_cast<size_t>(i)]);
  // Without a PATH the window would open, and it has no standard output.
  if (result.toStdout && result.paths.empty() && result.request == CommandLine::Request::run) {
    return usageError("--stdout needs a PATH");
  }
  return result;
}

ConvertOptions withOverrides(ConvertOptions options, const CommandLine& commandLine) {
  if (commandLine.cellWidth) options.cellWidth = *commandLine.cellWidth;
  if (commandLine.cellWidthUnit) options.cellWidthUnit = *commandLine.cellWidthUnit;
  return options;
}

}  // namespace tabulon
