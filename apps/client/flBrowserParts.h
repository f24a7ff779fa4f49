#pragma once
// The built-in browser's registration: the one place that hands the web-engine browser to the
// rest of the client (so that it can move into a module of its own as a whole).
void RegisterBrowserParts();
void UnregisterBrowserParts();
