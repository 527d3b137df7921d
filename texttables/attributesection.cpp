#include "texttables/attributesection.h"

namespace {
struct SectionAlias {
    const char *familyKey;
    const char *section;
};

// The tables keep their sections' historical spellings, which the language
// files share; the engine names these families correctly.
const SectionAlias kAliases[] = {
    {"SmartIndilinx", "SmartIndlinx"},
    {"SmartMicronMU03", "SmartMicronMU02"},
    {"SmartSeagate", "SmartSeagete"},
    {"SmartSeagateIronWolf", "SmartSeageteIronWolf"},
};
} // namespace

QString attributeNameSection(const QString &familyKey)
{
    for (const SectionAlias &alias : kAliases) {
        if (familyKey == QLatin1String(alias.familyKey))
            return QString::fromLatin1(alias.section);
    }
    return familyKey;
}
