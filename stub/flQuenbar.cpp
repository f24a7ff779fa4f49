/*
 * Decrypts the payload carried in the running program's own file and writes it beside the program,
 * under the program's name less its last four characters. Run picks the language and a prompt,
 * then loops over password, DecryptPayload, the overwrite question and WriteOutputFile until it
 * succeeds, the user cancels or the prompt cannot ask again. Key and plain data are wiped once
 * they have served, so a new way out of these functions has to wipe them too.
 */
#include "stub/flQuenbar.h"

#include "model/flCipherCore.h"
#include "platform/flAnsiTable.h"
#include "platform/flOverlay.h"
#include "stub/flQuenbarFormat.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace quenbar {

// ---- texts -----------------------------------------------------------------------------------

namespace {

// One message in three languages; Id is the TTextId value that Text looks for. French has no
// column and is handled in Text.
struct TTextRow {
    int Id;
    const char* English;
    const char* German;
    const char* Spanish;
};

// A text holds at most one %s, as FormatText fills only the first. The "&" in the password text is
// a mark that the stream prompt removes before printing.
const TTextRow kTexts[] = {
    {500, "Wrong password or incorrect data format.", "Falsches Kennwort oder fehlerhaftes Datenformat.",
     "Contraseña invalida o formato de datos incorrecto."},
    {501, "Error decrypting archive.", "Fehler beim Entschlüsseln des Archivs.", "Error durante decodificación del archivo."},
    {502, "File \"%s\" already exists. Do you want to overwrite it?",
     "Die Datei \"%s\" existiert bereits. Möchten Sie sie überschreiben?",
     "Archivo \"%s\" ya existe. ¿Desea sobrescribirlo?"},
    {503, "Decrypting archive", "Archiv wird entschlüsselt", "Se está decodificando el archivo"},
    {504, "Successfully decrypted to:\n\"%s\"", "Erfolgreich entschlüsselt nach:\n\"%s\"", "Decodificado con éxito:\n\"%s\""},
    {505, "Archive decrypted", "Archiv entschlüsselt", "Archivo decodificado"},
    {506, "Error decrypting archive", "Fehler beim Entschlüsseln des Archivs", "Error durante decodificación del archivo"},
    {507, "Enter &password to decrypt the archive:", "Geben Sie das &Kennwort zum Entschlüsseln des Archivs ein:",
     "Inserte &contraseña para decodificar el archivo:"},
    {508, "Ferrolock Keep: Self-Decrypting Archive", "Ferrolock Keep: Selbst-entschlüsselndes Archiv",
     "Ferrolock Keep: Archivo auto-decodificable"},
    {509, "OK", "OK", "Aceptar"},
    {510, "Cancel", "Abbrechen", "Cancelar"},
};

} // namespace

// The first variable that is not empty decides, even if its language is not offered: LC_ALL=it_IT
// with LANG=de_DE gives English. Only the first two letters count, so de_AT.UTF-8 is German.
TLanguage LanguageFromEnvironment()
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        const std::string s(v);
        if (s.rfind("de", 0) == 0) return langGerman;
        if (s.rfind("es", 0) == 0) return langSpanish;
        if (s.rfind("fr", 0) == 0) return langFrench;
        return langEnglish;
    }
    return langEnglish;
}

// French has its own word for Cancel and uses the English text otherwise. An unknown id gives an
// empty text, so the result is never null.
const char* Text(TTextId id, TLanguage language)
{
    for (const TTextRow& row : kTexts) {
        if (row.Id != id) continue;
        switch (language) {
        case langGerman: return row.German;
        case langSpanish: return row.Spanish;
        case langFrench: return id == sCancel ? "Annuler" : row.English;
        default: return row.English;
        }
    }
    return "";
}

// Puts the value in by replacement and not through printf, so a percent sign in a file name stays
// as it is.
std::string FormatText(const char* text, const std::string& value)
{
    std::string s(text);
    const std::size_t p = s.find("%s");
    if (p != std::string::npos) s.replace(p, 2, value);
    return s;
}

// ---- UTF-8 -----------------------------------------------------------------------------------

std::u32string DecodeUtf8(const std::string& text)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A length
        // of 0 marks a byte that cannot start a character, such as 0x80.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + std::size_t(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            // Each further byte adds six bits: for 0xC3 0xA9, 0x03 shifted by six and joined with
            // 0x29 gives 0xE9.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // A damaged sequence gives one replacement character and moves on by a single byte, so
        // decoding picks up again at the next valid start.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += std::size_t(len);
    }
    return out;
}

void Wipe(void* data, std::size_t size)
{
    // A plain memset of memory that is not read again may be dropped by the compiler;
    // OPENSSL_cleanse is made not to be.
    if (data && size) OPENSSL_cleanse(data, size);
}

void Wipe(std::u32string& text)
{
    // Must come before clear(), which sets the length to 0 and leaves the characters in the
    // buffer.
    Wipe(text.data(), text.size() * sizeof(char32_t));
    text.clear();
}

