/*
 * Gives each including source file its own copy of three hot-key tables read by one shared index,
 * plus a helper that turns 96-dpi sizes into pixels for a widget's screen.
 */
#pragma once
// What the options dialog's source files share: the hot keys' option fields, defaults and control
// names (index for index), and sizes given for 96 dpi.
#include "services/flOptions.h"
#include "tooldialogs/flOptionsDialog.h"

#include <QWidget>
#include <cstdint>

namespace {

uint16_t TOptionValues::*const HotKeyOptions[kHotKeyCount] = {
    &TOptionValues::GlobalHotkey,       &TOptionValues::GlobalTopbar,       &TOptionValues::GlobalUser,
    &TOptionValues::GlobalPass,         &TOptionValues::GlobalTOTP,         &TOptionValues::GlobalAuto,
    &TOptionValues::GlobalUserSelected, &TOptionValues::GlobalPassSelected, &TOptionValues::GlobalTOTPSelected,
    &TOptionValues::GlobalAutoSelected};

// The last four entries repeat U, P, O and A with scShift added, so they stay distinct from
// entries 2 to 5.
const uint16_t DefaultHotKeys[kHotKeyCount] = {
    scCtrl | scAlt | 'R', scCtrl | scAlt | 'T', scCtrl | scAlt | 'U', scCtrl | scAlt | 'P',
    scCtrl | scAlt | 'O', scCtrl | scAlt | 'A', scShift | scCtrl | scAlt | 'U', scShift | scCtrl | scAlt | 'P',
    scShift | scCtrl | scAlt | 'O', scShift | scCtrl | scAlt | 'A'};

const char* const HotKeyNames[kHotKeyCount] = {
    "hkGlobalHotKey",       "hkGlobalTopbar",       "hkGlobalUser",        "hkGlobalPass",
    "hkGlobalTOTP",         "hkGlobalAuto",         "hkGlobalUserSelected", "hkGlobalPassSelected",
    "hkGlobalTOTPSelected", "hkGlobalAutoSelected"};

// At 144 dpi, 180 becomes 180 * 144 / 96.0 = 270; dividing by a double keeps the fraction for
// qRound.
inline int ScaledPixels(const QWidget* w, int pixels96) { return qRound(pixels96 * w->logicalDpiX() / 96.0); }

} // namespace
