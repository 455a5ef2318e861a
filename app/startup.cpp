/*
 * Locates, creates and reads Tabulon's settings file. The file sits beside the executable when it
 * is already there or that folder is writable, and otherwise in the per-user config folder.
 * ensureConfigFile rewrites it with the default content unless it already holds a usable value for
 * every default key. The readers parse the file into a ConfigTable and copy the cell width into
 * the global cellWidth, and readConvertOptions also takes the width unit.
 */
#include "app/startup.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/platform.h"
#include "convert/batch.h"
#include "textformats/config.h"
#include "textformats/errors.h"
#include "textformats/numbers.h"
#include "textformats/paths.h"
#include "textformats/stream.h"

namespace fs = std::filesystem;

namespace tabulon {

// The value used until a settings file supplies a valid one; later reads only overwrite it with a
// parsed integer.
int32_t cellWidth = 10;

namespace {

// True when the file at path holds every key of the default content, in the
// same section, with a value of the same sort: a valid 32-bit integer where
// the default has one, anything non-empty otherwise. Only such a file is left
// alone at start-up, so that a setting the user chose survives a restart.
bool holdsUsableSettings(const std::string& path, const std::string& defaultContent) {
  ConfigTable defaults = loadConfigStream(openStringStream(defaultContent), "default settings");
  ConfigTable current = loadConfigFile(path);
  for (const auto& [section, entries] : defaults) {
    for (const auto& [key, defaultValue] : entries) {
      std::string value = sectionValue(current, section, key);
      if (value.empty()) return false;
      int32_t ignored;
      // The integer check applies only where the default value itself parses as an integer.
      if (tryParseInt32(defaultValue, ignored) && !tryParseInt32(value, ignored)) return false;
    }
  }
  return true;
}

void writeExactly(const std::string& path, const std::string& bytes) {
  std::ofstream out(pathFromUtf8(path), std::ios::binary | std::ios::trunc);
  if (!out.is_open()) throw IOError("cannot open: " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the fail() check, so an error while flushing the last bytes is also reported.
  out.close();
  if (out.fail()) throw IOError("cannot write: " + path);
}

}  // namespace

std::string configFilePathIn(const std::string& exeFolder, const std::string& fileName) {
  fs::path beside = pathFromUtf8(exeFolder) / pathFromUtf8(fileName);
  std::error_code ec;
  if (fs::is_regular_file(beside, ec) || folderIsWritable(exeFolder)) return utf8FromPath(beside);
  std::string userFolder = userConfigFolder();
  // With no per-user folder the path beside the executable is returned anyway, even though it
  // cannot be written.
  if (userFolder.empty()) return utf8FromPath(beside);
  return utf8FromPath(pathFromUtf8(userFolder) / pathFromUtf8(fileName));
}

void ensureConfigFileAt(const std::string& path, const std::string& defaultContent) {
  const fs::path folder = pathFromUtf8(path).parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) throw OSError("Failed to create directory: " + utf8FromPath(folder));
  }
  // A file missing any default key, or holding a bad integer, is replaced as a whole by the
  // defaults.
  if (fs::is_regular_file(pathFromUtf8(path), ec) && holdsUsableSettings(path, defaultContent)) return;
  writeExactly(path, defaultContent);
}

namespace {

// Loads the configuration file at path into table; false when there is none.
bool loadSettings(const std::string& path, ConfigTable& table) {
  std::error_code ec;
  if (!fs::is_regular_file(pathFromUtf8(path), ec)) return false;
  table = loadConfigFile(path);
  return true;
}

void takeCellWidth(const ConfigTable& table) {
  std::string value = sectionValue(table, "", kCellWidthKey);
  int32_t width;
  // An empty or non-integer value leaves the previous cellWidth in place.
  if (!value.empty() && tryParseInt32(value, width)) cellWidth = width;
}

}  // namespace

void readCellWidthFrom(const std::string& path) {
  ConfigTable table;
  if (loadSettings(path, table)) takeCellWidth(table);
}

WidthUnit widthUnitFromSetting(const std::string& value) {
  // Any value other than "columns", an empty one included, selects bytes.
  return value == "columns" ? WidthUnit::columns : WidthUnit::bytes;
}

ConvertOptions readConvertOptionsFrom(const std::string& path) {
  ConvertOptions options;
  ConfigTable table;
  if (loadSettings(path, table)) {
    takeCellWidth(table);
    options.cellWidthUnit = widthUnitFromSetting(sectionValue(table, "", kCellWidthUnitKey));
  }
  // Set even when there is no file, so the default or a value read earlier is still used.
  options.cellWidth = cellWidth;
  return options;
}

ConvertOptions readConvertOptions() { return readConvertOptionsFrom(configFilePath()); }

// Throws OSError when the executable's folder cannot be found.
std::string configFilePath() { return configFilePathIn(executableFolder(), kConfigFileName); }

void ensureConfigFile(const std::string& defaultContent, const std::string& fileName) {
  ensureConfigFileAt(configFilePathIn(executableFolder(), fileName), defaultContent);
}

void readCellWidth() { readCellWidthFrom(configFilePath()); }

}  // namespace tabulon
