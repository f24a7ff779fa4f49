/*
 * Turns the exception of a remote operation into one message for the user. FailureText is the way
 * in from an exception: it collects the facts with FailureOf, adds the operation, file and server,
 * and passes them to RemoteFailureText. That one joins a sentence on what failed, the reason found
 * by Explain and the server's own reply. Explain tries the server's answer first, then the curl
 * code, the SFTP code and last the wording of the library. A cancel skips all this and keeps its
 * own short text.
 */
#include "storage/flInternetProgressInternal.h"

#include "platform/flExceptions.h"
#include "services/flUtilities.h"

#include <QRegularExpression>
#include <curl/curl.h>
#include <libssh/sftp.h>

TRemoteFailure EmptyFileFailure()
{
    // Only Raw is set, so no code matches in Explain and the sentence itself is shown as the
    // reason. It must not contain any of the words Explain searches for, such as "certificate" or
    // "resolve", or another reason would replace it.
    TRemoteFailure f;
    f.Raw = QStringLiteral("the file on the server is empty (0 bytes), so it holds no database; the local copy was "
                           "left as it was");
    return f;
}

TRemoteFailure FailureOf(const std::exception& e)
{
    // A failure that already carries its details is returned whole. From other exceptions only the
    // text is known, and a leading status line is taken apart: "HTTP/1.1 404 Not Found" gives
    // reply code 404 with the whole text as the reply.
    if (const auto* r = dynamic_cast<const ERemoteFailure*>(&e)) return r->Failure;
    TRemoteFailure f;
    f.Raw = QString::fromUtf8(e.what());
    static const QRegularExpression status(QStringLiteral("^HTTP/\\S+ (\\d{3})\\b"));
    const QRegularExpressionMatch m = status.match(f.Raw);
    if (m.hasMatch()) {
        f.ReplyCode = m.captured(1).toInt();
        f.Reply = f.Raw;
    }
    return f;
}

namespace {

QString ServerName(const TFileStorageItem& location)
{
    // The host without a path some WebDAV addresses carry, with the port when one is set.
    const QString host = location.Host.trimmed().section(QLatin1Char('/'), 0, 0);
    return location.Port ? host + QLatin1Char(':') + QString::number(location.Port) : host;
}

} // namespace

QString FailureText(const std::exception& e, TRemoteOp op, const QString& file, const TFileStorageItem& location)
{
    // A cancel arrives either as EAbort itself or, after a failed connect, as an ERemoteFailure
    // that has kept only its text, hence the second test on Raw.
    if (dynamic_cast<const EAbort*>(&e)) return EAbort().Message();
    TRemoteFailure f = FailureOf(e);
    if (f.Raw == EAbort().Message()) return f.Raw;
    // These three replace whatever the failure carried, so a caller that knows a better file or
    // folder name must pass it as the file.
    f.Op = op;
    f.FileName = file;
    f.Host = ServerName(location);
    return RemoteFailureText(f);
}

