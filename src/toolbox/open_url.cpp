/*
 * Opens an address through the runtime and, when the result is nonzero, tells the operator in a
 * message box picked by that code; success shows nothing.
 */
#include "toolbox/open_url.h"

#include "runtime/address_text.h"
#include "runtime/runtime.h"
#include "toolbox/version.h"

namespace tarnwick {

void OpenUrl(Runtime& rt, const std::string& url) {
    const int code = rt.openUrl(url);
    if (code == 0) return;
    if (code == 31) {
        rt.messageBox(kProductName,
                      "No Association Found for HTTP Addresses. A Web Browser Should be Installed or Reinstalled.",
                      MsgButtons::Ok, MsgIcon::Exclamation);
    } else if (code == 2 || code == 3) {
        // A box is written to stderr too: a password in the address is not.
        rt.messageBox(kProductName, "The '" + addressShown(url) + "' File or Path was Not Found.", MsgButtons::Ok,
                      MsgIcon::Exclamation);
    } else {
        // Any other code is shown with its number, the address again passed through addressShown
        // as in the not-found box.
        rt.messageBox(kProductName,
                      "An error occurred attempting to open '" + addressShown(url) + "' (ShellExecute code " +
                          std::to_string(code) + ").",
                      MsgButtons::Ok, MsgIcon::Critical);
    }
}

}  // namespace tarnwick
