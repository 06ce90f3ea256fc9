#pragma once
// A local web proxy that answers every page itself (page_proxy.py), for the embedded browser: the
// browser is pointed at it by its flags, so the program's fixed addresses stay as they are and no
// request leaves the machine. It stops by itself when the test program ends.

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tarnwick::testing {

class PageProxy {
public:
    PageProxy() {
        const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        // The source tree's path, not __FILE__: a compiler cache may record that one relative to the build.
        const std::string script = (std::filesystem::path(TARNWICK_TESTS_DIR) / "support" / "page_proxy.py").string();
        process_ = std::make_unique<Process>(
            std::vector<std::string>{python, script, dir_.file("port"), dir_.file("log"), "1800"},
            std::map<std::string, std::string>{}, dir_.file("err"));
        // A bound for a proxy that never comes up; a cold or busy machine may take its time.
        eventually([&] { return dir_.exists("port") || !process_->running(); }, std::chrono::seconds(60));
        if (dir_.exists("port")) port_ = std::stoi(dir_.read("port"));
    }
    ~PageProxy() { process_->terminate(); }

    bool up() const { return port_ > 0; }
    std::string err() const { return process_->err(); }
    // What the embedded browser needs to fetch every page here: the proxy, and its certificate for
    // https:// pages taken as it is (the program itself keeps Chromium's complaint about it off stderr).
    std::string chromiumFlags() const {
        return "--proxy-server=http://127.0.0.1:" + std::to_string(port_) + " --ignore-certificate-errors";
    }
    // The pages asked for so far, one "GET https://..." a line, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        std::istringstream in(dir_.read("log"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    }
    // How many times the page at this address was asked for.
    int count(const std::string& url) const {
        int n = 0;
        for (const auto& r : requests()) n += r == "GET " + url;
        return n;
    }

private:
    TempDir dir_;
    std::unique_ptr<Process> process_;
    int port_ = 0;
};

}  // namespace tarnwick::testing
