#pragma once
// The maker's web addresses, for the logo and the About box.
#include <QString>

namespace makerlinks {
inline QString chineseSite() { return QStringLiteral("https://www.kavro.com.cn/"); }
inline QString englishSite() { return QStringLiteral("https://www.kavro.com/"); }
// The download page lives on the Chinese site.
inline QString chineseDownloadPage() { return chineseSite() + QStringLiteral("download/"); }
} // namespace makerlinks
