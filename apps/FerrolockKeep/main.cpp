#include "apps/client/flClientParts.h"
#include "editor/flNewModPasswordFiles.h"
#include "platform/flBrokenPipe.h"
#include "platform/flWebAuthnLib.h"
#include "shell/flProgramStart.h"

#include <QCoreApplication>
#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv)
{
    fl::IgnoreBrokenPipes();
    // Security keys are offered only when libfido2 is there; the parts register accordingly.
    fl::LoadWebAuthnLibrary();
    // The web engine is loaded on first use, after the application exists: it shares its
    // OpenGL contexts with the application's, which must be asked for before the application is
    // made (the engine did this itself when it was loaded with the program).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterClientParts();
    try {
        CheckClientParts();
    } catch (const std::logic_error& e) {
        // A build that left a part out cannot run: say which one rather than fail on first use.
        std::fprintf(stderr, "FerrolockKeep: %s\n", e.what());
        return 70;
    }
    // Copies handed to other programs by a run that did not end cleanly.
    WipeStaleHandOverFolders();
    const int result = RunClient(argc, argv);
    fl::FreeWebAuthnLibrary();
    return result;
}
