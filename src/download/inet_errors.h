#pragma once
// The Internet error texts the downloader names its failures by, and how a failed transfer maps to
// one of their codes.

#include <string>

#include "download/transfer.h"

namespace tarnwick {

// The text of an Internet error code (12000 to 12053); "Undefined Error" outside the table.
std::string InetErrorMessage(long code);

// The code that names a failure, or 0 when none fits (then the status or the library's words are used).
long inetErrorCode(TransferFailure failure);

// The reason of a failed transfer as one line: the table's text where a code fits, else the HTTP
// status, else the library's words.
std::string transferReason(const TransferOutcome& outcome);

// An address as diagnostics and windows show it: a password in it ("http://user:secret@host/...")
// becomes "***". The address itself is used as written.
std::string addressShown(const std::string& url);

// An address as it goes on the wire, the way browsers and Windows' Internet functions send what an
// operator typed: each byte a URL cannot carry as it stands (a blank, a control character, a byte
// beyond ASCII, '"', '<', '>', '\\', '^', '`', '{', '|', '}') becomes %XX, as does a '%' that begins
// no %XX; an existing %XX and every character with a meaning in a URL stay as they are.
std::string addressSent(const std::string& typed);

}  // namespace tarnwick
