/*
 * Turns a failed transfer into a one-line reason. transferReason first asks inetErrorCode for a
 * table code that matches the failure kind. When one fits, InetErrorMessage turns the code into
 * its table text and appends the library's message in brackets. Failures with no code fall through
 * to a redirect text, then the HTTP status, then the library's message alone.
 */
#include "download/inet_errors.h"

#include <array>

namespace tarnwick {

namespace {

// Codes 12000 to 12053; an empty entry past 12000 has no text of its own.
constexpr std::array<const char*, 54> kTexts = {
    "",  // 12000
    "No more handles",
    "Timeout",
    "Extended error",
    "Internal error",
    "URL invalid",
    "URL unrecognised",
    "Server not resolved",
    "Protocol not located",
    "Invalid Option",
    "Bad Option Length",  // 12010
    "Option Not Settable",
    "Internet support shutdown",
    "Invalid username",
    "Invalid password",
    "Login failure",
    "Invalid operation",
    "Operation cancelled",
    "Invalid Internet Handle",
    "Invalid Handle state",
    "Proxy request invalid",  // 12020
    "Registry Value not located",
    "Registry Value invalid type",
    "Network access unavailable",
    "Zero context supplied",
    "Callback option not set",
    "Request Pending",
    "Request Format Invalid",
    "Item Not Found",
    "Connection Failed",
    "Connection Terminated",  // 12030
    "Connection Reset",
    "Force Retry",
    "Invlaid Proxy Request",
    "Need UI",
    nullptr,  // 12035
    "Handle Already Exists",
    "Certificate Date Invalid",
    "Certificate Invalid",
    "HTTP to HTTPS redirection",
    "HTTPS to HTTP redirection",  // 12040
    "Mixed Security",
    "Post Not Secure",
    "Post Not Secure",
    "Client Certificate Needed",
    "Invalid Client Authority",
    "Client Authority not Setup",
    "Async Thread Failure",
    "Redirect Scheme Changed",
    "Dialog Pending",
    "Retry Dialog",  // 12050
    nullptr,
    "HTTP HTTP Redirection",
    "Insert CD-Rom",
};

}  // namespace

std::string InetErrorMessage(long code) {
    // The range check keeps the index inside the 54-entry table: 12053 gives index 53, the last
    // entry. Null entries (12035, 12051) also fall back to "Undefined Error".
    if (code < 12000 || code > 12053) return "Undefined Error";
    const char* text = kTexts[static_cast<std::size_t>(code - 12000)];
    return text ? text : "Undefined Error";
}

// Each listed failure kind has one fixed code; for example Login gives 12015, whose table text is
// "Login failure". Kinds not listed, such as TooManyRedirects and HttpStatus, give 0, so
// transferReason handles them itself.
long inetErrorCode(TransferFailure failure) {
    switch (failure) {
    case TransferFailure::Resolve:
        return 12007;
    case TransferFailure::Connect:
        return 12029;
    case TransferFailure::Login:
        return 12015;
    case TransferFailure::Timeout:
        return 12002;
    case TransferFailure::Cut:
        return 12030;
    case TransferFailure::NotFound:
        return 12028;
    case TransferFailure::Protocol:
        return 12006;
    case TransferFailure::RedirectScheme:
        return 12048;
    default:
        return 0;
    }
}

std::string transferReason(const TransferOutcome& outcome) {
    // 0 means no code, so the if-initialiser both fetches and tests the code. For example, a
    // Timeout with the message "read stalled" becomes "Timeout (read stalled)".
    if (const long code = inetErrorCode(outcome.failure)) {
        std::string text = InetErrorMessage(code);
        if (!outcome.message.empty()) text += " (" + outcome.message + ")";
        return text;
    }
    if (outcome.failure == TransferFailure::TooManyRedirects)
        return "Too many redirects" + (outcome.message.empty() ? std::string() : " (" + outcome.message + ")");
    // A status of 0 or less means no status arrived, so such a failure falls through to the
    // message.
    if (outcome.failure == TransferFailure::HttpStatus && outcome.httpStatus > 0)
        return "HTTP status " + std::to_string(outcome.httpStatus);
    // This is the last resort: the library's words, or a fixed text when it gave none.
    return outcome.message.empty() ? "transfer failed" : outcome.message;
}

}  // namespace tarnwick
