/*
 * Keeps one replaceable host pointer and answers through a built-in default host while none is
 * set.
 */
#include "tools/flGeneratorHost.h"

#include "platform/flExceptions.h"
#include "services/flOptions.h"
#include "services/flUtilitiesClipboard.h"

namespace {
IGeneratorHost* g_host = nullptr;
}

void IGeneratorHost::CopyFieldToClipboard(const QString& text)
{
    CopyTextToClipboard(text);
    // ClipDel counts seconds, so 20 gives 20000 milliseconds; zero or less leaves the text on the
    // clipboard.
    if (Options().ClipDel > 0) ClearClipboardAfter(Options().ClipDel * 1000);
}

// Without an enterprise-server connection no request can succeed.
bool IGeneratorHost::AddGenTemplate(TGenTemplate*) { return false; }
bool IGeneratorHost::DeleteGenTemplate(TGenTemplate*) { return false; }
QString IGeneratorHost::LastServerResponse()
{
    return LangText("TfrmRandPass", "txtNoServerConnection");
}

// The pointer is not owned: the host must outlive its registration.
void SetGeneratorHost(IGeneratorHost* host) { g_host = host; }
bool IsGeneratorHostRegistered() { return g_host != nullptr; }

IGeneratorHost& GeneratorHost()
{
    static IGeneratorHost none;
    return g_host ? *g_host : none;
}
