/*
 * Simulates a host that links talk to. HostState::call checks each operation against a fixed table
 * of argument kinds, performs it on the station list and line flags, logs it, and then emits the
 * events it caused. raise takes events from outside, applies them to the same state, and logs
 * them. eventForCommand, checkSetting and set turn command-line words into events and settings,
 * throwing invalid_argument with a usage text. Each log entry gets a sequence number and two time
 * stamps, from `clock` when set or else the system clock. The log keeps at most logLimit_ entries
 * and hands each new JSON line to onLogLine.
 */
#include "hostlink/host_state.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

namespace {

// Argument kinds per operation and event: s text, b Boolean, i whole number.
const std::map<std::string, std::string>& opSignatures() {
    // Letters run in argument order: "is" for SendCWText means a whole number, then text. The
    // map's sorted keys also give operations() its order.
    static const std::map<std::string, std::string> sigs = {
        {"ConnectTo", "sb"},      {"DisconnectFrom", "s"},  {"DisconnectAllStations", ""}, {"SetPTT", "b"},
        {"IsLinkActive", ""},     {"IsReceiving", ""},      {"IsTransmitting", ""},        {"IsCarrierDetected", ""},
        {"SendCWText", "is"},     {"GetConnectedCount", ""}, {"IsConnectedTo", "s"},       {"GetCallsign", ""},
        {"SendDTMF", "s"},        {"SetBusy", "b"},         {"SetRTS", "b"},               {"SetDTR", "b"},
        {"SendChatText", "s"},
    };
    return sigs;
}

// How a link introduces itself; not one of the host's operations proper.
constexpr const char* kHelloOp = "Hello";

// "connected" carries call, name and address in that order; apply stores them as a station in the
// same order.
const std::map<std::string, std::string>& eventSignatures() {
    static const std::map<std::string, std::string> sigs = {
        {"DTMFString", "s"},        {"RX", "b"},        {"CarrierDetect", "b"}, {"connected", "sss"},
        {"Disconnected", "s"},      {"ChatTextReceived", "s"}, {"Closing", ""},
    };
    return sigs;
}

// No coercion: SetPTT with [1] fails because 'b' accepts only a bool, not a long long. A count
// mismatch or an unknown letter also fails.
bool matches(const std::string& sig, const std::vector<HostValue>& args) {
    if (args.size() != sig.size()) return false;
    for (std::size_t i = 0; i < sig.size(); ++i) {
        const HostValue& a = args[i];
        switch (sig[i]) {
            case 's': if (!std::holds_alternative<std::string>(a)) return false; break;
            case 'b': if (!std::holds_alternative<bool>(a)) return false; break;
            case 'i': if (!std::holds_alternative<long long>(a)) return false; break;
            default: return false;
        }
    }
    return true;
}

// Converts through unsigned char so bytes above 0x7F never reach toupper as negative values.
// Callsigns are compared through this, so "ab1c" and "AB1C" are one station.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Blanks pass here, so names and addresses may hold spaces.
bool hasControlChars(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Includes 0x20 itself, so callsigns and DTMF digits may not hold spaces either.
bool hasBlanksOrControls(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

// Only the exact texts "0" and "1" count; "true", "01" and " 1" are refused.
bool parseFlag(const std::string& v, bool& out) {
    if (v == "0") {
        out = false;
        return true;
    }
    if (v == "1") {
        out = true;
        return true;
    }
    return false;
}

[[noreturn]] void usage(const std::string& text) { throw std::invalid_argument("usage: tarnwick-host " + text); }

}  // namespace

// The empty alternative, and anything else, becomes JSON null.
Json hostValueToJson(const HostValue& v) {
    if (auto b = std::get_if<bool>(&v)) return *b;
    if (auto i = std::get_if<long long>(&v)) return *i;
    if (auto s = std::get_if<std::string>(&v)) return *s;
    return nullptr;
}

// Null maps back to the empty value. jsonWhole refuses 1.5 and any unsigned value above the long
// long maximum, so those reach the throw below.
HostValue hostValueFromJson(const Json& j) {
    if (j.is_null()) return {};
    if (j.is_boolean()) return j.get<bool>();
    if (const auto i = jsonWhole(j)) return *i;
    if (j.is_string()) return j.get<std::string>();
    // Named by its kind only: the value came from the other end and may be large.
    throw HostError(std::string("unexpected value from the host: ") +
                    (j.is_number() ? "a number that is no whole 64-bit number" : j.type_name()));
}

Json hostArgsToJson(const std::vector<HostValue>& args) {
    Json a = Json::array();
    for (const auto& v : args) a.push_back(hostValueToJson(v));
    return a;
}

std::vector<HostValue> hostArgsFromJson(const Json& j) {
    std::vector<HostValue> out;
    if (j.is_null()) return out;
    if (!j.is_array()) throw HostError("arguments are not a list");
    for (const auto& v : j) out.push_back(hostValueFromJson(v));
    return out;
}

// Fields are zero-padded: 9:05:03 and 7 ms print as T09:05:03.007. snprintf truncates rather than
// overruns if a field is out of range.
std::string formatLogTime(const LocalTime& t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return buf;
}

long long epochMicroseconds(const LocalTime& t) {
    // mktime reads the zone's file again at every call, which a host logging call after call (or a week
    // of them on a simulated clock) would spend most of its time on. A zone changes its offset only on
    // a whole minute: each minute's start is worked out once, for the zone in force.
    struct Minute {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        std::string zone;
        long long start = 0;
    };
    // One cache per thread, so threads never share or race on it.
    thread_local std::optional<Minute> last;
    const char* tz = std::getenv("TZ");
    const std::string_view zone = tz ? tz : "";
    // The zone is part of the key, so changing TZ forces a fresh mktime even within the same
    // minute.
    if (!last || last->year != t.year || last->month != t.month || last->day != t.day || last->hour != t.hour ||
        last->minute != t.minute || last->zone != zone) {
        std::tm tm{};
        tm.tm_year = t.year - 1900;
        tm.tm_mon = t.month - 1;
        tm.tm_mday = t.day;
        tm.tm_hour = t.hour;
        tm.tm_min = t.minute;
        // -1 lets mktime decide whether daylight time is in force for that minute.
        tm.tm_isdst = -1;
        last = Minute{t.year, t.month, t.day, t.hour, t.minute, std::string(zone), std::mktime(&tm)};
    }
    // Seconds and milliseconds are added outside the cache. With a minute start S, second 30 and
    // 250 ms, the result is (S+30)·1000000 + 250000.
    return (last->start + t.second) * 1000000LL + t.millisecond * 1000LL;
}

// Bools print as 1 and 0. connected with ("AB1C","","") gives "connected AB1C". An empty middle
// argument still leaves a double space.
std::string describeEvent(const HostEvent& ev) {
    std::vector<std::string> parts;
    for (const auto& a : ev.args) {
        if (auto b = std::get_if<bool>(&a))
            parts.push_back(*b ? "1" : "0");
        else if (auto i = std::get_if<long long>(&a))
            parts.push_back(std::to_string(*i));
        else if (auto s = std::get_if<std::string>(&a))
            parts.push_back(*s);
        else
            parts.emplace_back();
    }
    // Unnamed stations would otherwise leave trailing blanks.
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
    std::string out = ev.name;
    for (const auto& p : parts) out += " " + p;
    return out;
}

// Calls carry link and op, events carry event. error appears only for a call that failed.
std::string HostLogEntry::line() const {
    Json j = Json::object();
    j["seq"] = seq;
    j["time"] = time;
    j["us"] = us;
    if (isEvent()) {
        j["event"] = event;
    } else {
        j["link"] = link;
        j["op"] = op;
    }
    j["args"] = hostArgsToJson(args);
    if (!error.empty()) j["error"] = error;
    return dumpJson(j);
}

HostState::HostState(std::string callsign) : callsign_(std::move(callsign)) {}

// Built once from the table's keys, so it is sorted and never lists Hello.
const std::vector<std::string>& HostState::operations() {
    static const std::vector<std::string> ops = [] {
        std::vector<std::string> v;
        for (const auto& [name, sig] : opSignatures()) v.push_back(name);
        return v;
    }();
    return ops;
}

// Returns the first station whose call matches regardless of case.
std::vector<HostStation>::iterator HostState::findStation(const std::string& call) {
    const std::string u = upper(call);
    return std::find_if(stations_.begin(), stations_.end(), [&](const HostStation& s) { return upper(s.call) == u; });
}

bool HostState::isConnectedTo(const std::string& call) const {
    const std::string u = upper(call);
    return std::any_of(stations_.begin(), stations_.end(), [&](const HostStation& s) { return upper(s.call) == u; });
}

// Pre-increment numbers the first entry 1. Numbers keep rising even after old entries are trimmed,
// so sequence numbers stay unique.
void HostState::addLog(HostLogEntry e) {
    e.seq = ++seq_;
    if (clock) {
        const LocalTime t = clock();
        e.time = formatLogTime(t);
        e.us = epochMicroseconds(t);
    } else {
        // One reading gives both stamps, so they never disagree across a millisecond's turn.
        const auto now = std::chrono::system_clock::now();
        e.time = formatLogTime(localTimeAt(now));
        e.us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    }
    // The line is made only for whoever reads it as it comes.
    const std::string line = onLogLine ? e.line() : std::string();
    log_.push_back(std::move(e));
    while (log_.size() > logLimit_) log_.pop_front();
    // Runs after the entry is stored and trimmed, so a reader of the log sees this entry.
    if (onLogLine) onLogLine(line);
}

// Logged before onEvent, so any call that onEvent makes is logged after this event.
void HostState::emit(const HostEvent& ev) {
    HostLogEntry e;
    e.event = ev.name;
    e.args = ev.args;
    addLog(std::move(e));
    if (onEvent) onEvent(ev);
}

// caused_ is cleared first so events from an earlier call cannot leak into this one. On a
// HostError the call is logged with its error, its events are dropped, and the error is rethrown.
HostValue HostState::call(const std::string& link, const std::string& op, const std::vector<HostValue>& args) {
    HostLogEntry entry;
    entry.link = link;
    entry.op = op;
    entry.args = args;
    caused_.clear();
    HostValue result;
    try {
        result = perform(op, args);
    } catch (const HostError& e) {
        caused_.clear();
        entry.error = e.what();
        addLog(std::move(entry));
        throw;
    }
    addLog(std::move(entry));
    // Swapped out before emitting: if a handler calls again, that call clears and refills caused_
    // without disturbing this loop. The log shows the call first, then its events.
    std::vector<HostEvent> caused;
    caused.swap(caused_);
    for (const auto& ev : caused) emit(ev);
    return result;
}

// Hello is handled before the table lookup because it has no entry there. A name is recorded once,
// in the order of first arrival.
HostValue HostState::perform(const std::string& op, const std::vector<HostValue>& args) {
    if (op == kHelloOp) {
        if (args.size() != 1 || !std::holds_alternative<std::string>(args[0]))
            throw HostError("Hello: bad arguments");
        const auto& name = std::get<std::string>(args[0]);
        if (std::find(links_.begin(), links_.end(), name) == links_.end()) links_.push_back(name);
        return {};
    }
    auto sig = opSignatures().find(op);
    if (sig == opSignatures().end()) throw HostError("unknown operation " + op);
    if (!matches(sig->second, args)) throw HostError(op + ": bad arguments");
    // Checked after the arguments, so a call with bad arguments is reported as that even when the
    // operation is set to fail.
    if (op == failOp_) throw HostError("the host refused " + op);

    auto text = [&](std::size_t i) -> const std::string& { return std::get<std::string>(args[i]); };
    auto flag = [&](std::size_t i) { return std::get<bool>(args[i]); };

    // A call already present in any case spelling is ignored and raises no event. A new station
    // starts with an empty name and address.
    if (op == "ConnectTo") {
        if (text(0).empty()) throw HostError("ConnectTo: no callsign");
        if (!isConnectedTo(text(0))) {
            stations_.push_back({text(0), "", ""});
            caused_.push_back({"connected", {text(0), std::string(), std::string()}});
        }
        return {};
    }
    // The event names the stored spelling: with "ab1c" stored, DisconnectFrom("AB1C") emits
    // Disconnected "ab1c".
    if (op == "DisconnectFrom") {
        auto it = findStation(text(0));
        if (it != stations_.end()) {
            std::string call = it->call;
            stations_.erase(it);
            caused_.push_back({"Disconnected", {call}});
        }
        return {};
    }
    // One Disconnected per station, in list order, before the list empties.
    if (op == "DisconnectAllStations") {
        for (const auto& s : stations_) caused_.push_back({"Disconnected", {s.call}});
        stations_.clear();
        return {};
    }
    if (op == "SetPTT") {
        ptt_ = flag(0);
        return {};
    }
    if (op == "SetBusy") {
        busy_ = flag(0);
        return {};
    }
    if (op == "SetRTS") {
        rts_ = flag(0);
        return {};
    }
    if (op == "SetDTR") {
        dtr_ = flag(0);
        return {};
    }
    if (op == "IsLinkActive") return linkActive_;
    if (op == "IsReceiving") return receiving_;
    // Transmitting here means the PTT flag as last set.
    if (op == "IsTransmitting") return ptt_;
    if (op == "IsCarrierDetected") return carrier_;
    // Cast because HostValue holds whole numbers as long long.
    if (op == "GetConnectedCount") return static_cast<long long>(stations_.size());
    if (op == "IsConnectedTo") return isConnectedTo(text(0));
    if (op == "GetCallsign") return callsign_;
    // SendCWText, SendDTMF, SendChatText: the log is their whole effect here.
    return {};
}

// Relies on raise having matched the arguments. A known call is replaced whole, taking the new
// name, address and spelling. DTMFString, ChatTextReceived and Closing change nothing.
void HostState::apply(const HostEvent& ev) {
    auto text = [&](std::size_t i) -> const std::string& { return std::get<std::string>(ev.args[i]); };
    if (ev.name == "RX") {
        receiving_ = std::get<bool>(ev.args[0]);
    } else if (ev.name == "CarrierDetect") {
        carrier_ = std::get<bool>(ev.args[0]);
    } else if (ev.name == "connected") {
        auto it = findStation(text(0));
        if (it == stations_.end())
            stations_.push_back({text(0), text(1), text(2)});
        else
            *it = {text(0), text(1), text(2)};
    } else if (ev.name == "Disconnected") {
        auto it = findStation(text(0));
        if (it != stations_.end()) stations_.erase(it);
    }
}

// Everything is checked before apply, so a bad event changes no state. apply runs before emit, so
// handlers already see the new state. Errors here are invalid_argument, not HostError.
void HostState::raise(const HostEvent& ev) {
    auto sig = eventSignatures().find(ev.name);
    if (sig == eventSignatures().end()) throw std::invalid_argument("unknown event " + ev.name);
    if (!matches(sig->second, ev.args)) throw std::invalid_argument(ev.name + ": bad arguments");
    if ((ev.name == "connected" || ev.name == "Disconnected") && std::get<std::string>(ev.args[0]).empty())
        throw std::invalid_argument(ev.name + ": no callsign");
    apply(ev);
    emit(ev);
}

bool HostState::isEventCommand(const std::string& c) {
    return c == "dtmf" || c == "rx" || c == "carrier" || c == "connected" || c == "disconnected" || c == "chat" ||
           c == "closing";
}

// "connected AB1C Jo" becomes connected {AB1C, Jo, ""}. Name and address may hold blanks but not
// control characters.
HostEvent HostState::eventForCommand(const std::string& command, const std::vector<std::string>& args) {
    if (command == "dtmf") {
        if (args.size() != 1 || args[0].empty() || hasBlanksOrControls(args[0])) usage("dtmf DIGITS");
        return {"DTMFString", {args[0]}};
    }
    if (command == "rx" || command == "carrier") {
        bool on = false;
        if (args.size() != 1 || !parseFlag(args[0], on)) usage(command + " 0|1");
        return {command == "rx" ? "RX" : "CarrierDetect", {on}};
    }
    if (command == "connected") {
        if (args.empty() || args.size() > 3 || args[0].empty() || hasBlanksOrControls(args[0]))
            usage("connected CALL [NAME [ADDR]]");
        for (const auto& a : args)
            if (hasControlChars(a)) usage("connected CALL [NAME [ADDR]]");
        return {"connected", {args[0], args.size() > 1 ? args[1] : std::string(),
                              args.size() > 2 ? args[2] : std::string()}};
    }
    if (command == "disconnected") {
        if (args.size() != 1 || args[0].empty() || hasBlanksOrControls(args[0])) usage("disconnected CALL");
        return {"Disconnected", {args[0]}};
    }
    if (command == "chat") {
        if (args.empty()) usage("chat TEXT");
        std::string text;
        // Words are joined with single spaces: "chat hi there" sends "hi there". Tabs pass; only
        // CR and LF are refused below.
        for (std::size_t i = 0; i < args.size(); ++i) text += (i ? " " : "") + args[i];
        // One chat line: a line break would split it on the way to the tools.
        if (text.find_first_of("\r\n") != std::string::npos) usage("chat TEXT (one line)");
        return {"ChatTextReceived", {text}};
    }
    if (command == "closing") {
        if (!args.empty()) usage("closing");
        return {"Closing", {}};
    }
    throw std::invalid_argument("unknown command " + command);
}

// Validates before set changes anything. fail accepts only names from the operation table, so
// Hello cannot be made to fail; "none" clears it.
void HostState::checkSetting(const std::string& key, const std::string& value) {
    if (key == "callsign") {
        if (value.empty() || hasBlanksOrControls(value)) usage("set callsign CALL");
    } else if (key == "linkactive") {
        bool on;
        if (!parseFlag(value, on)) usage("set linkactive 0|1");
    } else if (key == "fail") {
        if (value != "none" && !opSignatures().count(value))
            throw std::invalid_argument("usage: tarnwick-host set fail OP|none (unknown operation " + value + ")");
    } else {
        usage("set callsign CALL | set linkactive 0|1 | set fail OP|none");
    }
}

// Returns a before-and-after line such as "linkactive 0 -> 1". The value was already checked, so
// comparing with "1" is enough.
std::string HostState::set(const std::string& key, const std::string& value) {
    checkSetting(key, value);
    std::string before;
    if (key == "callsign") {
        before = callsign_;
        callsign_ = value;
    } else if (key == "linkactive") {
        before = linkActive_ ? "1" : "0";
        linkActive_ = value == "1";
    } else {
        before = failOp_.empty() ? "none" : failOp_;
        failOp_ = value == "none" ? std::string() : value;
    }
    return key + " " + before + " -> " + value;
}

Json HostState::stateJson() const {
    Json j = Json::object();
    j["callsign"] = callsign_;
    j["ptt"] = ptt_;
    j["busy"] = busy_;
    j["dtr"] = dtr_;
    j["rts"] = rts_;
    j["receiving"] = receiving_;
    j["carrier"] = carrier_;
    j["linkactive"] = linkActive_;
    // A fail setting of none shows as null rather than an empty text.
    j["fail"] = failOp_.empty() ? Json() : Json(failOp_);
    Json st = Json::array();
    for (const auto& s : stations_) {
        Json o = Json::object();
        o["call"] = s.call;
        o["name"] = s.name;
        o["addr"] = s.addr;
        st.push_back(std::move(o));
    }
    j["stations"] = std::move(st);
    j["links"] = links_;
    j["seq"] = seq_;
    return j;
}

// Rebuilt from the stored entries on every call.
std::vector<std::string> HostState::logLines() const {
    std::vector<std::string> out;
    out.reserve(log_.size());
    for (const auto& e : log_) out.push_back(e.line());
    return out;
}

// An empty op selects every call; only entries without an event name count as calls.
std::vector<HostLogEntry> HostState::calls(const std::string& op) const {
    std::vector<HostLogEntry> out;
    for (const auto& e : log_)
        if (!e.isEvent() && (op.empty() || e.op == op)) out.push_back(e);
    return out;
}

// An empty name selects every event.
std::vector<HostLogEntry> HostState::events(const std::string& name) const {
    std::vector<HostLogEntry> out;
    for (const auto& e : log_)
        if (e.isEvent() && (name.empty() || e.event == name)) out.push_back(e);
    return out;
}

}  // namespace tarnwick
