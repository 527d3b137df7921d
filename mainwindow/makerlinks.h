#pragma once
// The maker's web addresses, for the logo and the About box. Until the
// maker's own addresses are known these stay on the reserved example
// domain, which can belong to nobody.
#include <QString>

namespace makerlinks {
inline QString chineseSite() { return QStringLiteral("https://www.kavro.example.cn/"); }
inline QString englishSite() { return QStringLiteral("https://www.kavro.example/"); }
// The download page lives on the Chinese site.
inline QString chineseDownloadPage() { return chineseSite() + QStringLiteral("download/"); }
} // namespace makerlinks