// ---- payload ---------------------------------------------------------------------------------

TAttempt DecryptPayload(const std::string& programFile, const std::u32string& password, TLanguage language)
{
    // Result is set only at the very end; the earlier returns leave its default and fill in Error.
    TAttempt attempt;
    const std::string wrong = Text(sWrongPassword, language);
    const int fd = open(programFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        attempt.Error = std::strerror(errno);
        return attempt;
    }
    flcore::TOverlay overlay;
    std::vector<uint8_t> data;
    const flcore::TOverlayStatus status = flcore::ReadOverlay(fd, overlay);
    const flcore::TOverlayRecord* record =
        status == flcore::TOverlayStatus::Ok
            ? flcore::FindOverlayRecord(overlay, flcore::kRtRcData, flcore::kPayloadResourceName, flcore::kPayloadLanguage)
            : nullptr;
    const bool read = record && flcore::ReadOverlayData(fd, *record, data);
    close(fd);
    // A missing or damaged payload is "incorrect data format" to the user.
    if (!read) {
        attempt.Error = wrong;
        return attempt;
    }
    // Less than one cipher block cannot hold the outer stream, so no key is made from the
    // password.
    if (data.size() < std::size_t(flcore::kAesBlock)) {
        attempt.Error = "Invalid file format.";
        return attempt;
    }

    std::string ansi;
    // Characters beyond kStubMaxPassword take no part in the key, and each one before that becomes
    // one Cp1252 byte. Changing either rule changes the key, and existing archives would no longer
    // open.
    const std::size_t count = std::min<std::size_t>(password.size(), flcore::kStubMaxPassword);
    for (std::size_t i = 0; i < count; ++i) ansi += flcore::Cp1252Byte(password[i]);
    uint8_t key[32];
    flcore::LMDHash(key, 32, ansi.data(), int64_t(ansi.size()));
    Wipe(ansi.data(), ansi.size());

    const int64_t outer = flcore::DecryptEcbStream(key, 32, data.data(), int64_t(data.size()));
    // A wrong password shows here, as the decrypted data does not begin with the marker. The
    // length is tested first, so a failed or short result is not compared.
    bool ok = outer >= flcore::kPayloadMarkerSize &&
              std::memcmp(data.data(), flcore::kPayloadMarker, flcore::kPayloadMarkerSize) == 0;
    if (ok) {
        // The inner stream is a complete cipher stream of its own.
        attempt.Plain.assign(data.begin() + flcore::kPayloadMarkerSize, data.begin() + outer);
        // Both layers use the same key, so it is wiped only after this call.
        const int64_t plain = flcore::DecryptEcbStream(key, 32, attempt.Plain.data(), int64_t(attempt.Plain.size()));
        ok = plain >= 0;
        if (ok) {
            // Must come before resize(), which keeps the memory but puts these bytes beyond the
            // reach of later wipes. With 64 bytes and a plain length of 50, the last 14 are
            // cleared.
            Wipe(attempt.Plain.data() + plain, attempt.Plain.size() - std::size_t(plain));
            attempt.Plain.resize(std::size_t(plain));
        }
    }
    Wipe(key, sizeof key);
    Wipe(data.data(), data.size());
    if (!ok) {
        Wipe(attempt.Plain.data(), attempt.Plain.size());
        attempt.Plain.clear();
        attempt.Error = wrong;
        return attempt;
    }
    attempt.Result = TAttempt::Decrypted;
    return attempt;
}

bool WriteOutputFile(const std::string& target, const std::vector<uint8_t>& data, std::string& error)
{
    // Mode 0600 leaves the decrypted file to its owner alone.
    const flcore::TReplaceResult result =
        flcore::ReplaceFileWith(target, 0600, [&](int fd) { return flcore::WriteAll(fd, data.data(), data.size()); });
    if (result == flcore::TReplaceResult::Done) return true;
    // errno may be 0 when no system call reported an error; EIO then keeps the message from
    // reading like a success.
    error = std::strerror(errno ? errno : EIO);
    return false;
}

// ---- the terminal or a plain line of standard input ------------------------------------------

namespace {

// Asks on a terminal, or takes one line of piped input. FTerminal is settled at construction and
// decides whether echo is switched, questions are asked and another try is allowed.
class TStreamPrompt : public TPrompt {
public:
    explicit TStreamPrompt(TLanguage language) : FLanguage(language), FTerminal(isatty(STDIN_FILENO) == 1) {}

