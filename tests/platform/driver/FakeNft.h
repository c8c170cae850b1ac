#pragma once
// A stand-in for the nft tool that keeps a model of the tables the driver
// touches, so driver and cleanup logic run without root.

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/capturekit/driver/NftRunner.h"

namespace corvane::kit::fakes {

class FakeNft final : public NftRunner {
public:
    struct Call {
        std::vector<std::string> args;
        std::string input;
        uint32_t timeoutMs;
    };
    struct Table {
        bool hasRules = false;
    };

    std::map<std::string, Table> tables;   // inet tables by name
    std::set<std::string> stuck;           // flushing these leaves their rules in place
    bool refuse = false;                   // every change fails with EPERM
    bool failListing = false;
    std::vector<Call> calls;

    NftOutcome Run(const std::vector<std::string>& args, std::string_view input, uint32_t timeoutMs) override {
        calls.push_back({args, std::string(input), timeoutMs});
        NftOutcome o;
        o.started = true;
        o.exitCode = 0;
        if (args == std::vector<std::string>{"list", "tables", "inet"}) {
            if (failListing) return Failed(o, "Error: netlink: Error: Operation not supported");
            for (const auto& [name, t] : tables) o.output += "table inet " + name + "\n";
            return o;
        }
        if (args.size() == 4 && args[0] == "list" && args[1] == "table" && args[2] == "inet") {
            auto it = tables.find(args[3]);
            if (it == tables.end()) return Failed(o, "Error: No such file or directory\nlist table inet " + args[3]);
            o.output = "table inet " + args[3] + " {\n\tchain redirect_out {\n\t\ttype nat hook output priority -100; policy accept;\n";
            if (it->second.hasRules) o.output += "\t\tmeta l4proto tcp jump kit_redirect\n";
            o.output += "\t}\n}\n";
            return o;
        }
        if (args == std::vector<std::string>{"-f", "-"}) {
            if (refuse) return Failed(o, "Error: Could not process rule: Operation not permitted");
            std::istringstream lines{std::string(input)};
            std::string line;
            while (std::getline(lines, line)) Apply(line);
            return o;
        }
        return Failed(o, "Error: unexpected arguments");
    }

    size_t CountCalls(const std::string& firstArg) const {
        size_t n = 0;
        for (const auto& c : calls)
            if (!c.args.empty() && c.args[0] == firstArg) ++n;
        return n;
    }

private:
    static NftOutcome Failed(NftOutcome o, const std::string& errors) {
        o.exitCode = 1;
        o.errors = errors;
        return o;
    }

    static bool Take(const std::string& line, const std::string& prefix, std::string& rest) {
        if (line.compare(0, prefix.size(), prefix) != 0) return false;
        rest = line.substr(prefix.size());
        return true;
    }

    void Apply(const std::string& line) {
        std::string rest;
        if (Take(line, "delete table inet ", rest)) {
            tables.erase(rest);
        } else if (Take(line, "flush table inet ", rest)) {
            if (!stuck.count(rest)) tables[rest].hasRules = false;
        } else if (Take(line, "table inet ", rest)) {
            size_t brace = rest.find(" {");
            std::string name = rest.substr(0, brace);
            // A full declaration brings the template's fixed rules along.
            tables[name].hasRules = tables[name].hasRules || brace != std::string::npos;
        } else if (Take(line, "add rule inet ", rest)) {
            tables[rest.substr(0, rest.find(' '))].hasRules = true;
        }
    }
};

}  // namespace corvane::kit::fakes
