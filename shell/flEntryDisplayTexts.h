#pragma once
// Display texts of an entry's importance and auto-complete method, shared by the details panel,
// the printed report and the version comparison.
#include <QString>

class TInfo2Item;

// "Expired" for an expired entry, else "High", "Medium", "Low" for 0, 1, 2, else the number.
QString EntryImportanceText(const TInfo2Item& entry);
// The entry's effective auto-complete method (the default resolved to the program setting);
// empty for a method without a name.
QString AutoCompleteMethodText(const TInfo2Item& entry);
