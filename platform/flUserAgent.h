#pragma once
// The user agent of the requests that present themselves as a desktop browser (favicon service,
// sign-in and directory services).
#include <QString>

namespace fl {

inline const QString kBrowserUserAgent = QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");

} // namespace fl
