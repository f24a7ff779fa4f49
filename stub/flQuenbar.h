#pragma once
// The self-decrypting program: it asks for the password, checks it against the marker inside its
// own payload and writes the decrypted file beside itself under its own name less ".exe". No Qt:
// the program needs nothing but libc and libcrypto at run time; its window is drawn with Xlib,
// loaded when a display is there.
#include <cstdint>
#include <string>
#include <vector>

namespace quenbar {

// The string table of the stub, by identifier (500 to 510).
enum TTextId {
    sWrongPassword = 500,
    sErrorDecrypting = 501,
    sOverwrite = 502,
    sDecryptingCaption = 503,
    sSuccess = 504,
    sDecryptedCaption = 505,
    sErrorCaption = 506,
    sPrompt = 507,
    sCaption = 508,
    sOK = 509,
    sCancel = 510,
};

// The language version from the locale variables (LC_ALL, LC_MESSAGES, LANG): German, Spanish,
// French, else English.
enum TLanguage { langEnglish, langGerman, langSpanish, langFrench };
TLanguage LanguageFromEnvironment();
// UTF-8 text of the string; "%s" left in place for FormatText.
const char* Text(TTextId id, TLanguage language);
std::string FormatText(const char* text, const std::string& value);

// The code points of a UTF-8 text (invalid bytes read as the replacement character).
std::u32string DecodeUtf8(const std::string& text);

// The result of one try with a password.
struct TAttempt {
    enum TResult { Decrypted, Failed };
    TResult Result = Failed;
    std::string Error;           // the failure's text (string 500 for a wrong password)
    std::vector<uint8_t> Plain;  // the decrypted file; wiped by the caller
};

// Reads the payload of the program file and decrypts it with the password (at most 259 code
// points, through the 1252 table, not trimmed).
TAttempt DecryptPayload(const std::string& programFile, const std::u32string& password, TLanguage language);

// Writes data to target through a 0600 file beside it and a rename; false with the system's text.
bool WriteOutputFile(const std::string& target, const std::vector<uint8_t>& data, std::string& error);

// Wipes memory in a way the compiler keeps.
void Wipe(void* data, std::size_t size);
void Wipe(std::u32string& text);

// The user's side of the program: the password prompt and the message boxes.
class TPrompt {
public:
    virtual ~TPrompt() = default;
    // The next password; false when the user cancels.
    virtual bool AskPassword(std::u32string& password) = 0;
    // Yes/No question; a prompt that cannot ask answers false.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    virtual void ShowError(const std::string& caption, const std::string& text) = 0;
    virtual void ShowInfo(const std::string& caption, const std::string& text) = 0;
    // True when a failed try may be followed by another.
    virtual bool CanRetry() const = 0;
};

// The X11 dialog; null when there is no display or Xlib cannot be loaded.
TPrompt* CreateX11Prompt(TLanguage language);
// The terminal (echo off) when standard input is one, else one line of standard input.
TPrompt* CreateStreamPrompt(TLanguage language);

// The whole program; returns the exit code (1 decrypted, 2 cancelled, 3 failed).
int Run();

} // namespace quenbar
