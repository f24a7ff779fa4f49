#pragma once
// The file properties dialog as the tests drive it.
#include "OnModal.h"
#include "tooldialogs/flFileProperties.h"

// Runs the action on the properties dialog once it shows modally.
inline void OnProps(std::function<void(TfrmFileProps*)> action)
{
    OnModal<TfrmFileProps>(std::move(action));
}