namespace {

bool Has(const QString& text, const char* part)
{
    // Case is ignored and parts of words match too, so a short search word can hit more than was
    // meant.
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

// The failure in the user's terms, or nothing when no more can be said than the library's text.
QString Explain(const TRemoteFailure& f)
{
    // The first match below wins, so the order of the tests is part of the result: what the server
    // said comes before the library's codes, and those before its texts.
    const QString auth = LangText("TfrmInternetDlg", "txtWhyAuth");
    const QString room = LangText("TfrmInternetDlg", "txtWhyRoom");
    const QString broken = LangText("TfrmInternetDlg", "txtWhyBroken");
    const QString notFound = LangText("TfrmInternetDlg", "txtWhyNotFound");
    const QString folder = LangText("TfrmInternetDlg", "txtWhyFolder");
    const QString denied = LangText("TfrmInternetDlg", "txtWhyDenied");
    // FTP and HTTP use some of the same numbers with different meanings, 425 for one. The start of
    // the reply line decides which table reads the code.
    const bool http = f.Reply.startsWith(QLatin1String("HTTP/"));
    // No room only where the server says so: by its code (below) or in the words of its answer.
    if (f.Op == TRemoteOp::Upload &&
        (Has(f.Reply, "no space") || Has(f.Reply, "disk full") || Has(f.Reply, "quota") ||
         Has(f.Reply, "insufficient storage") || Has(f.Reply, "storage allocation")))
        return room;
    // An upload cut off without an answer: the connection went, whatever the cause was. An
    // answer is read by its code, the same whether it came before the body was in or after.
    if (f.UploadCut && f.ReplyCode == 0) return broken;
    if (f.ReplyCode >= 400 && http) {
        switch (f.ReplyCode) {
        case 401: return auth;
        case 403: return denied;
        // On a download the missing thing is the file; in the other operations it is taken to be
        // the folder.
        case 404: return f.Op == TRemoteOp::Download ? notFound : folder;
        case 405:
        case 501: return LangText("TfrmInternetDlg", "txtWhyNotAllowed"); // the method is not served there
        case 409: return LangText("TfrmInternetDlg", "txtWhyNoFolder");
        case 412:
        case 423: return LangText("TfrmInternetDlg", "txtWhyLocked");
        case 413: return LangText("TfrmInternetDlg", "txtWhyTooLarge");
        case 507: return room;
        default:
            // Other codes go by their class: 503 is a failure of the server, 418 a refusal. Every
            // HTTP code from 400 up therefore ends in this switch.
            return f.ReplyCode >= 500 ? LangText("TfrmInternetDlg", "txtWhyServerFailure")
                                      : LangText("TfrmInternetDlg", "txtWhyRefused");
        }
    }
    if (f.ReplyCode >= 400) {
        // FTP replies.
        switch (f.ReplyCode) {
        case 421: return LangText("TfrmInternetDlg", "txtWhyClosed");
        case 425:
        case 426: return LangText("TfrmInternetDlg", "txtWhyDataConnection");
        case 430:
        case 530: return auth;
        case 450: return LangText("TfrmInternetDlg", "txtWhyBusy");
        case 451: return LangText("TfrmInternetDlg", "txtWhyHandling");
        case 452:
        case 552: return room;
        case 553: return LangText("TfrmInternetDlg", "txtWhyFileName");
        case 550:
            // FTP answers 550 to many different commands. The curl code tells which step failed:
            // fetching the file, changing to the folder, or an extra command sent with the
            // transfer.
            if (f.CurlCode == CURLE_REMOTE_FILE_NOT_FOUND) return notFound;
            if (f.CurlCode == CURLE_REMOTE_ACCESS_DENIED) return folder;
            if (f.CurlCode == CURLE_QUOTE_ERROR)
                return LangText("TfrmInternetDlg", "txtWhyReplace");
            return denied;
        // Reply codes without a text of their own go on to the curl code below.
        default: break;
        }
    }
    switch (f.CurlCode) {
    case 0: break;
    case CURLE_COULDNT_RESOLVE_HOST: return LangText("TfrmInternetDlg", "txtWhyResolve");
    case CURLE_COULDNT_CONNECT: return LangText("TfrmInternetDlg", "txtWhyConnect");
    case CURLE_OPERATION_TIMEDOUT: return LangText("TfrmInternetDlg", "txtWhyTimeout");
    case CURLE_LOGIN_DENIED: return auth;
    case CURLE_USE_SSL_FAILED:
        return LangText("TfrmInternetDlg", "txtWhyNoTLS");
    case CURLE_SSL_CONNECT_ERROR: return LangText("TfrmInternetDlg", "txtWhyTLSSetup");
    case CURLE_PEER_FAILED_VERIFICATION:
        // curl uses one code for both certificate problems; only its text tells a wrong name from
        // a certificate that cannot be verified.
        return Has(f.Raw, "subject name") || Has(f.Raw, "host name")
                   ? LangText("TfrmInternetDlg", "txtWhyCertName")
                   : LangText("TfrmInternetDlg", "txtWhyCertVerify");
    case CURLE_REMOTE_FILE_NOT_FOUND: return notFound;
    case CURLE_REMOTE_ACCESS_DENIED: return folder;
    case CURLE_REMOTE_DISK_FULL: return room;
    case CURLE_UPLOAD_FAILED: return LangText("TfrmInternetDlg", "txtWhyUploadRefused");
    case CURLE_QUOTE_ERROR: return LangText("TfrmInternetDlg", "txtWhyReplace");
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT: return LangText("TfrmInternetDlg", "txtWhyAnswer");
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return LangText("TfrmInternetDlg", "txtWhyPassive");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return broken;
    default: break;
    }
    switch (f.SftpCode) {
    case SSH_FX_NO_SUCH_FILE:
    // A listing asks for a folder, so the folder is what is missing; otherwise it is the file.
    case SSH_FX_NO_SUCH_PATH: return f.Op == TRemoteOp::List ? folder : notFound;
    case SSH_FX_PERMISSION_DENIED: return denied;
    case SSH_FX_CONNECTION_LOST:
    case SSH_FX_NO_CONNECTION: return broken;
    case SSH_FX_FILE_ALREADY_EXISTS: return LangText("TfrmInternetDlg", "txtWhyInTheWay");
    case SSH_FX_WRITE_PROTECT: return LangText("TfrmInternetDlg", "txtWhyWriteProtected");
    case SSH_FX_OP_UNSUPPORTED: return LangText("TfrmInternetDlg", "txtWhyUnsupported");
    case 14: // no space on the file system
    case 15: return room; // quota exceeded
    case SSH_FX_FAILURE: return LangText("TfrmInternetDlg", "txtWhyFailure");
    default: break;
    }
    // Texts of the libraries where no code says more.
    if (Has(f.Raw, "rewind"))
        return LangText("TfrmInternetDlg", "txtWhyRewind");
    if (Has(f.Raw, "Connection refused") || Has(f.Raw, "Couldn't connect"))
        return LangText("TfrmInternetDlg", "txtWhyConnect");
    if (Has(f.Raw, "resolve")) return LangText("TfrmInternetDlg", "txtWhyResolve");
    if (Has(f.Raw, "Timeout") || Has(f.Raw, "timed out")) return LangText("TfrmInternetDlg", "txtWhyTimeout");
    if (Has(f.Raw, "Socket error") || Has(f.Raw, "disconnect") || Has(f.Raw, "reset by peer") ||
        Has(f.Raw, "errno: 115") || Has(f.Raw, "response reading failed"))
        return broken;
    // The narrow texts must come before the wide ones: curl's message on a wrong host name also
    // contains "certificate", and "SSL level" would match the plain "SSL" test.
    if (Has(f.Raw, "subject name") || Has(f.Raw, "does not match target host"))
        return LangText("TfrmInternetDlg", "txtWhyCertName");
    if (Has(f.Raw, "SSL level")) return LangText("TfrmInternetDlg", "txtWhyNoTLS");
    if (Has(f.Raw, "certificate")) return LangText("TfrmInternetDlg", "txtWhyCertVerify");
    if (Has(f.Raw, "SSL") || Has(f.Raw, "TLS")) return LangText("TfrmInternetDlg", "txtWhyTLSSetup");
    // An empty result makes RemoteFailureText show the library's own text.
    return {};
}

} // namespace

QString RemoteFailureText(const TRemoteFailure& f)
{
    const QString host = f.Host.isEmpty() ? LangText("TfrmInternetDlg", "txtTheServer") : f.Host;
    QString lead;
    // File name and host go in with one arg call. With two calls in a row, a "%1" or "%2" inside a
    // file name would be taken for a placeholder.
    switch (f.Op) {
    case TRemoteOp::Connect: lead = LangText("TfrmInternetDlg", "txtCannotConnect").arg(host); break;
    case TRemoteOp::Download: lead = LangText("TfrmInternetDlg", "txtCannotDownload").arg(f.FileName, host); break;
    case TRemoteOp::Upload: lead = LangText("TfrmInternetDlg", "txtCannotUpload").arg(f.FileName, host); break;
    case TRemoteOp::Delete: lead = LangText("TfrmInternetDlg", "txtCannotDelete").arg(f.FileName, host); break;
    case TRemoteOp::List: lead = LangText("TfrmInternetDlg", "txtCannotList").arg(f.FileName, host); break;
    }
    const QString why = Explain(f);
    // Raw appears only when Explain found nothing. The full stop is added only where the text does
    // not already end in one, as library texts vary.
    QString text = LangText("TfrmInternetDlg", "txtFailureReason").arg(lead, why.isEmpty() ? f.Raw : why);
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    // The server's own words stay: they may say more than any rule here.
    if (!f.Reply.isEmpty()) text += u'\n' + LangText("TfrmInternetDlg", "txtServerAnswered").arg(f.Reply);
    return text;
}
