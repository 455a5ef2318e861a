// The content-types part of a package ("[Content_Types].xml"): which part
// is which, by short name.
#ifndef TABULON_WORKBOOK_CONTENTTYPES_H_
#define TABULON_WORKBOOK_CONTENTTYPES_H_

#include <memory>
#include <string>
#include <unordered_map>

#include "textformats/stream.h"
#include "workbook/partreader.h"

namespace tabulon {

// Short part name -> part name as written in the content-types part.
using PartDirectory = std::unordered_map<std::string, std::string>;

// Reads the content-types part at path: every Override element's PartName,
// filed under its short name (a later one replaces an earlier one); when no
// usable "workbook" entry results, "workbook" is "xl/workbook.xml". Elements
// must carry the root element's namespace prefix. Throws IOError
// "Unable to read file: " + path when the part cannot be opened.
PartDirectory parseContentTypes(const std::string& path);
PartDirectory parseContentTypes(std::unique_ptr<InputStream> input, const std::string& path);
PartDirectory parseContentTypes(PartInput input);

// The value under key; throws KeyError "key not found: " + key.
const std::string& directoryEntry(const PartDirectory& directory, const std::string& key);

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_CONTENTTYPES_H_
