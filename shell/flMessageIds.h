#pragma once
// Numbers of the private messages of the main window and of the hand-over.
#include <cstdint>

constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_AFTER_SHOW = 0x1610;
constexpr uint32_t WM_INSTANCE_COMMAND = 0x1630;
// The web form a browser add-on posted is stored (after the user's answer) once the request is done.
constexpr uint32_t WM_STORE_ADDON_WEBFORM = 0x1671;
constexpr uint32_t WM_CLOSE_TAB = 0x1713;
constexpr uint32_t WM_MANAGER_SELECT_LOCATION = 0x1714;
constexpr uint32_t WM_MANAGER_REFRESH_LOCATION = 0x1715;
constexpr uint32_t WM_SERVER_OFFLINE_CHANGED = 0x1720;
// A failed server read: disconnect and forget the server state once the current event is done.
constexpr uint32_t WM_SERVER_DISCONNECT = 0x1722;
constexpr uint32_t WM_MANAGER_STATE_CHANGED = 0x1710;
constexpr uint32_t WM_VIEW_STATE_CHANGED = 0x1707;
constexpr uint32_t WM_VIEW_FOCUS = 0x1716;
constexpr uint32_t WM_VIEW_SHELL_ENTRY = 0x1723;
constexpr uint32_t WM_GLOBAL_HOTKEY = 0x1708;
