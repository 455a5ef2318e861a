/*
 * Builds a PartDirectory from a content-types part by streaming its XML and recording each
 * Override element's PartName under its short name; the overloads differ only in how the input is
 * opened.
 */
#include "workbook/contenttypes.h"

#include <utility>

#include "textformats/errors.h"
#include "textformats/xmlreader.h"
#include "workbook/partnames.h"
#include "workbook/workbookpart.h"

namespace tabulon {

namespace {

void readOverride(XmlReader& r, PartDirectory& directory) {
  // Walks the element's events up to its end, so only its own attributes are read.
  for (nextXmlEvent(r); r.kind != xmlElementEnd && r.kind != xmlEof; nextXmlEvent(r)) {
    if (r.kind == xmlAttribute && attributeName(r) == "PartName") {
      directory[shortPartName(attributeValue(r))] = attributeValue(r);
    }
  }
}

}  // namespace

PartDirectory parseContentTypes(const std::string& path) {
  std::unique_ptr<InputStream> input = openFileStream(path);
  if (!input) throw IOError("Unable to read file: " + path);
  return parseContentTypes(std::move(input), path);
}

PartDirectory parseContentTypes(PartInput input) {
  // A PartInput without a stream is opened from its path instead.
  if (!input.stream) return parseContentTypes(input.path);
  return parseContentTypes(std::move(input.stream), input.path);
}

PartDirectory parseContentTypes(std::unique_ptr<InputStream> input, const std::string& path) {
  XmlReader r;
  openXmlReader(r, std::move(input), path);
  const std::string overrideTag = namespacePrefix(r) + "Override";
  PartDirectory directory;
  while (r.kind != xmlEof) {
    if (isElement(r, xmlElementOpen, overrideTag)) readOverride(r, directory);
    nextXmlEvent(r);
  }
  closeXmlReader(r);
  auto workbook = directory.find("workbook");
  if (workbook == directory.end() || workbook->second.empty()) {
    // Also taken when an Override filed under workbook had an empty PartName.
    directory["workbook"] = "xl/workbook.xml";
  }
  return directory;
}

const std::string& directoryEntry(const PartDirectory& directory, const std::string& key) {
  auto it = directory.find(key);
  if (it == directory.end()) throw keyNotFound(key);
  return it->second;
}

}  // namespace tabulon
