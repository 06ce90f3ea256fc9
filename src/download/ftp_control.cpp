/*
 * Drives one FTP download or upload at a time and shows its state in a banner, a progress bar and
 * a status line. Properties are set through setters that each notify PropertyChanged, and
 * ReadProperties and WriteProperties round-trip them as text, leaving out defaults.
 * ftp_Download_quick and ftp_Upload_quick both call run. run copies the properties into a Job held
 * in job_, opens the local target file for downloads, and starts the transfer with events that
 * feed a TransferGuard. finish ends every started or refused job: it commits or discards the file,
 * sets the display, records lastFailure_ and then calls the caller's callback. stop forces a
 * finish with a local-file failure, while abandon drops the job silently.
 */
#include "download/ftp_control.h"

#include <cmath>
#include <cstdio>

#include "download/inet_errors.h"
#include "download/target_file.h"
#include "runtime/address_text.h"
#include "runtime/runtime.h"
#include "settings/settings_file.h"

namespace tarnwick {

namespace {

// The agent string is chosen by direction and sent with each request.
constexpr const char* kDownloadAgent = "Tarnwick FTP Download";
constexpr const char* kUploadAgent = "Tarnwick FTP Upload";
// Reported when no transfer service exists.
constexpr const char* kSessionFailed =
    "Error creating InetSession. Please check your Internet Explorer Version and Internet connection status "
    "(working online/offline)";
// Reported when a transfer fails before the log-in and the local-file exception in finish does not
// apply.
constexpr const char* kConnectFailed =
    "Unable to connect. Please check your username, password, FTP Address and Port. Alternativly the server may be "
    "down.";
// Offsets of the parts inside the control, in twips.
constexpr double kBarLeft = 120, kStatusLeft = 60;
// setSize always forces the height to this value, whatever height it is given.
constexpr double kHeight = 1410;

std::string colourText(Colour c) {
    char buf[24];
    // Writes "&H", eight uppercase hex digits and "&"; for example, 255 becomes "&H000000FF&".
    std::snprintf(buf, sizeof buf, "&H%08X&", c);
    return buf;
}

// "&H8000000F&", "&HFF&" or a decimal number.
bool parseColour(const std::string& text, Colour& out) {
    std::string t = text;
    // For example, "&HFF&" becomes "&HFF". The hex digits "FF" consume 2 characters, and adding 2
    // for the prefix gives 4, the full length, so the result is 255. Empty text or bad digits make
    // stoul throw, which gives false.
    if (!t.empty() && t.back() == '&') t.pop_back();
    try {
        std::size_t used = 0;
        unsigned long v;
        if (startsWithNoCase(t, "&h"))
            v = std::stoul(t.substr(2), &used, 16), used += 2;
        else
            v = std::stoul(t, &used, 10);
        // Trailing characters that are not digits reject the whole text.
        if (used != t.size()) return false;
        out = static_cast<Colour>(v);
        return true;
    } catch (...) {
        return false;
    }
}

bool parseBool(const std::string& text, bool& out) {
    // Any other spelling returns false and leaves `out` unchanged, so the caller keeps its old
    // value.
    if (text == "True" || text == "-1" || text == "1" || text == "true") {
        out = true;
        return true;
    }
    if (text == "False" || text == "0" || text == "false") {
        out = false;
        return true;
    }
    return false;
}

}  // namespace

std::string ftpUrl(const std::string& address, int port, const std::string& remotePath) {
    std::string host = address;
    if (startsWithNoCase(host, "ftp://")) host = host.substr(6);
    // A log-in written in the address is not used, but it runs to the last "@", as the password mask
    // reads it: a password may hold "/", which must not end the host's part before its "@".
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    host = host.substr(0, host.find('/'));
    host = host.substr(0, host.find(':'));
    return "ftp://" + host + ":" + std::to_string(port) + "/" + percentEncodedPath(remotePath, true);
}

// One running transfer: what it works on, copied when it started.
struct ftpControl::Job {
    std::unique_ptr<Transfer> transfer;
    TargetFile file;
    std::unique_ptr<TransferGuard> guard;
    Finished finished;
    bool upload = false;
    // finish uses this to choose between the connect-failure message and the transfer-failure
    // message.
    bool loggedIn = false;
    bool ascii = false;
    std::string localPath, url;
    std::string stopReason;  // why the local file or a limit stopped it
};

ftpControl::ftpControl(Runtime& rt, TransferService* transfers) : rt_(rt), transfers_(transfers) {
    lblStatus.setShortened(true);
    // Created: idle status and the ready banner, then the stored properties are read in by the host.
    lblStatus.setText("Status: Idle.");
    banner(kReadyBanner, kBannerGreen);
    // Lays out the parts using the initial width_ and height_ members.
    setSize(width_, height_);
}

ftpControl::~ftpControl() = default;

LayoutItem ftpControl::layout() {
    using namespace layout;
    // Frame1 holds the banner across the top.
    return frame("", {frame("", {row({ctl(Label1)})}), row({ctl(pbTransferStatus, "Transfer progress")}),
                      row({ctl(lblStatus)}), row({ctl(cmdCancel)})});
}

void ftpControl::changed(const char* name) {
    // Does nothing when no listener is set.
    if (PropertyChanged) PropertyChanged(name);
}

void ftpControl::banner(const char* text, Colour colour) {
    Label1.setForeColour(colour);
    Label1.setText(text);
}

void ftpControl::set_ftp_remote_port(std::int16_t v) {
    port_ = v;
    changed("ftp_remote_port");
}
void ftpControl::set_ftp_remote_address(const std::string& v) {
    address_ = v;
    changed("ftp_remote_address");
}
void ftpControl::set_ftp_password(const std::string& v) {
    password_ = v;
    changed("ftp_password");
}
void ftpControl::set_ftp_is_ascii_mode(bool v) {
    ascii_ = v;
    changed("ftp_is_ascii_mode");
}
void ftpControl::set_ftp_username(const std::string& v) {
    user_ = v;
    changed("ftp_username");
}
void ftpControl::set_ftp_local_filename(const std::string& v) {
    local_ = v;
    changed("ftp_local_filename");
}
void ftpControl::set_ftp_remote_filename(const std::string& v) {
    remote_ = v;
    changed("ftp_remote_filename");
}
void ftpControl::set_BackColour(Colour c) {
    back_ = c;
    changed("BackColour");
}
void ftpControl::set_FontColour(Colour c) {
    font_ = c;
    // A system colour (high bit set) is the desktop's own: the status line keeps the default text colour.
    lblStatus.setForeColour(c & 0x80000000u ? kDefaultColour : c);
    changed("FontColour");
}
void ftpControl::set_CancelButton_Text(const std::string& v) {
    cmdCancel.setCaption(v);
    changed("CancelButton_Text");
}
void ftpControl::set_CancelButton_Enabled(bool v) {
    cmdCancel.setEnabled(v);
    changed("CancelButton_Enabled");
}
// Rounds to the nearest whole twip. For example, 1575.4 reads back as 1575, so WriteProperties
// omits it.
std::int32_t ftpControl::CancelButton_Width() const { return static_cast<std::int32_t>(std::nearbyint(cancelWidth_)); }
void ftpControl::set_CancelButton_Width(double twips) {
    cancelWidth_ = twips;
    // Re-running setSize recentres the Cancel button for the new width.
    setSize(width_, height_);
    changed("CancelButton_Width");
}

void ftpControl::ReadProperties(const PropertyBag& bag) {
    auto value = [&](const std::string& name, const std::string& def) {
        // The first matching entry wins. A missing name yields the default, so reading a partial
        // bag also resets every absent property.
        for (const auto& [k, v] : bag)
            if (k == name) return v;
        return def;
    };
    auto tryApply = [](const std::function<void()>& fn) {
        try {
            fn();
        } catch (...) {
            // A property that cannot be read or applied keeps its value.
        }
    };
    tryApply([&] {
        const long v = std::stol(value("ftp_remote_port", "21"));
        // A port outside the signed 16-bit range is ignored; text that is not a number throws and
        // keeps the port.
        if (v >= -32768 && v <= 32767) set_ftp_remote_port(static_cast<std::int16_t>(v));
    });
    tryApply([&] { set_ftp_remote_address(value("ftp_remote_address", "ftp://ftp.")); });
    tryApply([&] { set_ftp_password(value("ftp_password", "")); });
    tryApply([&] {
        bool b;
        if (parseBool(value("ftp_is_ascii_mode", "False"), b)) set_ftp_is_ascii_mode(b);
    });
    tryApply([&] { set_ftp_username(value("ftp_username", "anonymous")); });
    tryApply([&] { set_ftp_local_filename(value("ftp_local_filename", "c:\\")); });
    tryApply([&] { set_ftp_remote_filename(value("ftp_remote_filename", "/public_html/")); });
    tryApply([&] {
        Colour c;
        if (parseColour(value("BackColour", colourText(kButtonFaceColour)), c)) set_BackColour(c);
    });
    tryApply([&] {
        Colour c;
        if (parseColour(value("FontColour", colourText(kButtonTextColour)), c)) set_FontColour(c);
    });
    tryApply([&] { set_CancelButton_Text(value("CancelButton_Text", "Cancel Transfer")); });
    tryApply([&] {
        bool b;
        if (parseBool(value("CancelButton_Enabled", "True"), b)) set_CancelButton_Enabled(b);
    });
    // Text that is not a number throws inside tryApply and keeps the current width.
    tryApply([&] { set_CancelButton_Width(std::stod(value("CancelButton_Width", "1575"))); });
}

ftpControl::PropertyBag ftpControl::WriteProperties() const {
    PropertyBag bag;
    auto put = [&](const char* name, const std::string& v, const std::string& writeDefault) {
        // A value equal to its default is left out, so a bag of all defaults is empty.
        if (v != writeDefault) bag.emplace_back(name, v);
    };
    put("ftp_remote_port", std::to_string(port_), "21");
    put("ftp_remote_address", address_, "ftp://ftp.");
    put("ftp_password", password_, kPasswordWriteDefault);
    put("ftp_is_ascii_mode", ascii_ ? "True" : "False", "False");
    put("ftp_username", user_, "anonymous");
    put("ftp_local_filename", local_, "c:\\");
    put("ftp_remote_filename", remote_, "/public_html/");
    put("BackColour", colourText(back_), colourText(kButtonFaceColour));
    // The colours are compared as their text forms, the same forms ReadProperties parses.
    put("FontColour", colourText(FontColour()), colourText(kButtonTextColour));
    put("CancelButton_Text", CancelButton_Text(), "Cancel Transfer");
    put("CancelButton_Enabled", CancelButton_Enabled() ? "True" : "False", "True");
    put("CancelButton_Width", std::to_string(CancelButton_Width()), "1575");
    return bag;
}

void ftpControl::setSize(double width, double /*height*/) {
    width_ = width;
    height_ = kHeight;
    // For example, a width of 4000 with the Cancel button at 1575 gives a bar of 3760 and a status
    // line of 3880, with Cancel at 1212.5.
    barWidth_ = width - 2 * kBarLeft;
    statusWidth_ = width - 2 * kStatusLeft;
    cancelLeft_ = (width - cancelWidth_) / 2;
}

void ftpControl::ShowTransferProgress(std::int64_t done, std::int64_t total, const std::string& text) {
    pbTransferStatus.setRange(0, 100);
    // A zero total means there is no countable step: the bar is cleared and only the text is
    // shown, and the banner stays as it was.
    if (total == 0) {
        pbTransferStatus.setValue(0);
        lblStatus.setText(text);
        return;
    }
    banner(kDownloadingBanner, kBannerRed);
    // Integer division truncates; for example, upload step 1 of 4 shows "Creating Session..
    // (25%)". Downloads pass 0 of 0 here, so their set-up steps show text only.
    const auto percent = static_cast<std::int16_t>(done * 100 / total);
    pbTransferStatus.setValue(percent);
    lblStatus.setText(text + " (" + std::to_string(percent) + "%)");
}

void ftpControl::ftp_Download_quick(Finished finished) { run(false, std::move(finished)); }

void ftpControl::ftp_Upload_quick(Finished finished) { run(true, std::move(finished)); }

void ftpControl::run(bool upload, Finished finished) {
    // The current job stays untouched; only the new caller is told false with "Unknown".
    if (job_) {
        // One transfer at a time: the host never starts a second one, and a second call changes nothing.
        if (finished) finished(false, "Unknown");
        return;
    }
    auto job = std::make_unique<Job>();
    job->finished = std::move(finished);
    job->upload = upload;
    // The transfer works on a copy: property changes made while it runs do not reach it.
    job->ascii = ascii_;
    // The local path is mapped once, at the start; later property changes do not alter it.
    job->localPath = mapWindowsPath(local_);
    // The property is a signed 16-bit number; ports above 32767 are kept as their 16 bits.
    job->url = ftpUrl(address_, static_cast<std::uint16_t>(port_), remote_);
    lastAddress_ = job->url;
    lastFailure_.clear();
    // The job is installed first so that stop, which does nothing without job_, can finish it.
    // Setting loggedIn makes finish report a transfer failure, not a connect failure, and
    // lastFailure_ gets the folder reason.
    if (!upload && (remote_.empty() || remote_.back() == '/')) {
        // A folder's name: the server would send its listing, which is no file to keep. It fails as a
        // transfer step, as a local file that cannot be opened does.
        job_ = std::move(job);
        job_->loggedIn = true;
        stop(remote_.empty() ? "no remote file name" : "the remote name \"" + remote_ + "\" names a folder");
        return;
    }

    if (upload)
        ShowTransferProgress(1, 4, "Creating Session..");
    else
        ShowTransferProgress(0, 0, "Creating Session..");
    // The job is never installed, so it is destroyed here with no file opened, and the callback
    // still gets the session message.
    if (!transfers_) {
        lastFailure_ = "no transfer session";
        showFailure(kSessionFailed);
        if (job->finished) job->finished(false, kSessionFailed);
        return;
    }
    if (upload)
        ShowTransferProgress(2, 4, "Creating FTP Session..");
    else
        ShowTransferProgress(0, 0, "Creating FTP Session..");

    TransferRequest request;
    request.direction = upload ? TransferRequest::Direction::Put : TransferRequest::Direction::Get;
    request.url = job->url;
    request.agent = upload ? kUploadAgent : kDownloadAgent;
    request.user = user_;
    request.password = password_;
    request.ascii = ascii_;
    request.active = true;
    request.direct = true;
    request.localPath = job->localPath;

    // The events hold this raw pointer. The Job stays owned by job_ until finish or abandon takes
    // it, and finish releases the transfer and guard first.
    Job* raw = job.get();
    // Uploads open no target file; the transfer reads `localPath` itself.
    if (!upload && !raw->file.open(raw->localPath)) {
        // Nowhere to put the file: the transfer fails at its file step, after the log-in it never made.
        job_ = std::move(job);
        raw->loggedIn = true;
        stop(raw->file.error());
        return;
    }
    // The guard watches the download's temporary file, or no file for uploads. When it trips, it
    // ends the job through stop with its reason.
    raw->guard = std::make_unique<TransferGuard>(rt_, limits_, upload ? std::string() : raw->file.temporaryPath(),
                                                 [this](const std::string& why) { stop(why); });
    TransferEvents events;
    events.loggedIn = [this, raw] {
        raw->loggedIn = true;
        ShowTransferProgress(3, 4,
                             std::string(raw->upload ? "Connected! Uploading File..  (" : "Connected! Downloading File..  (") +
                                 (raw->ascii ? "Ascii Mode" : "Binary Mode") + ").. Please Wait.");
    };
    events.sized = [raw](std::int64_t size) {
        // A non-empty reason refuses the announced size, and finish later reports that reason
        // instead of the transfer's own.
        raw->stopReason = raw->guard->sized(size);
        return raw->stopReason.empty();
    };
    events.progress = [raw](std::int64_t total) {
        // The same check applies as bytes move: a non-empty reason stops the transfer and is kept
        // for finish.
        raw->stopReason = raw->guard->moved(total);
        return raw->stopReason.empty();
    };
    events.done = [this, upload](const TransferOutcome& outcome) { finish(upload, outcome); };
    if (!upload) request.sinkFd = raw->file.fd();
    // The done event calls finish, which takes job_, so job_ must be set before start can deliver
    // any event.
    job_ = std::move(job);
    raw->transfer = transfers_->start(request, std::move(events));
}

void ftpControl::finish(bool upload, const TransferOutcome& outcome) {
    // job_ is emptied first, so the callback below may start a new transfer.
    std::unique_ptr<Job> job = std::move(job_);
    job->transfer.reset();
    job->guard.reset();
    bool ok = outcome.ok;
    std::string reason = job->stopReason.empty() ? transferReason(outcome) : job->stopReason;
    // A download that succeeded still fails if its temporary file cannot be committed to the
    // target; the file's error becomes the reason.
    if (ok && !upload && !job->file.commit()) {
        ok = false;
        reason = job->file.error();
    }
    // discard runs on every path, so a failed download leaves no partial file behind.
    job->file.discard();
    std::string result;
    if (ok) {
        ShowTransferProgress(4, 4, upload ? "Upload Success, disconnecting." : "Download Success, disconnecting.");
        result = upload ? "upload complete." : "download complete.";
        if (!upload) banner(kCompleteBanner, kBannerGreen);
    } else if (!job->loggedIn && !(outcome.failure == TransferFailure::LocalFile && job->stopReason.empty())) {
        // A local file the transfer refused before it connected failed at the file step all the same.
        result = kConnectFailed;
        showFailure(result);
    } else {
        result = upload ? "Failed uploading file, check file permissions (both remote & local) and try again."
                        : "Failed downloading file, check file permissions (both remote & local) and try again.";
        showFailure("Failed");
    }
    // lastFailure_ keeps the detailed reason, while the callback gets only the user-facing
    // message.
    if (!ok) lastFailure_ = reason;
    Finished finished = std::move(job->finished);
    // The job is destroyed before the callback runs, so the callback sees an idle control.
    job.reset();
    if (finished) finished(ok, result);
}

void ftpControl::stop(const std::string& why) {
    // Does nothing when idle, so a guard that trips late or a repeated stop changes nothing.
    if (!job_) return;
    job_->stopReason = why;
    TransferOutcome out;
    // The LocalFile failure and the stored reason make finish report this reason as the cause.
    out.failure = TransferFailure::LocalFile;
    finish(job_->upload, out);
}

void ftpControl::showFailure(const std::string& text) {
    // A failure leaves no step of the transfer on show: no "please wait", no part of the bar.
    pbTransferStatus.setRange(0, 100);
    pbTransferStatus.setValue(0);
    lblStatus.setText(text);
    banner(kFailedBanner, kBannerRed);
}

void ftpControl::abandon() {
    // Unlike stop, this calls no callback and changes no display; the transfer is released before
    // its partial file is discarded.
    if (!job_) return;
    std::unique_ptr<Job> job = std::move(job_);
    job->transfer.reset();
    job->file.discard();
}

}  // namespace tarnwick
