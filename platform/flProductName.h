#pragma once
// The product's name and the program's title, written once.
#include <QString>

namespace fl {

// The product: file headers, generators, the cloud folder and the dialogs' own captions.
inline const QString kProductName = QStringLiteral("Ferrolock Keep");
// The client's title: its windows, message boxes, notifications, the top bar and autorun entries.
inline const QString kProgramTitle = QStringLiteral("Ferrolock Keep 19");

} // namespace fl
