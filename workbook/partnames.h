// Names of the parts inside a package and the files they are extracted to:
// a part name is a path from the package root, whose components may be
// separated by "/" or "\\", and which must not leave the package.
#ifndef TABULON_WORKBOOK_PARTNAMES_H_
#define TABULON_WORKBOOK_PARTNAMES_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

// The path of the package part partName inside folder. The name is taken as
// a path from the package root: a leading "/" is dropped, "/" and "\" both
// separate components, "." components are dropped and ".." removes the
// component before it. Throws InvalidXlsxFileError
// "[ZIP] unsafe part name in " + fileName + ": " + partName when the name is
// absolute in another way (a drive), names the folder itself, or climbs out of it.
std::string partPath(const std::string& folder, std::string_view partName,
                     const std::string& fileName);

// The short name of a part: its last component (after the last "/" or "\")
// without the extension (from the last "."): /xl/worksheets/sheet1.xml -> sheet1.
std::string shortPartName(std::string_view partName);

// The key of a part or entry name: its normalised components (as partPath
// resolves them) joined by "/"; nullopt for a name partPath or the
// extraction would refuse, and for one naming the folder itself.
std::optional<std::string> partKey(std::string_view name);

// True when an entry name names the package's root folder itself ("./").
bool isPackageRoot(std::string_view name);

// Splits name into its path components ("/" and "\\" both separate), dropping
// "." and empty ones and letting ".." remove the one before. Returns false
// when the name is absolute in a way a leading "/" does not cover (a drive)
// or climbs above its root.
bool splitPartName(std::string_view name, std::vector<std::string_view>& components);

// folder joined with the components.
std::filesystem::path joinPartComponents(const std::string& folder,
                                         const std::vector<std::string_view>& components);

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_PARTNAMES_H_
