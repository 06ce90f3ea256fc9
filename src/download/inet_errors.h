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

}  // namespace tarnwick
