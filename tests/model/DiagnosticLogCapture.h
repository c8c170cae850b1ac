#pragma once
// Turns the diagnostic log on into a temporary folder for one test, so a test
// can count the lines a once-per-process report wrote.

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"

namespace corvane::test {

class DiagnosticLogCapture {
public:
    DiagnosticLogCapture() {
        Status on = Registry::ForHive(Hive::CurrentUser)
                        .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1));
        if (!on.ok()) ADD_FAILURE() << "cannot turn the diagnostic log on: " << on.error();
    }
    std::string Text() const { return ReadFile(DiagnosticLogPath()); }
    size_t Count(const std::string& what) const {
        std::string text = Text();
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

private:
    TempDir dir_;
    ScopedEnv user_{"CORVANE_REGISTRY_USER_DIR", dir_ / "user"};
    ScopedEnv machine_{"CORVANE_REGISTRY_MACHINE_DIR", dir_ / "machine"};
    ScopedEnv logs_{"CORVANE_LOG_DIR", dir_ / "logs"};
    ScopedEnv mode_{"CORVANE_MODE", std::nullopt};
};

}  // namespace corvane::test
