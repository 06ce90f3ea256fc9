/*
 * Gives each tool its life cycle and shared helpers: load registers an exit clean-up and runs
 * Form_Load once, unload hides the window, runs Form_Unload and removes that clean-up, and show
 * and hide load on demand. Settings go through a per-tool file, with failures reported to the
 * runtime. Posted work and guarded steps check that the tool still lives and is loaded, and turn
 * exceptions into reports.
 */
#include "toolbox/tool.h"

#include <exception>

#include "hostlink/host_link.h"
#include "runtime/runtime.h"
#include "settings/settings_file.h"
#include "toolbox/tool_registry.h"
#include "toolbox/version.h"

namespace tarnwick {

// A tool destroyed while still loaded takes its exit work off the runtime, so no callback to this
// object is left behind.
Tool::~Tool() {
    if (exitWork_) ctx_.rt.removeExitWork(exitWork_);
}

void Tool::load() {
    if (loaded_) return;
    loaded_ = true;
    exitWork_ = ctx_.rt.addExitWork([this] { exitCleanUp(); });
    Form_Load();
}

void Tool::unload() {
    if (!loaded_) return;
    setVisible(false);
    Form_Unload();
    loaded_ = false;
    ctx_.rt.removeExitWork(exitWork_);
    exitWork_ = 0;
}

void Tool::show() {
    load();
    setVisible(true);
    // Showing a window that is already up (perhaps minimised) brings it back in front.
    raise();
}

void Tool::hide() {
    load();
    setVisible(false);
}

void Tool::readSettings(const SettingsTable& table, const std::string& fileName, int bufferSize) {
    ToolSettingsFile file(fileName, bufferSize, ctx_.settingsDir);
    // An unreadable file runs the tool on its defaults; say why.
    if (!file.load()) ctx_.rt.error(name_ + " settings", file.error());
    table.load(file);
}

bool Tool::writeSettings(const SettingsTable& table, const std::string& fileName, int bufferSize,
                         bool operatorAsked) {
    ToolSettingsFile file(fileName, bufferSize, ctx_.settingsDir);
    // Reload first so lines this tool does not own survive the rewrite.
    file.load();
    table.store(file);
    if (file.save()) {
        if (!file.notice().empty()) ctx_.rt.error(name_ + " save", file.notice());
        return true;
    }
    ctx_.rt.error(name_ + " save", file.error());
    // When the context collects save failures, the error is added to that list instead of shown;
    // otherwise a box appears only when the operator asked for the save.
    if (ctx_.saveFailures)
        ctx_.saveFailures->push_back(file.error());
    else if (operatorAsked)
        ctx_.rt.messageBox(kProductName, "The settings could not be saved: " + file.error(), MsgButtons::Ok,
                           MsgIcon::Exclamation);
    return false;
}

void Tool::fromLoop(std::function<void()> fn) {
    std::weak_ptr<bool> life = life_;
    ctx_.rt.postFromLoop([this, life, fn = std::move(fn)] {
        // The weak pointer catches a destroyed tool; an unloaded tool or an ended process also
        // drops the work unrun.
        if (life.expired() || !loaded_ || ctx_.rt.processEnded()) return;
        fn();
    });
}

bool Tool::tryStep(const char* step, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const ReleaseLeftForExit&) {
        // Not done, and the end of the program's own release reports it.
    } catch (const std::exception& e) {
        ctx_.rt.error(name_ + " " + step, e.what());
    } catch (...) {
        ctx_.rt.error(name_ + " " + step, "unknown failure");
    }
    // Reached only when fn threw; ReleaseLeftForExit is swallowed here with no report.
    return false;
}

std::string Tool::readCallsign(HostLink& link) {
    std::string call;
    // A failed query leaves the callsign empty.
    tryStep("GetCallsign", [&] { call = link.GetCallsign(); });
    return call;
}

void ToolRegistry::add(Tool& tool) { tools_.push_back(&tool); }

Tool* ToolRegistry::find(const std::string& name) const {
    for (Tool* t : tools_)
        if (t->name() == name) return t;
    return nullptr;
}

// The product name, four blanks, the callsign, three blanks, "v" and major.minor.revision, then
// the title with no separator, so the title carries its own leading spacing.
std::string toolCaption(const std::string& callsign, const std::string& title) {
    return std::string(kProductName) + "    " + callsign + "   v" + std::to_string(kVersionMajor) + "." +
           std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision) + title;
}

}  // namespace tarnwick
