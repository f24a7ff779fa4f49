#pragma once
// The built-in browser's registration, made by the web module's entry when the module is loaded:
// its routines and "<Internal Browser>" replace the stand-ins the client registered at start.
// The client takes them back itself (UnregisterWebParts), the module need not be asked.
void RegisterBrowserParts();
