#include "item/item_worker.h"

namespace taotu::item
{

// The CSV package export fills these; until then an item exports nothing.
void PreparePackageFolder(ItemJob&) {}

void BuildItemRecord(ItemJob&) {}

} // namespace taotu::item
