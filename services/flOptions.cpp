/*
 * Holds the process-wide option values and the pointer through which lower layers reach the
 * options code.
 */
#include "services/flOptions.h"

TTopBarLayout DefaultTopBarLayout()
{
    // (identifier, visible) of positions 1..25 as delivered.
    static constexpr struct { int Id; bool Visible; } kDefaults[kTopBarButtonCount] = {
        {1, false},  {2, false},  {3, false},  {4, false},  {5, false},  {6, true},   {24, false},
        {22, false}, {7, true},   {8, true},   {11, true},  {9, false},  {16, false}, {10, false},
        {25, false}, {12, false}, {13, false}, {14, true},  {15, false}, {17, true},  {23, false},
        {18, true},  {19, true},  {20, true},  {21, true},
    };
    TTopBarLayout layout;
    // Index i is position i + 1: layout[6] becomes {24, false}, so position 7 holds identifier 24,
    // hidden.
    for (int i = 0; i < kTopBarButtonCount; ++i) layout[i] = {kDefaults[i].Id, kDefaults[i].Visible};
    return layout;
}

TOptionValues& Options()
{
    // Built with its defaults on the first call, so static initialisation order does not matter.
    static TOptionValues values;
    return values;
}

namespace {
IOptionsLoader* g_loader = nullptr;
}

// Only the pointer is kept; the loader must outlive its use here.
void SetOptionsLoader(IOptionsLoader* loader) { g_loader = loader; }

IOptionsLoader* OptionsLoader() { return g_loader; }
