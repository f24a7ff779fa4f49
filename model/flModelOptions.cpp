/*
 * Builds the model's options on first use and shares them.
 */
#include "model/flModelOptions.h"

TModelOptions& ModelOptions()
{
    static TModelOptions options;
    return options;
}
