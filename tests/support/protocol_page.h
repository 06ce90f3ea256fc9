#pragma once
// docs/host-protocol.md as the tests read it: its fenced examples, the prose before each, and the names
// its tables of operations and events list.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::testing {

// The events a host raises by itself, from the node, and no operation raises: in a session these stand
// where a request could come. The others a session shows (connected, Disconnected) follow the reply of
// the call that raised them.
inline const std::set<std::string> kRaisedByTheNode = {"DTMFString", "RX", "CarrierDetect", "ChatTextReceived",
                                                       "Closing"};

struct PageBlock {
    std::string kind;               // the word after "json" on the opening fence
    std::vector<std::string> tags;  // any further words there
    int firstLine = 0;
    std::vector<std::string> lines;
    std::string before;  // the page's text between the block before (or the last heading) and this one
};

// A table: its header's cells and its rows' cells, without the blanks at their ends.
struct PageTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

struct ProtocolPage {
    std::string text;
    std::vector<PageBlock> blocks;
    std::vector<PageTable> tables;
    // The names in the first column of the tables headed "| operation |" and "| event |".
    std::vector<std::string> tableOps, tableEvents;

    // The first table whose header begins with these cells, or null.
    const PageTable* table(const std::vector<std::string>& headerStart) const {
        for (const PageTable& t : tables)
            if (t.header.size() >= headerStart.size() && std::equal(headerStart.begin(), headerStart.end(), t.header.begin()))
                return &t;
        return nullptr;
    }
};

// The text of a cell's first code span, or "".
inline std::string firstCodeSpan(const std::string& cell) {
    const auto open = cell.find('`');
    const auto close = open == std::string::npos ? open : cell.find('`', open + 1);
    return close == std::string::npos ? std::string() : cell.substr(open + 1, close - open - 1);
}

// Every code span of a text, in order.
inline std::vector<std::string> codeSpans(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t open = text.find('`'); open != std::string::npos;) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        out.push_back(text.substr(open + 1, close - open - 1));
        open = text.find('`', close + 1);
    }
    return out;
}

inline ProtocolPage readProtocolPage() {
    const std::string path = std::string(TARNWICK_SOURCE_DIR) + "/docs/host-protocol.md";
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    ProtocolPage page;
    std::string line, prose;
    PageBlock* block = nullptr;
    PageTable* table = nullptr;
    for (int n = 1; std::getline(in, line); ++n) {
        page.text += line + "\n";
        if (line.rfind("```", 0) == 0) {
            if (block) {
                block = nullptr;
                continue;
            }
            std::istringstream info(line.substr(3));
            std::string language, kind;
            info >> language >> kind;
            page.blocks.push_back({language == "json" ? kind : "(" + language + ")", {}, n + 1, {}, prose});
            block = &page.blocks.back();
            for (std::string tag; info >> tag;) block->tags.push_back(tag);
            prose.clear();
            continue;
        }
        if (block) {
            if (!line.empty()) block->lines.push_back(line);
            continue;
        }
        if (line.rfind('#', 0) == 0) prose.clear();
        else prose += line + "\n";
        if (line.rfind('|', 0) != 0) {
            table = nullptr;
            continue;
        }
        // Cells between the bars, without their blanks at the ends.
        std::vector<std::string> cells;
        for (std::size_t at = 1, bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
            const std::string cell = line.substr(at, bar - at);
            const auto first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        if (!table) {
            page.tables.push_back({cells, {}});
            table = &page.tables.back();
        } else if (line.rfind("|---", 0) != 0) {
            table->rows.push_back(cells);
        }
    }
    EXPECT_EQ(block, nullptr) << "a fenced block is not closed";
    for (const PageTable& t : page.tables) {
        std::vector<std::string>* names = t.header.at(0) == "operation" ? &page.tableOps
                                          : t.header.at(0) == "event"   ? &page.tableEvents
                                                                        : nullptr;
        if (names)
            for (const auto& row : t.rows) names->push_back(firstCodeSpan(row.at(0)));
    }
    return page;
}

}  // namespace tarnwick::testing
