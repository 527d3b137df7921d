#pragma once
// The display names of S.M.A.R.T. attributes, per vendor section, in both
// languages. One table feeds the generated INI tables and the language files.

struct AttributeNameRow {
    const char *section;  // INI section, e.g. "Smart", "SmartNVMe"
    const char *key;      // two upper-case hex digits, or a named key
    const char *english;  // UTF-8
    const char *chinese;  // UTF-8
};

// Rows in write order; a later row with the same section and key replaces
// the earlier value and keeps its place.
const AttributeNameRow *attributeNameRows(int *count);
