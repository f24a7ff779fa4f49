// Leaks inside Qt's PDF view and media backends (a gesture recogniser and a render thread that Qt
// never frees). Built into this suite because the test environment's suppression file does not
// reach the sanitizer when CTest runs it; our own code stays covered.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6Pdf\n"
           "leak:libQt6PdfWidgets\n"
           "leak:libQt6Multimedia\n"
           "leak:QScroller::grabGesture\n"
           "leak:libpulse\n"
           "leak:libgstreamer\n";
}
