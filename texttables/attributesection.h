#pragma once
// Where the readers of the attribute names (the S.M.A.R.T. table and the
// text report) find a drive's names.
#include <QString>

// The section of the attribute-name tables and of the language files that
// holds the names for a drive whose family key (SmartKeyName) is familyKey.
// A few families are keyed by the engine under another spelling than their
// section's; those are translated. Every other key is its own section name,
// so a family without a section still finds none and shows the
// vendor-specific text.
QString attributeNameSection(const QString &familyKey);
