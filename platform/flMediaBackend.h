#pragma once
// Whether Qt Multimedia can play here: its GStreamer backend needs the playback elements, and
// without them it fails inside the player's constructor instead of reporting an error.
bool MediaPlaybackAvailable();
