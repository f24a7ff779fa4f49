// The file tools program: encrypts, decrypts and wipes files outside the databases.
#include "filetools/flFileToolsProgram.h"
#include "platform/flBrokenPipe.h"

#include <QApplication>

int main(int argc, char** argv)
{
    fl::IgnoreBrokenPipes();
    QApplication app(argc, argv);
    fl::InitFileToolsDataModule();
    return fl::RunFileTools(app.arguments().mid(1));
}
