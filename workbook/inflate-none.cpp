// A build without ISA-L: libzip inflates every entry.
#include "workbook/archive.h"
#include "workbook/inflate.h"

namespace tabulon {

bool isalInflateBuilt() { return false; }

std::unique_ptr<EntryInflater> openIsalInflater(zip*, uint64_t, uint32_t) { return nullptr; }

}  // namespace tabulon