    bool AskPassword(std::u32string& password) override
    {
        // Piped input gives one password. A second call returns false, which Run takes as a
        // cancel.
        if (FAsked && !FTerminal) return false;
        FAsked = true;
        std::string line;
        bool got;
        if (FTerminal) {
            std::string prompt = Text(sPrompt, FLanguage);
            std::erase(prompt, '&');
            std::fprintf(stderr, "%s ", prompt.c_str());
            std::fflush(stderr);
            termios old{};
            // Echo is changed only if the present settings could be read, since those are what is
            // put back afterwards.
            const bool echoOff = tcgetattr(STDIN_FILENO, &old) == 0;
            if (echoOff) {
                termios quiet = old;
                quiet.c_lflag &= ~tcflag_t(ECHO);
                // TCSAFLUSH also discards what was typed before the prompt, so it does not become
                // part of the password.
                tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
            }
            got = ReadLine(line);
            if (echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
            // With echo off the user's Enter does not move the cursor, so the line break is
            // written here.
            std::fputc('\n', stderr);
            // An empty line on the terminal is a cancel, as Esc is in the window.
            if (got && line.empty()) got = false;
        } else {
            got = ReadLine(line);
        }
        password = DecodeUtf8(line);
        Wipe(line.data(), line.size());
        return got;
    }

    bool AskYesNo(const std::string& caption, const std::string& text) override
    {
        // Without a terminal the question is printed and counts as No, so piped use does not
        // overwrite an existing file.
        if (!FTerminal) {
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
            return false;
        }
        std::fprintf(stderr, "%s [y/N] ", text.c_str());
        std::fflush(stderr);
        std::string line;
        if (!ReadLine(line)) return false;
        // Takes the first letter of yes, ja, sí and oui. An empty line or another letter is No.
        return !line.empty() && (line[0] == 'y' || line[0] == 'Y' || line[0] == 'j' || line[0] == 'J' ||
                                 line[0] == 's' || line[0] == 'S' || line[0] == 'o' || line[0] == 'O');
    }

    void ShowError(const std::string& caption, const std::string& text) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }

    void ShowInfo(const std::string&, const std::string& text) override { std::fprintf(stdout, "%s\n", text.c_str()); }

    bool CanRetry() const override { return FTerminal; }

private:
    // One line without its terminator; false at the end of input with nothing read.
    static bool ReadLine(std::string& line)
    {
        line.clear();
        char c;
        bool any = false;
        for (;;) {
            // Read byte by byte, so nothing behind the line is taken from the input and no stdio
            // buffer keeps a copy of the password.
            const ssize_t r = read(STDIN_FILENO, &c, 1);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            any = true;
            // any is set before this test, so an empty line returns true with an empty text, while
            // the end of input returns false.
            if (c == '\n') break;
            line += c;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Wipe(&c, sizeof c);
        return any;
    }

    TLanguage FLanguage;
    bool FTerminal;
    bool FAsked = false;
};

std::string OwnProgramFile()
{
    std::vector<char> buf(4096);
    // readlink writes no terminating zero, so the text is built from the returned length. A
    // failure gives an empty path, which Run reports as ENOENT.
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), std::size_t(n)) : std::string();
}

} // namespace

// The caller owns the prompt; Run keeps it in a unique_ptr.
TPrompt* CreateStreamPrompt(TLanguage language) { return new TStreamPrompt(language); }

// Returns 1 after the file has been written, 2 when the password prompt is cancelled and 3 when
// the prompt cannot ask again.
int Run()
{
    const TLanguage language = LanguageFromEnvironment();
    std::unique_ptr<TPrompt> prompt(CreateX11Prompt(language));
    if (!prompt) prompt.reset(CreateStreamPrompt(language));
    const std::string self = OwnProgramFile();
    const std::string errorCaption = Text(sErrorCaption, language);
    for (;;) {
        std::u32string password;
        if (!prompt->AskPassword(password)) return 2;
        std::string error;
        if (self.size() <= 4) {
            error = std::strerror(ENOENT);
        } else {
            // "/home/me/report.pdf.run" gives "/home/me/report.pdf". A path of four characters or
            // fewer would leave no name and was sorted out above.
            const std::string output = self.substr(0, self.size() - 4);
            TAttempt attempt = DecryptPayload(self, password, language);
            Wipe(password);
            if (attempt.Result == TAttempt::Decrypted) {
                struct stat st;
                bool write = true;
                // lstat does not follow links, so a link whose target is gone counts as existing
                // and is asked about too.
                if (lstat(output.c_str(), &st) == 0)
                    write = prompt->AskYesNo(Text(sDecryptingCaption, language),
                                             FormatText(Text(sOverwrite, language), output));
                bool written = false;
                if (write) written = WriteOutputFile(output, attempt.Plain, error);
                // Done whether or not the file was written, and before any of the ways out below.
                Wipe(attempt.Plain.data(), attempt.Plain.size());
                if (written) {
                    prompt->ShowInfo(Text(sDecryptedCaption, language), FormatText(Text(sSuccess, language), output));
                    return 1;
                }
                // Answered No: the dialog stays for another try; a prompt that cannot ask ends.
                if (!write) {
                    if (!prompt->CanRetry()) return 3;
                    // Skips the error message, since answering No is not a failure.
                    continue;
                }
            } else {
                error = attempt.Error;
            }
        }
        // Reached after a failed decryption, a failed write or a program path that is too short.
        prompt->ShowError(errorCaption, error);
        if (!prompt->CanRetry()) return 3;
    }
}

} // namespace quenbar
