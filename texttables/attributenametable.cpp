/*
 * Hands out a static table of attribute names, its row count computed from the array.
 */
#include "texttables/attributenametable.h"

namespace {
const AttributeNameRow kRows[] = {
    {"Smart", "VENDOR_SPECIFIC", "Vendor Specific", "厂商特定项目"},
};
}

const AttributeNameRow *attributeNameRows(int *count)
{
    if (count)
        *count = int(sizeof(kRows) / sizeof(kRows[0]));
    return kRows;
}
